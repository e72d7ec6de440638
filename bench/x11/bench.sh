#!/usr/bin/env bash
# The X11 host's rows of scripts/bench.sh's table, measured on a virtual X11 desktop by
# bench/x11/x11_bench.sh: idle cost, cost per motion event, reaction time and memory.
# Usage: bench/x11/bench.sh REPORT_DIR   (IDLE_SECONDS, default 20: the time at rest)
# Builds what it measures; its logs go to REPORT_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/hosts.sh
source bench/rows.sh

report=$1
IDLE_SECONDS=${IDLE_SECONDS:-20}
hosts_build_e2e x11 > "$report/build-x11.log"

echo "== X11 program on a virtual X11 desktop: ${IDLE_SECONDS} s idle, 2000 moves, 200 reactions" >&2
declare -A x11=()
while read -r key value; do x11[$key]=$value; done < <(bench/x11/x11_bench.sh build/x11/trevasso "$IDLE_SECONDS" 2000 200)
judged "X11: wake-ups in ${IDLE_SECONDS} s, pointer at rest" "${x11[idle_wakeups]}" "0" "${x11[idle_wakeups]}" 0
judged "X11: CPU time in ${IDLE_SECONDS} s, pointer at rest (schedstat)" "${x11[idle_cpu_us]} us" "<= 1 ms" "${x11[idle_cpu_us]}" 1000
row "X11: CPU per motion event, program / X server's extra" \
  "$(awk -v a="${x11[host_ns_per_event]}" -v b="${x11[xorg_ns_per_event]}" 'BEGIN { printf "%.1f / %.1f us", a / 1000, b / 1000 }')" - ""
verdict=$(at_most "${x11[react_median_us]}" 1000)
[ "${x11[react_misses]}" = 0 ] || verdict=MISSED
row "X11: motion onto a corner to the pointer's arrival, median / p95" \
  "${x11[react_median_us]} / ${x11[react_p95_us]} us (${x11[react_misses]} missed)" "median <= 1 ms" "$verdict"
judged "X11: resident set / private part (RssAnon)" "${x11[rss_kb]} / ${x11[rss_anon_kb]} KB" "private <= 512 KB" "${x11[rss_anon_kb]}" 512
row "build/x11/trevasso size (not stripped; the .deb's is stripped)" "$(stat -c %s build/x11/trevasso) bytes" - ""
