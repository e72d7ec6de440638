#!/usr/bin/env bash
# The plasma host's rows of scripts/bench.sh's table, measured in headless KWin 6 (Debian roots:
# trixie's 6.3, forky's 6.7) with the host installed from its .deb (e2e/plasma/installed.sh):
# KWin's main thread (where the script runs) over the same 2000 one-pixel moves, each awaited,
# in sessions without and with Trevasso, five pairs in turn (the machine's load drifts; the
# median of the pairs' ratios is judged), and the time from a motion onto a corner-only seam's
# corner pixel to the report of the pointer on the neighbour, 200 times; then, in the last pair,
# KWin's main thread (and the helper) over REST_SECONDS with the pointer at rest, after a jump.
# Usage: bench/plasma/bench.sh REPORT_DIR   (ROOTS: the roots to measure in, default both)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/rows.sh
top=$PWD
TOP=$top
source e2e/plasma/installed.sh
report=$1
read -r -a roots <<< "${ROOTS:-trixie-plasma forky-plasma}"
MOVES=2000 REACTIONS=200 PAIRS=5 REST_SECONDS=${IDLE_SECONDS:-20}

plasma_install
for root in "${roots[@]}"; do
  e2e/plasma/build.sh "$root" >&2
  build=$top/build/plasma-$root
  work=$(mktemp -d)
  run() {   # run alone|host REACTIONS REST PAIR: one session, its figures into REPORT_DIR/ROOT-WHICH-PAIR.txt
    local host=() binds=()
    [ "$1" = alone ] || { host=(--enable); binds=("${PLASMA_INSTALLED[@]}"); }
    bash scripts/root.sh run "$root" --bind "$top" "$top" ${binds[@]+"${binds[@]}"} -- "$top/e2e/plasma/session.sh" "$work" ${host[@]+"${host[@]}"} -- \
      "$top/bench/plasma/bench_session.sh" "$build/e2e/e2e_plasma_hands" "$top/e2e/plasma/probe.js" \
      "$MOVES" "$2" "$3" ${host:+--host} > "$report/$root-$1-$4.txt"
  }
  echo "== KWin in $root: $MOVES moves without and with Trevasso, $REACTIONS reactions" >&2
  for ((pair = 1; pair <= PAIRS; pair++)); do
    last=$((pair == PAIRS))
    run alone 0 "$((last * REST_SECONDS))" "$pair"
    run host "$((last * REACTIONS))" "$((last * REST_SECONDS))" "$pair"
  done
  version=$(bash scripts/root.sh run "$root" -- kwin_wayland --version 2> /dev/null | sed 's/^kwin\(_wayland\)\{0,1\} //')
  rm -rf "$work"
  python3 - "$report/$root" "$PAIRS" > "$report/$root.txt" << 'PY'
import statistics
import sys
def read(path):
    figures = {}
    for line in open(path):
        key, value = line.split()
        figures.setdefault(key, []).append(value)
    return figures
prefix, pairs = sys.argv[1], int(sys.argv[2])
alone = [read(f'{prefix}-alone-{i}.txt') for i in range(1, pairs + 1)]
host = [read(f'{prefix}-host-{i}.txt') for i in range(1, pairs + 1)]
off = [int(f['main_ns'][0]) for f in alone]
on = [int(f['main_ns'][0]) for f in host]
reactions = sorted(int(v) for v in host[-1].get('reaction_us', []) if v != 'timeout')
print('main_ratio', f'{statistics.median(a / b for a, b in zip(on, off)):.3f}')
print('main_ratios', ','.join(f'{a / b:.3f}' for a, b in zip(on, off)))
print('main_on_ms', '/'.join(f'{a / 1e6:.0f}' for a in on))
print('main_off_ms', '/'.join(f'{b / 1e6:.0f}' for b in off))
print('react_median_ms', f'{statistics.median(reactions) / 1000:.2f}')
print('react_p95_ms', f'{reactions[int(len(reactions) * 0.95) - 1] / 1000:.2f}')
print('react_count', len(reactions))
print('rest_on_ms', f"{int(host[-1]['rest_ns'][0]) / 1e6:.1f}")
print('rest_off_ms', f"{int(alone[-1]['rest_ns'][0]) / 1e6:.1f}")
print('helper_rest_ms', f"{int(host[-1]['helper_rest_ns'][0]) / 1e6:.1f}")
PY
  declare -A kwin=()
  while read -r key value; do kwin[$key]=$value; done < "$report/$root.txt"
  row "KWin $version ($root), Trevasso's script and helper" "" - ""
  judged "  KWin's main thread over $MOVES moves, with / without, median of $PAIRS pairs (schedstat)" \
    "${kwin[main_ratio]} (${kwin[main_ratios]}; ${kwin[main_on_ms]} / ${kwin[main_off_ms]} ms)" "<= 1.10" \
    "${kwin[main_ratio]}" 1.10
  judged "  push onto a corner to the pointer's arrival on the neighbour, median / p95" \
    "${kwin[react_median_ms]} / ${kwin[react_p95_ms]} ms (${kwin[react_count]} of $REACTIONS)" "median <= 5 ms" \
    "${kwin[react_median_ms]}" 5
  row "  at rest for $REST_SECONDS s after a jump: KWin's main thread with / without; the helper" \
    "${kwin[rest_on_ms]} / ${kwin[rest_off_ms]} ms; ${kwin[helper_rest_ms]} ms" "" ""
done
