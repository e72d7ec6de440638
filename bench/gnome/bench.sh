#!/usr/bin/env bash
# The GNOME host's rows of scripts/bench.sh's table, measured in a headless gnome-shell by
# bench/gnome/gnome_bench.py on two versions, each with the extension installed from its dist/
# zip as a user does, and each figure with against without it in one run of one shell: the
# shell's CPU over moves (its main thread, where the extension runs, judged; the whole
# process, reported) and at rest, the extension's handler's time per move and its reaction time.
# Usage: bench/gnome/bench.sh REPORT_DIR   (IDLE_SECONDS, default 20: the time at rest each way)
# Builds what it measures; its logs go to REPORT_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/hosts.sh
source bench/rows.sh

report=$1
IDLE_SECONDS=${IDLE_SECONDS:-20}
# 43, the machine's own shell (the 43/44 zip), and 48, the first 45+ shell here (the 45+ zip)
# and the GNOME of Debian 13; 50 and 51 load and tick the extension as 48 does.
VARIANTS=(gnome43 gnome48)
hosts_build_e2e gnome > "$report/build-gnome.log"

for variant in "${VARIANTS[@]}"; do
  echo "== GNOME Shell extension in a headless gnome-shell ($variant): ${IDLE_SECONDS} s at rest each way," \
    "2000 moves, 200 reactions" >&2
  declare -A gnome=()
  python3 -B -m bench.gnome.gnome_bench "$variant" "$IDLE_SECONDS" 2000 200 > "$report/$variant.txt"
  while read -r key value; do gnome[$key]=$value; done < "$report/$variant.txt"
  row "$variant: ${gnome[shell_version]//_/ }" "" - ""
  judged "  the shell's main thread over 2000 moves at 500 Hz, extension on / off (schedstat)" \
    "${gnome[main_ratio]} (${gnome[main_on_ms]}/${gnome[main_off_ms]} ms)" "<= 1.10" "${gnome[main_ratio]}" 1.10
  row "  the same, the median of 16 alternating pairs of blocks" "${gnome[main_pair_median]}" - ""
  row "  the whole shell, all threads, on / off (utime+stime)" \
    "${gnome[cpu_ratio]} (${gnome[cpu_on_s]}/${gnome[cpu_off_s]} s)" - ""
  judged "  the extension's handler per move, median / p95" \
    "${gnome[handler_median_us]} / ${gnome[handler_p95_us]} us" "median <= 15 us" "${gnome[handler_median_us]}" 15
  row "  the same bracket with nothing between (the signal's own), median / p95" \
    "${gnome[bracket_empty_median_us]} / ${gnome[bracket_empty_p95_us]} us" - ""
  row "  the same round a bare handler reading the pointer, median / p95" \
    "${gnome[bracket_reader_median_us]} / ${gnome[bracket_reader_p95_us]} us" - ""
  judged "  push onto a jump place to the pointer's arrival, median / p95" \
    "${gnome[react_median_us]} / ${gnome[react_p95_us]} us (${gnome[react_misses]} missed)" "none missed" \
    "${gnome[react_misses]}" 0
  judged "  ticks in ${IDLE_SECONDS} s, pointer at rest" "${gnome[idle_ticks_on]}" "0" "${gnome[idle_ticks_on]}" 0
  row "  shell CPU in ${IDLE_SECONDS} s at rest, extension on / off" \
    "${gnome[idle_cpu_on_ms]} / ${gnome[idle_cpu_off_ms]} ms" - ""
  unset gnome
done
