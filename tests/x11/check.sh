#!/usr/bin/env bash
# The X11 host's checks in the test command: the Linux package users get. Builds the x11
# preset, installs it into a scratch prefix and makes the .deb with CPack, then checks
# lintian's verdict, the dependencies, the files, the manual page, the autostart entry and
# the packaged program's --version; the version everywhere is the one CMake wrote from
# project() (build/x11/version.txt). TAP output; ends with "x11: N passed, M failed".
# Exits 1 when a check failed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

build=build/x11
work=$build/package-check
# shellcheck source=tests/tap.sh
source tests/tap.sh

rm -rf "$work"
mkdir -p "$work"
cmake --preset x11 > "$work/configure.log" 2>&1 && cmake --build --preset x11 -j 2 > "$work/build.log" 2>&1
built=$?
version=$(cat "$build/version.txt" 2>/dev/null)
rm -f "$build"/trevasso_*.deb
check "the x11 preset builds" test "$built" -eq 0
check "cpack makes the .deb" bash -c "cd '$build' && cpack > package-check/cpack.log 2>&1"
debs=("$build"/trevasso_*_amd64.deb)
deb=${debs[0]}   # the pattern itself when cpack made none: every check of it then fails

no_lintian_errors() {
  lintian --allow-root "$deb" > "$work/lintian.log" 2>&1
  cat "$work/lintian.log"
  ! grep -q '^E:' "$work/lintian.log"
}
check "lintian reports no errors" no_lintian_errors

# Only the C library and the three X libraries: the C++ run time is linked in.
only_x_libraries() {
  local depends
  depends=$(dpkg-deb -f "$deb" Depends) || return 1
  echo "Depends: $depends"
  [ "$(tr ',' '\n' <<< "$depends" | sed 's/ *(.*//; s/^ *//' | sort | paste -sd ' ')" = \
    "libc6 libx11-6 libxi6 libxrandr2" ]
}
check "Depends lists libc6, libx11-6, libxi6 and libxrandr2 only" only_x_libraries

control_is() { [ "$(dpkg-deb -f "$deb" "$1")" = "$2" ]; }
check "architecture amd64" control_is Architecture amd64
check "section x11" control_is Section x11
check "priority optional" control_is Priority optional
check "version $version" control_is Version "$version"

files=$(dpkg-deb -c "$deb" 2>/dev/null | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort)
expected=$(printf '%s\n' /usr/bin/trevasso /usr/share/doc/trevasso/changelog.gz \
  /usr/share/doc/trevasso/copyright /usr/share/man/man1/trevasso.1.gz \
  /usr/share/trevasso/trevasso-autostart.desktop | sort)
check "the package holds exactly its five files" test "$files" = "$expected"

rm -rf "$work/root" "$work/prefix"
dpkg-deb -x "$deb" "$work/root" 2>/dev/null
check "the packaged program says its version" \
  test "$("$work/root/usr/bin/trevasso" --version)" = "trevasso $version"
check "the packaged program is stripped" bash -c "file '$work/root/usr/bin/trevasso' | grep -q ', stripped'"
check "the copyright file is the MIT (Expat) licence" \
  grep -q '^License: Expat' "$work/root/usr/share/doc/trevasso/copyright"

man_page_clean() {
  local warnings
  warnings=$(zcat "$work/root/usr/share/man/man1/trevasso.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  echo "$warnings"
  [ -z "$warnings" ]
}
check "the manual page renders without warnings" man_page_clean
check "the manual page's header names Trevasso $version" bash -c \
  "zcat '$work/root/usr/share/man/man1/trevasso.1.gz' | head -n 1 | grep -q -F ' \"Trevasso $version\" '"
# The changelog is written by hand: a new version needs its entry there.
check "the changelog's newest entry is for $version" bash -c \
  "test \"\$(zcat '$work/root/usr/share/doc/trevasso/changelog.gz' | head -n 1 | cut -d ' ' -f 1-2)\" = 'trevasso ($version)'"

check "the autostart entry is valid" desktop-file-validate "$work/root/usr/share/trevasso/trevasso-autostart.desktop"
check "the autostart entry starts trevasso from the PATH" \
  grep -q -x 'Exec=trevasso' "$work/root/usr/share/trevasso/trevasso-autostart.desktop"

check "cmake --install puts the same files under a prefix" bash -c "
  cmake --install '$build' --prefix '$work/prefix' > /dev/null &&
  cd '$work/prefix' && test \"\$(find . -type f | sed 's|^\./|/usr/|' | sort)\" = '$expected'"

# The largest lag is typed once, in logic/settings.h; the program's refusal is built from it.
# What users read elsewhere must say the same number: the manual page, and the Windows and
# GNOME pages (their only number of ten digits or more).
largest_lag_as_the_program_says() {
  local said largest page
  said=$("$work/root/usr/bin/trevasso" lag 99999999999 2>&1)
  largest=$(grep -o 'accepted is [0-9]* milliseconds' <<< "$said" | grep -o '[0-9]*')
  echo "the program: $said"
  [ -n "$largest" ] || return 1
  zcat "$work/root/usr/share/man/man1/trevasso.1.gz" | grep -q -x "The largest number accepted is $largest\\." ||
    { echo "the manual page does not say $largest"; return 1; }
  for page in docs/windows.md docs/gnome.md; do
    [ "$(grep -o -w '[0-9]\{10,\}' "$page" | sort -u)" = "$largest" ] || { echo "$page does not say $largest alone"; return 1; }
  done
}
check "the largest lag reads as the program has it: the manual page, docs/windows.md, docs/gnome.md" \
  largest_lag_as_the_program_says

tap_summary x11
