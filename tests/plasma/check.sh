#!/usr/bin/env bash
# The plasma host's checks in the test command. In its Debian 13 root (KWin 6.3): the helper
# and the script build without a warning, the helper links to nothing but libei, sd-bus and the
# C and C++ runtimes, the script package's metadata is what KWin reads, and KWin itself loads
# the script and, with no helper installed, says so once in its log and connects nothing, and
# with a KWin that hands out no libei link (its plugin hidden), says that once instead.
# Then the script's rules against the native rules (tests/plasma/check_rules.sh, TAP).
# TAP output; ends with "plasma: N passed, M failed". Exits 1 when a check failed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
# shellcheck source=tests/tap.sh
source tests/tap.sh

top=$PWD
root=trixie-plasma
build=$top/build/plasma-check
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inroot() { bash scripts/root.sh run "$root" --bind "$top" "$top" "$@"; }

build_clean() {
  rm -rf "$build"
  inroot -- sh -c "cmake -S '$top/host/plasma' -B '$build' -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_INSTALL_PREFIX=/usr &&
    cmake --build '$build' -j 2" > "$work/build.log" 2>&1 || { tail -n 20 "$work/build.log"; return 1; }
}

needed_libraries() {   # the helper's DT_NEEDED, one a line, sorted
  inroot -- readelf -d "$build/trevasso-kwin-helper" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' '
}

metadata_says() {   # the fields KWin and KPackage read, and the version of CMakeLists.txt
  local version
  version=$(sed -n 's/^project(Trevasso VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  python3 - "$build/trevasso/metadata.json" "$version" << 'PY'
import json
import sys
meta = json.load(open(sys.argv[1]))
want = {'KPackageStructure': 'KWin/Script', 'X-Plasma-API': 'javascript'}
got = {key: meta.get(key) for key in want}
plugin = meta['KPlugin']
ok = got == want and plugin['Id'] == 'trevasso' and plugin['Version'] == sys.argv[2] and not plugin['EnabledByDefault']
print(got, plugin)
sys.exit(0 if ok else 1)
PY
}

# KWin with the script installed and enabled (BINDS: the script package, and the helper's
# files when given): it warns once with WARNING in KWin's log, and no script error.
warns_once() {   # warns_once WARNING BIND...
  local warning=$1 session=$work/session-$RANDOM
  shift
  # shellcheck disable=SC2016  # expanded in the session, not here
  inroot --ro-bind "$build/trevasso" /usr/share/kwin/scripts/trevasso "$@" -- \
    "$top/e2e/plasma/session.sh" "$session" --enable -- bash -c '
      log=$(dirname "$XDG_RUNTIME_DIR")/kwin.log
      grep -q -m 1 "$0" < <(timeout 30 tail -n +1 -f "$log")' "$warning" ||
    { tail -n 5 "$session/kwin.log"; return 1; }
  grep 'Trevasso\|kwin_scripting' "$session/kwin.log"
  [ "$(grep -c 'Trevasso:' "$session/kwin.log")" -eq 1 ] && ! grep -q 'kwin_scripting.*error' "$session/kwin.log"
}

check "the helper and the script build in the $root root without a warning" build_clean
check "the helper links to libei, sd-bus and the C and C++ runtimes alone" \
  test "$(needed_libraries)" = "libc.so.6 libei.so.1 libgcc_s.so.1 libstdc++.so.6 libsystemd.so.0 "
check "the script's metadata: a KWin script in JavaScript, id trevasso, off until enabled, the project's version" \
  metadata_says
check "KWin loads the script; with no helper installed it warns once in KWin's log and does nothing" \
  warns_once "Trevasso: its helper is not installed"
eis_plugin=/usr/lib/x86_64-linux-gnu/qt6/plugins/kwin/plugins/eis.so
check "with a KWin that hands out no libei link, the helper says why and the script warns once" \
  warns_once "Trevasso: its helper cannot place the pointer: KWin refused the EIS link" \
  --ro-bind "$build/trevasso-kwin-helper" /usr/libexec/trevasso-kwin-helper \
  --ro-bind "$build/io.github.trevasso.KWinHelper.service" /usr/share/dbus-1/services/io.github.trevasso.KWinHelper.service \
  --ro-bind /dev/null "$eis_plugin"
tap_summary plasma
plasma_status=$?
bash tests/plasma/check_rules.sh
rules_status=$?
[ "$plasma_status" -eq 0 ] && [ "$rules_status" -eq 0 ]
