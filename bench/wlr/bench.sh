#!/usr/bin/env bash
# The wlr host's rows of scripts/bench.sh's table, measured by bench/wlr/bench.py on headless
# wlroots compositors (this machine's sway 1.7, forky's sway 1.12 and labwc 0.20, sid's wayfire
# 0.10) with trevasso-wlr installed from its .deb: the compositor's CPU time over the same 2000
# one-pixel moves without and with the program (median of eleven pairs), the program's wake-ups
# while the pointer moves away from its pixels and at rest, and the time from a push at a seam's
# corner (which the compositor swallows) to the pointer's arrival on the neighbour, 200 times; and,
# unjudged, the compositor's instructions over the moves with / without (valgrind's callgrind).
# Usage: bench/wlr/bench.sh REPORT_DIR   (VARIANTS: the variants to measure, default all four;
# IDLE_SECONDS, default 20: the time at rest)
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/rows.sh
report=$1
read -r -a variants <<< "${VARIANTS:-wlr-sway17 wlr-sway112 wlr-labwc wlr-wayfire}"
IDLE_SECONDS=${IDLE_SECONDS:-20}
MOVES=2000 PAIRS=11 REACTIONS=200

version=$(sed -n 's/^project(Trevasso VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$(ls dist/trevasso-wlr_"$version"_*.deb)
work=$(mktemp -d "$PWD/build/bench-wlr.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/deb"
for variant in "${variants[@]}"; do
  root=$(python3 -B -c "from e2e.wlr import compositor; print(compositor.KINDS['$variant'].root or '')")
  [ -z "$root" ] || bash scripts/root.sh prepare "$root" > "$report/root-$root.log"
  echo "== $variant: $MOVES moves without and with Trevasso ($PAIRS pairs), $REACTIONS reactions, ${IDLE_SECONDS} s at rest" >&2
  declare -A wlr=()
  while read -r key value; do wlr[$key]=$value; done < <(
    python3 -B bench/wlr/bench.py "$variant" "$work/deb/usr/bin/trevasso-wlr" "$MOVES" "$PAIRS" "$REACTIONS" \
      "$IDLE_SECONDS" "$work/$variant" | tee "$report/$variant.txt")
  row "$variant: trevasso-wlr" "" - ""
  judged "  the compositor's CPU over $MOVES moves, with / without, median of $PAIRS pairs (schedstat)" \
    "${wlr[cpu_ratio]} (${wlr[cpu_ratios]}; ${wlr[cpu_on_ms]} / ${wlr[cpu_off_ms]} ms)" "<= 1.05" "${wlr[cpu_ratio]}" 1.05
  # Beside the CPU time, which this shared machine's load moves by more than the target's margin:
  # the compositor's instructions over the same moves (callgrind), the same whatever the load.
  while read -r key value; do wlr[$key]=$value; done < <(
    python3 -B bench/wlr/bench.py --instructions "$variant" "$work/deb/usr/bin/trevasso-wlr" "$MOVES" \
      "$work/$variant-counted" | tee -a "$report/$variant.txt")
  row "  the compositor's instructions over $MOVES moves, with / without (callgrind)" \
    "${wlr[instructions_ratio]} (${wlr[instructions_on]} / ${wlr[instructions_off]}; ${wlr[instructions_per_move_extra]} a move)"
  judged "  wake-ups while the pointer moves away from its pixels ($MOVES moves)" "${wlr[moving_wakeups]}" "0" \
    "${wlr[moving_wakeups]}" 0
  judged "  wake-ups in ${IDLE_SECONDS} s, pointer at rest" "${wlr[rest_wakeups]}" "0" "${wlr[rest_wakeups]}" 0
  judged "  push at a seam's corner to the pointer's arrival on the neighbour, median / p95" \
    "${wlr[react_median_ms]} / ${wlr[react_p95_ms]} ms (${wlr[react_count]} of $REACTIONS)" "median <= 2 ms" \
    "${wlr[react_median_ms]}" 2
  unset wlr
done
