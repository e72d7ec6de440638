# shellcheck shell=bash
# The Windows host's part of tests/check_release.sh, sourced there (with tests/tap.sh).

# shellcheck source=tests/windows/pe.sh
source tests/windows/pe.sh

# The files it writes into dist/ for VERSION.
release_files() { echo "trevasso-$1-windows.zip"; }

# release_checks DIST VERSION WORK: the zip holds the 32-bit programs, README.txt and
# LICENSE; the programs load only system DLLs; trevasso.exe's version block and manifest say
# the version. WORK is a scratch folder.
release_checks() {
  local version=$2 work=$3
  local zip=$1/trevasso-$2-windows.zip
  check "$version: the Windows zip holds LICENSE, README.txt, trevasso-map.exe, trevasso.exe" \
    test "$(zip_names "$zip")" = "LICENSE README.txt trevasso-map.exe trevasso.exe"
  check "$version: its trevasso.exe is a 32-bit GUI program loading only system DLLs" \
    windows_program "$zip" trevasso.exe "Windows GUI" "$work"
  check "$version: its trevasso-map.exe is a 32-bit console program loading only system DLLs" \
    windows_program "$zip" trevasso-map.exe "Windows CUI" "$work"
  check "$version: its trevasso.exe's version block and manifest say $version" \
    exe_says_version "$zip" "$version" "$work"
}

# windows_program ZIP NAME SUBSYSTEM WORK: the zip's NAME is a 32-bit program of that
# subsystem that loads only DLLs every Windows has.
windows_program() {
  local headers
  zip_member "$1" "$2" > "$4/$2" || return 1
  headers=$(i686-w64-mingw32-objdump -p "$4/$2") || return 1
  grep -q 'file format pei-i386' <<<"$headers" && grep -q -F "($3)" <<<"$headers" &&
    only_system_dlls "$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")"
}

# What windres reads back from the zip's trevasso.exe, and its manifest, say VERSION.
exe_says_version() {   # exe_says_version ZIP VERSION WORK
  local resources version=$2
  zip_member "$1" trevasso.exe > "$3/trevasso.exe" || return 1
  resources=$(i686-w64-mingw32-windres -i "$3/trevasso.exe" -O rc && wrestool -x --raw -t24 "$3/trevasso.exe") ||
    return 1
  grep -q -x -F " FILEVERSION ${version//./, }" <<<"$resources" &&
    grep -q -x -F " PRODUCTVERSION ${version//./, }" <<<"$resources" &&
    grep -q -F "VALUE \"FileVersion\", \"$version\"" <<<"$resources" &&
    grep -q -F "VALUE \"ProductVersion\", \"$version\"" <<<"$resources" &&
    grep -q -F "<assemblyIdentity type=\"win32\" name=\"Trevasso\" version=\"$version\"" <<<"$resources"
}
