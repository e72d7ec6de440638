#!/usr/bin/env bash
# The plasma host's rows of scripts/bench.sh's table, measured in headless KWin 6 (Debian roots:
# trixie's 6.3, forky's 6.7) with the host installed from its .deb (e2e/plasma/installed.sh).
# Judged, in one session (bench_handlers.sh): what Trevasso's handler on
# workspace.cursorPosChanged costs KWin's main thread per move, against a bare script's that only
# reads workspace.cursorPos, over HANDLER_ROUNDS rounds of blocks of HANDLER_MOVES moves, the
# median of the rounds' ratios. As context, KWin's main thread over the same 2000 one-pixel moves,
# each awaited, in whole sessions without and with Trevasso, five pairs in turn (a session's
# own spread is larger than the script's cost: these pairs judge nothing); the time from a motion
# onto a corner-only seam's corner pixel to the report of the pointer on the neighbour, 200
# times; then, in the last pair, KWin's main thread (and the helper) over REST_SECONDS with the
# pointer at rest, after a jump.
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
HANDLER_MOVES=400 HANDLER_ROUNDS=12 HANDLER_COPIES=40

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
  echo "== KWin in $root: handlers, $HANDLER_ROUNDS rounds of $HANDLER_MOVES moves, $HANDLER_COPIES copies" >&2
  bash scripts/root.sh run "$root" --bind "$top" "$top" "${PLASMA_INSTALLED[@]}" -- "$top/e2e/plasma/session.sh" "$work" --enable -- \
    "$top/bench/plasma/bench_handlers.sh" "$build/e2e/e2e_plasma_hands" "$top/e2e/plasma/probe.js" \
    "$HANDLER_MOVES" "$HANDLER_ROUNDS" "$HANDLER_COPIES" > "$report/$root-handlers-blocks.txt"
  python3 bench/plasma/handlers.py "$report/$root-handlers-blocks.txt" "$HANDLER_MOVES" "$HANDLER_COPIES" \
    > "$report/$root-handlers.txt"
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
  declare -A handler=()
  while read -r key value; do handler[$key]=$value; done < "$report/$root-handlers.txt"
  row "KWin $version ($root), Trevasso's script and helper" "" - ""
  judged "  Trevasso's handler per move against a bare script's that reads workspace.cursorPos, medians of ${handler[rounds]} rounds (one session)" \
    "${handler[ratio]} x (rounds ${handler[ratios]}; ${handler[trevasso_us]} / ${handler[bare_us]} us)" "<= 1.2 x" \
    "${handler[ratio]}" 1.2
  row "  the handlers per move, median (rounds): Trevasso's / the bare script's / one that does nothing; the move without them" \
    "${handler[trevasso_us]} (${handler[trevasso_us_spread]}) / ${handler[bare_us]} (${handler[bare_us_spread]}) / ${handler[empty_us]} (${handler[empty_us_spread]}) us; ${handler[none_us]} (${handler[none_us_spread]}) us" "" ""
  row "  KWin's main thread over $MOVES moves, whole sessions with / without, median of $PAIRS pairs (context: no verdict)" \
    "${kwin[main_ratio]} (${kwin[main_ratios]}; ${kwin[main_on_ms]} / ${kwin[main_off_ms]} ms)" "" ""
  judged "  push onto a corner to the pointer's arrival on the neighbour, median / p95" \
    "${kwin[react_median_ms]} / ${kwin[react_p95_ms]} ms (${kwin[react_count]} of $REACTIONS)" "median <= 5 ms" \
    "${kwin[react_median_ms]}" 5
  row "  at rest for $REST_SECONDS s after a jump: KWin's main thread with / without; the helper" \
    "${kwin[rest_on_ms]} / ${kwin[rest_off_ms]} ms; ${kwin[helper_rest_ms]} ms" "" ""
done
