#!/usr/bin/env bash
# Shows what the plasma host is for: KWin 6 headless in a Debian root, the same pushes with KWin
# alone and with Trevasso's script and helper, KWin's barriers off and at their defaults. Builds
# the host and the harness's hands in the root first (build/plasma-ROOT).
#   e2e/plasma/demo.sh [ROOT [CASE...]]   (ROOT: trixie-plasma, KWin 6.3; forky-plasma, 6.7)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
root=${1:-trixie-plasma}
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(corner-slow corner-down-slow offset-fast layout-change helper-restart)
build=$top/build/plasma-$root
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inroot() { bash "$top/scripts/root.sh" run "$root" --bind "$top" "$top" -- "$@"; }
inroot sh -c "cmake -S '$top/host/plasma' -B '$build/host' -DCMAKE_INSTALL_PREFIX=/usr > '$work/build.log' 2>&1 &&
  cmake --build '$build/host' -j 2 >> '$work/build.log' 2>&1 &&
  cmake -S '$top/e2e/plasma' -B '$build/e2e' >> '$work/build.log' 2>&1 &&
  cmake --build '$build/e2e' -j 2 >> '$work/build.log' 2>&1" || { tail -n 20 "$work/build.log"; exit 1; }

echo "KWin $(inroot kwin_wayland --version 2>/dev/null | sed 's/^kwin_wayland //') in $root"
for barriers in off on; do
  for with in alone host; do
    host=()
    [ "$with" = alone ] || host=(--host "$build/host/trevasso" "$build/host/trevasso-kwin-helper")
    for case in "${cases[@]}"; do
      result=$(inroot "$top/e2e/plasma/session.sh" "$work/s" --barriers "$barriers" "${host[@]}" -- \
        "$top/e2e/plasma/cases.sh" "$build/e2e/e2e_plasma_hands" "$top/e2e/plasma/probe.js" "$case" \
        ${host:+--host} 2> "$work/err") || result="$case: failed ($(tail -n 1 "$work/err"))"
      printf 'barriers %-3s  %-9s %s\n' "$barriers" "${with/host/Trevasso}" "$result"
    done
  done
done
