#!/usr/bin/env bash
# Shows what the plasma host is for: KWin 6 headless in a Debian root, the same pushes with KWin
# alone and with Trevasso's script and helper installed from the release's .deb
# (e2e/plasma/installed.sh), KWin's barriers off and at their defaults.
#   e2e/plasma/demo.sh [ROOT [CASE...]]   (ROOT: trixie-plasma, KWin 6.3; forky-plasma, 6.7)
# SETTINGS (words, KEY=VALUE): Trevasso's settings in kwinrc for every session with it.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
root=${1:-trixie-plasma}
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(corner-slow corner-down-slow offset-fast middle-of-edge layout-change helper-restart disabled)
build=$top/build/plasma-$root
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

TOP=$top
source "$top/e2e/plasma/installed.sh"
plasma_install
"$top/e2e/plasma/build.sh" "$root"
binds=()
inroot() { bash "$top/scripts/root.sh" run "$root" --bind "$top" "$top" ${binds[@]+"${binds[@]}"} -- "$@"; }

echo "KWin $(inroot kwin_wayland --version 2>/dev/null | sed 's/^kwin\(_wayland\)\{0,1\} //') in $root"
for barriers in off on; do
  for with in alone host; do
    host=() binds=()
    [ "$with" = alone ] || { host=(--enable); binds=("${PLASMA_INSTALLED[@]}"); }
    for setting in ${SETTINGS:-}; do host+=(--set "$setting"); done
    for case in "${cases[@]}"; do
      result=$(inroot "$top/e2e/plasma/session.sh" "$work/s" --barriers "$barriers" ${host[@]+"${host[@]}"} -- \
        "$top/e2e/plasma/cases.sh" "$build/e2e/e2e_plasma_hands" "$top/e2e/plasma/probe.js" "$case" \
        ${host:+--host} 2> "$work/err") || result="$case: failed ($(tail -n 1 "$work/err"))"
      printf 'barriers %-3s  %-9s %s\n' "$barriers" "${with/host/Trevasso}" "$result"
    done
  done
done
