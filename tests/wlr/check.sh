#!/usr/bin/env bash
# The wlroots host's checks in the test command: builds the wlr preset, makes the .deb with
# CPack, then checks lintian's verdict, the dependencies, the files, the manual page, the
# autostart entry, the packaged program's --version and its one line when it cannot start;
# the version everywhere is the one CMake wrote from project() (build/wlr/version.txt). Its
# unit tests (which pixels it covers) run with the others (tests/wlr/coverage_test.cpp).
# TAP output; ends with "wlr: N passed, M failed". Exits 1 when a check failed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

build=build/wlr
work=$build/package-check
arch=$(dpkg --print-architecture)
# shellcheck source=tests/tap.sh
source tests/tap.sh

rm -rf "$work"
mkdir -p "$work"
cmake --preset wlr > "$work/configure.log" 2>&1 && cmake --build --preset wlr -j 2 > "$work/build.log" 2>&1
built=$?
version=$(cat "$build/version.txt" 2>/dev/null)
rm -f "$build"/trevasso-wlr_*.deb
check "the wlr preset builds" test "$built" -eq 0
check "cpack makes the .deb" bash -c "cd '$build' && cpack -G DEB > package-check/cpack.log 2>&1"
deb=$build/trevasso-wlr_${version}_$arch.deb

no_lintian_errors() {
  lintian --allow-root "$deb" > "$work/lintian.log" 2>&1
  cat "$work/lintian.log"
  ! grep -q '^E:' "$work/lintian.log"
}
check "lintian reports no errors" no_lintian_errors

# Only the C library and libwayland-client: the C++ run time is linked in, the protocols'
# code is generated into the program.
only_wayland_client() {
  local depends
  depends=$(dpkg-deb -f "$deb" Depends) || return 1
  echo "Depends: $depends"
  [ "$(tr ',' '\n' <<< "$depends" | sed 's/ *(.*//; s/^ *//' | sort | paste -sd ' ')" = "libc6 libwayland-client0" ]
}
check "Depends lists libc6 and libwayland-client0 only" only_wayland_client

control_is() { [ "$(dpkg-deb -f "$deb" "$1")" = "$2" ]; }
check "package trevasso-wlr" control_is Package trevasso-wlr
check "architecture $arch" control_is Architecture "$arch"
check "version $version" control_is Version "$version"

files=$(dpkg-deb -c "$deb" 2>/dev/null | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort)
expected=$(printf '%s\n' /usr/bin/trevasso-wlr /usr/share/doc/trevasso-wlr/changelog.gz \
  /usr/share/doc/trevasso-wlr/copyright /usr/share/man/man1/trevasso-wlr.1.gz \
  /usr/share/trevasso-wlr/trevasso-wlr-autostart.desktop | sort)
check "the package holds exactly its five files" test "$files" = "$expected"

root=$work/root
dpkg-deb -x "$deb" "$root" 2>/dev/null
program=$root/usr/bin/trevasso-wlr
check "the packaged program says its version" test "$("$program" --version)" = "trevasso-wlr $version"
check "the packaged program is stripped" bash -c "file '$program' | grep -q ', stripped'"

# Without a compositor: one line naming the display, exit code 1.
no_display_line() {
  local said status
  said=$(env -u WAYLAND_SOCKET XDG_RUNTIME_DIR="$PWD/$work" WAYLAND_DISPLAY=trevasso-none "$program" 2>&1)
  status=$?
  echo "$said (exit code $status)"
  [ "$status" -eq 1 ] && [ "$said" = 'trevasso-wlr: cannot connect to the Wayland display "trevasso-none".' ]
}
check "without a compositor it says so in one line and exits 1" no_display_line

man_page_clean() {
  local warnings
  warnings=$(zcat "$root/usr/share/man/man1/trevasso-wlr.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
  echo "$warnings"
  [ -z "$warnings" ]
}
check "the manual page renders without warnings" man_page_clean
check "the manual page's header names Trevasso $version" bash -c \
  "zcat '$root/usr/share/man/man1/trevasso-wlr.1.gz' | head -n 1 | grep -q -F ' \"Trevasso $version\" '"
# The largest lag is typed once, in logic/settings.h; the program's refusal is built from it.
largest_lag_as_the_program_says() {
  local largest
  largest=$("$program" lag 99999999999 2>&1 | grep -o 'accepted is [0-9]* milliseconds' | grep -o '[0-9]*')
  [ -n "$largest" ] && zcat "$root/usr/share/man/man1/trevasso-wlr.1.gz" | grep -q -x "The largest number accepted is $largest\\."
}
check "the manual page says the largest lag the program accepts" largest_lag_as_the_program_says

entry=$root/usr/share/trevasso-wlr/trevasso-wlr-autostart.desktop
check "the autostart entry is valid" desktop-file-validate "$entry"
check "the autostart entry starts trevasso-wlr from the PATH" grep -q -x 'Exec=trevasso-wlr' "$entry"

tap_summary wlr
