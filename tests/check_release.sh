#!/usr/bin/env bash
# The release is reproducible: scripts/release.sh run in two clones of HEAD, in
# different folders and one after the other, gives byte-identical files. Also
# checks what the zip holds and that a tree with changes is refused.
# Prints TAP lines and "release: N passed, M failed"; fails when one fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

source "$root/tests/tap.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one=$work/one
two=$work/elsewhere/two
git clone -q --local "$root" "$one"
git clone -q --local "$root" "$two"

release() { (cd "$1" && bash scripts/release.sh) > "$1.log" 2>&1 || { touch "$1.failed"; return 1; }; }
same_files() { [ -n "$(ls "$1")" ] && diff <(ls "$1") <(ls "$2"); }
sums_match() { (cd "$1/dist" && sha256sum --check --strict SHA256SUMS); }
zip_names() { python3 -c 'import sys, zipfile; print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$1" 2>/dev/null; }
# windows_program NAME SUBSYSTEM: the zip's NAME is a 32-bit program of that
# subsystem that loads only DLLs every Windows has.
windows_program() {
  local headers
  python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' \
    "$zip" "$1" > "$work/$1" || return 1
  headers=$(i686-w64-mingw32-objdump -p "$work/$1") || return 1
  grep -q 'file format pei-i386' <<<"$headers" && grep -q -F "($2)" <<<"$headers" &&
    only_system_dlls "$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")"
}
refused_with_changes() { echo "changed" >> "$1/README.md"; ! (cd "$1" && bash scripts/release.sh); }

check "release builds in $one" release "$one"
check "release builds again in $two" release "$two"
for clone in "$one" "$two"; do   # the end of a failed build's log, as TAP comments
  [ -f "$clone.failed" ] && tail -n 20 "$clone.log" | sed 's/^/# /'
done
check "both write the same files to dist/" same_files "$one/dist" "$two/dist"
check "SHA256SUMS are identical" cmp "$one/dist/SHA256SUMS" "$two/dist/SHA256SUMS"
check "every file matches SHA256SUMS" sums_match "$two"
zip=$(ls "$one"/dist/trevasso-*-windows.zip 2>/dev/null | head -n 1)
check "the zip holds LICENSE, README.txt, trevasso-map.exe, trevasso.exe" \
  test "$(zip_names "$zip")" = "LICENSE README.txt trevasso-map.exe trevasso.exe"
check "its trevasso.exe is a 32-bit GUI program loading only system DLLs" windows_program trevasso.exe "Windows GUI"
check "its trevasso-map.exe is a 32-bit console program loading only system DLLs" windows_program trevasso-map.exe "Windows CUI"
if [ -d "$one/host/x11" ]; then
  check "the X11 program's .deb is built" compgen -G "$one/dist/trevasso_*.deb"
fi
gnome_files="extension.js host.js metadata.json prefs.js schemas/"
gnome_schema=schemas/org.gnome.shell.extensions.trevasso.gschema.xml
check "the GNOME 43/44 zip holds the extension's files and the compiled schema" \
  test "$(zip_names "$(ls "$one"/dist/trevasso-*-gnome43.shell-extension.zip)")" = \
  "$gnome_files schemas/gschemas.compiled $gnome_schema settingsPage.js trevasso.wasm"
check "the GNOME 45+ zip holds the extension's files and the schema alone" \
  test "$(zip_names "$(ls "$one"/dist/trevasso-*-gnome45.shell-extension.zip)")" = \
  "$gnome_files $gnome_schema settingsPage.js trevasso.wasm"
check "the GNOME extension's .deb is built" compgen -G "$one/dist/gnome-shell-extension-trevasso_*_all.deb"
check "a tree with uncommitted changes is refused" refused_with_changes "$one"

tap_summary release
