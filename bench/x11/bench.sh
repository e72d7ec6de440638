#!/usr/bin/env bash
# The X11 host's rows of scripts/bench.sh's table, measured on a virtual X11 desktop by
# bench/x11/x11_bench.sh: idle cost; cost per motion of the program, of the same asking for the
# position at each motion (the way before) and of a bare client (the floor), in one run;
# reaction time and memory.
# Usage: bench/x11/bench.sh REPORT_DIR   (IDLE_SECONDS, default 20: the time at rest)
# Builds what it measures; its logs go to REPORT_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/hosts.sh
source bench/rows.sh

report=$1
IDLE_SECONDS=${IDLE_SECONDS:-20}
hosts_build_e2e x11 > "$report/build-x11.log"
# The same program asking the server for the position at each motion, to compare with.
cmake --build --preset x11 -j 2 --target trevasso_ask >> "$report/build-x11.log"

echo "== X11 program on a virtual X11 desktop: ${IDLE_SECONDS} s idle, 2000 moves each, 200 reactions" >&2
declare -A x11=()
while read -r key value; do x11[$key]=$value; done < <(
  bench/x11/x11_bench.sh build/x11/trevasso build/x11/trevasso_ask "$IDLE_SECONDS" 2000 200 10 | tee "$report/x11.txt")
judged "X11: wake-ups in ${IDLE_SECONDS} s, pointer at rest" "${x11[idle_wakeups]}" "0" "${x11[idle_wakeups]}" 0
judged "X11: CPU time in ${IDLE_SECONDS} s, pointer at rest (schedstat)" "${x11[idle_cpu_us]} us" "<= 1 ms" "${x11[idle_cpu_us]}" 1000
# CPU per motion: the client's own and the X server's beyond the same moves with no client.
per_motion() {   # per_motion KIND: "CLIENT + SERVER = SUM us"
  awk -v a="${x11[${1}_host_ns]}" -v b="${x11[${1}_xorg_ns]}" \
    'BEGIN { printf "%.1f + %.1f = %.1f us", a / 1000, b / 1000, (a + b) / 1000 }'
}
sum_ns() { echo $(( x11[${1}_host_ns] + x11[${1}_xorg_ns] )); }
row "X11: CPU per motion, client + X server's extra: the way before (a query each)" "$(per_motion ask)" - ""
row "X11: the same, a bare client receiving the same motion (the floor)" "$(per_motion bare)" - ""
judged "X11: the same, the program" "$(per_motion new)" "<= 20 us" "$(sum_ns new)" 20000
ratio=$(awk -v a="$(sum_ns new)" -v b="$(sum_ns bare)" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 99) }')
judged "X11: the program against the bare client, client + server" "${ratio} x" "<= 1.3 x" "$ratio" 1.3
verdict=$(at_most "${x11[react_median_us]}" 1000)
[ "${x11[react_misses]}" = 0 ] || verdict=MISSED
row "X11: motion onto a corner to the pointer's arrival, median / p95" \
  "${x11[react_median_us]} / ${x11[react_p95_us]} us (${x11[react_misses]} missed)" "median <= 1 ms" "$verdict"
judged "X11: resident set / private part (RssAnon)" "${x11[rss_kb]} / ${x11[rss_anon_kb]} KB" "private <= 512 KB" "${x11[rss_anon_kb]}" 512
row "build/x11/trevasso size (not stripped; the .deb's is stripped)" "$(stat -c %s build/x11/trevasso) bytes" - ""
