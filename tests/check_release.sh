#!/usr/bin/env bash
# The release is reproducible: scripts/release.sh run in two clones of HEAD, in
# different folders and one after the other, gives byte-identical files. Also
# checks what the zip holds and that a tree with changes is refused, and that the
# version set in project() alone reaches everything that shows it: one clone is
# released again with its version raised to 1.0.0.1, and its file names, the .exe's
# version block and manifest, the .deb, its program's --version and its manual page
# must all say 1.0.0.1.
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
dist_of_version() {   # dist_of_version CLONE VERSION: its dist/ holds the files of that version, no others
  diff <(cd "$1/dist" && LC_ALL=C ls) \
    <(printf '%s\n' SHA256SUMS "trevasso-$2-windows.zip" "trevasso_$2_amd64.deb" \
      "trevasso-$2-gnome43.shell-extension.zip" "trevasso-$2-gnome45.shell-extension.zip" \
      "gnome-shell-extension-trevasso_$2_all.deb" | LC_ALL=C sort)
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
version=$(cat "$one/build/release-win32/version.txt" 2>/dev/null)
zip=$one/dist/trevasso-$version-windows.zip
check "the zip holds LICENSE, README.txt, trevasso-map.exe, trevasso.exe" \
  test "$(zip_names "$zip")" = "LICENSE README.txt trevasso-map.exe trevasso.exe"
check "its trevasso.exe is a 32-bit GUI program loading only system DLLs" windows_program trevasso.exe "Windows GUI"
check "its trevasso-map.exe is a 32-bit console program loading only system DLLs" windows_program trevasso-map.exe "Windows CUI"
gnome_files="LICENSE extension.js host.js metadata.json prefs.js rules.js schemas/"
gnome_schema=schemas/org.gnome.shell.extensions.trevasso.gschema.xml
check "the GNOME 43/44 zip holds the licence, the extension's files and the compiled schema" \
  test "$(zip_names "$one/dist/trevasso-$version-gnome43.shell-extension.zip")" = \
  "$gnome_files schemas/gschemas.compiled $gnome_schema settingsPage.js"
check "the GNOME 45+ zip holds the licence, the extension's files and the schema alone" \
  test "$(zip_names "$one/dist/trevasso-$version-gnome45.shell-extension.zip")" = \
  "$gnome_files $gnome_schema settingsPage.js"
check "dist/ holds the zips, the .debs and SHA256SUMS of version $version" dist_of_version "$one" "$version"
check "a tree with uncommitted changes is refused" refused_with_changes "$one"

# The version raised in project() alone, committed (a release is built from a commit).
raised=1.0.0.1
raise_version() {
  (cd "$1" && sed -i "s/^project(Trevasso VERSION [0-9.]*/project(Trevasso VERSION $raised/" CMakeLists.txt &&
    git diff --quiet HEAD -- . ':!CMakeLists.txt' && ! git diff --quiet HEAD -- CMakeLists.txt &&
    git -c user.name=check -c user.email=check@localhost commit -q -a -m "Version $raised")
}
raised_zip=$two/dist/trevasso-$raised-windows.zip
raised_deb=$two/dist/trevasso_${raised}_amd64.deb
# What windres reads back from the raised zip's trevasso.exe, and its manifest.
raised_exe_resources() {
  python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("trevasso.exe"))' \
    "$raised_zip" > "$work/raised.exe" || return 1
  i686-w64-mingw32-windres -i "$work/raised.exe" -O rc && wrestool -x --raw -t24 "$work/raised.exe"
}
exe_says_raised() {
  local resources
  resources=$(raised_exe_resources) || return 1
  grep -q -x -F " FILEVERSION ${raised//./, }" <<<"$resources" &&
    grep -q -x -F " PRODUCTVERSION ${raised//./, }" <<<"$resources" &&
    grep -q -F "VALUE \"FileVersion\", \"$raised\"" <<<"$resources" &&
    grep -q -F "VALUE \"ProductVersion\", \"$raised\"" <<<"$resources" &&
    grep -q -F "<assemblyIdentity type=\"win32\" name=\"Trevasso\" version=\"$raised\"" <<<"$resources"
}
deb_says_raised() {
  rm -rf "$work/raised-deb"
  dpkg-deb -x "$raised_deb" "$work/raised-deb" || return 1
  test "$(dpkg-deb -f "$raised_deb" Version)" = "$raised" &&
    test "$("$work/raised-deb/usr/bin/trevasso" --version)" = "trevasso $raised" &&
    zcat "$work/raised-deb/usr/share/man/man1/trevasso.1.gz" | head -n 1 | grep -q -F " \"Trevasso $raised\" "
}
check "the second clone's version raised to $raised in project() alone" raise_version "$two"
check "release builds the raised version" release "$two"
[ -f "$two.failed" ] && tail -n 20 "$two.log" | sed 's/^/# /'
check "dist/ holds the zip, the .deb and SHA256SUMS of version $raised" dist_of_version "$two" "$raised"
check "its trevasso.exe's version block and manifest say $raised" exe_says_raised
check "its .deb, the program's --version and the manual page say $raised" deb_says_raised
extension_says_raised() {
  local zip
  for zip in "$two/dist/trevasso-$raised-gnome43.shell-extension.zip" "$two/dist/trevasso-$raised-gnome45.shell-extension.zip"; do
    python3 -c 'import json, sys, zipfile; print(json.loads(zipfile.ZipFile(sys.argv[1]).read("metadata.json"))["version-name"])' \
      "$zip" | grep -q -x -F "$raised" || return 1
  done
  test "$(dpkg-deb -f "$two/dist/gnome-shell-extension-trevasso_${raised}_all.deb" Version)" = "$raised"
}
check "the GNOME extension's metadata and .deb say $raised" extension_says_raised

tap_summary release
