#!/usr/bin/env bash
# The GNOME host's rows of scripts/bench.sh's table, measured in a headless gnome-shell by
# bench/gnome/gnome_bench.py: the shell's CPU over moves and at rest with and without the
# extension, its handler's time per move and its reaction time.
# Usage: bench/gnome/bench.sh REPORT_DIR   (IDLE_SECONDS, default 20: the time at rest each way)
# Builds what it measures; its logs go to REPORT_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/hosts.sh
source bench/rows.sh

report=$1
IDLE_SECONDS=${IDLE_SECONDS:-20}
hosts_build_e2e gnome > "$report/build-gnome.log"

echo "== GNOME Shell extension in a headless gnome-shell: ${IDLE_SECONDS} s at rest each way, 2000 moves, 200 reactions" >&2
declare -A gnome=()
python3 -B -m bench.gnome.gnome_bench "$IDLE_SECONDS" 2000 200 > "$report/gnome.txt"
while read -r key value; do gnome[$key]=$value; done < "$report/gnome.txt"
judged "GNOME: shell CPU over 2000 moves, extension on / off (utime+stime)" \
  "${gnome[cpu_ratio]} (${gnome[cpu_on_s]}/${gnome[cpu_off_s]} s)" "<= 1.10" "${gnome[cpu_ratio]}" 1.10
row "  the shell's main thread alone (schedstat), on / off" \
  "${gnome[main_ratio]} (${gnome[main_on_ms]}/${gnome[main_off_ms]} ms)" - ""
judged "GNOME: the extension's handler per move, median / p95" \
  "${gnome[handler_median_us]} / ${gnome[handler_p95_us]} us" "median <= 50 us" "${gnome[handler_median_us]}" 50
row "  the same bracket with nothing between, median / p95" \
  "${gnome[bracket_empty_median_us]} / ${gnome[bracket_empty_p95_us]} us" - ""
judged "GNOME: push onto a jump place to the pointer's arrival, median / p95" \
  "${gnome[react_median_us]} / ${gnome[react_p95_us]} us (${gnome[react_misses]} missed)" "none missed" "${gnome[react_misses]}" 0
judged "GNOME: ticks in ${IDLE_SECONDS} s, pointer at rest" "${gnome[idle_ticks_on]}" "0" "${gnome[idle_ticks_on]}" 0
row "GNOME: shell CPU in ${IDLE_SECONDS} s at rest, extension on / off" \
  "${gnome[idle_cpu_on_ms]} / ${gnome[idle_cpu_off_ms]} ms" - ""
row "GNOME version run" "${gnome[shell_version]//_/ }" - ""
