#!/usr/bin/env bash
# Shows what the plasma host is for: KWin 6 headless in a Debian root, the same pushes with KWin
# alone and with Trevasso's script and helper, KWin's barriers off and at their defaults. Builds
# the host and the harness's hands in the root first (e2e/plasma/build.sh).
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
"$top/e2e/plasma/build.sh" "$root"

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
