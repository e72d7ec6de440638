#!/usr/bin/env bash
# Measures the X11 program on a virtual desktop (Xorg with the dummy driver, monitors
# 1920x1080+0+0 and 1920x1080+1920+1080) and prints one "key value" line per figure:
#   idle_cpu_us idle_wakeups       CPU time (schedstat) and wake-ups (context switches)
#                                  over IDLE_SECONDS with the pointer at rest
#   host_ns_per_event xorg_ns_per_event
#                                  CPU per XTest move over MOVES moves (one a millisecond):
#                                  the program's, and the server's beyond the mean of a
#                                  run without it before and one after
#   react_median_us react_p95_us react_misses
#                                  from a move onto the bottom-right corner to the
#                                  pointer's arrival on the other monitor, TRIALS times
#   rss_kb rss_anon_kb             resident set and its private part, after all that
# Usage: x11_bench.sh PROGRAM [IDLE_SECONDS] [MOVES] [TRIALS]; needs root (Xorg) and
# build/x11/e2e_x11_helper (cmake --build --preset x11 --target e2e_x11_helper).
set -euo pipefail
cd "$(dirname "$0")/../.."
source e2e/desktop.sh

program=$1 idle_seconds=${2:-20} moves=${3:-2000} trials=${4:-200}
work=build/x11-bench
mkdir -p "$work"
g++ -O2 -Wall -Wextra -o "$work/x11_motion" bench/x11/x11_motion.cpp -lXtst -lX11

pid=
stop() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  desktop_stop
}
trap stop EXIT
desktop_start "$work/desktop"
desktop_arrange 1920x1080@0,0 1920x1080@1920,1080 > /dev/null

# Run time in ns and context switches of all of a process's threads.
run_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { print s }'; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }'; }

# The X server's run time over the moves.
server_ns_for_moves() {
  local x0
  x0=$(run_ns "$DESKTOP_XORG_PID")
  "$work/x11_motion" moves "$moves"
  echo $(( $(run_ns "$DESKTOP_XORG_PID") - x0 ))
}
x_alone_before=$(server_ns_for_moves)

xdotool mousemove 960 540
# The end-to-end helper tells when the program's start-up is over (it has selected raw
# motion) and brings it one tick (a motion of 0,0), after which it sleeps until the mouse
# moves; the helper then goes, so that it records nothing while the program is measured.
rm -f "$work/helper.in" "$work/helper.out"
mkfifo "$work/helper.in" "$work/helper.out"
build/x11/e2e_x11_helper serve < "$work/helper.in" > "$work/helper.out" 2>> "$work/helper.log" &
helper_pid=$!
exec 3> "$work/helper.in" 4< "$work/helper.out"
ask() {   # ask COMMAND: one command, its answer must be "ok ..." (30 s at most: a fuse)
  local answer=
  echo "$1" >&3
  if ! read -r -t 30 answer <&4 || [ "${answer%% *}" != ok ]; then
    echo "x11_bench.sh: the helper answered '$answer' to '$1'" >&2
    return 1
  fi
}
ask monitors   # connected: it records the program from its first request on
"$program" 3>&- 4<&- &   # without the helper's pipes, or the helper never sees their end
pid=$!
ask "watch $pid"
ask started
ask tick
exec 3>&- 4<&-
wait "$helper_pid"

t0=$(run_ns "$pid") s0=$(switches "$pid")
sleep "$idle_seconds"
t1=$(run_ns "$pid") s1=$(switches "$pid")
echo "idle_cpu_us $(( (t1 - t0) / 1000 ))"
echo "idle_wakeups $(( s1 - s0 ))"

t0=$(run_ns "$pid")
x_with=$(server_ns_for_moves)
echo "host_ns_per_event $(( ($(run_ns "$pid") - t0) / moves ))"

read -r median p95 misses < <("$work/x11_motion" react "$trials" || true)
echo "react_median_us $median"
echo "react_p95_us $p95"
echo "react_misses $misses"

echo "rss_kb $(awk '/^VmRSS/ { print $2 }' /proc/$pid/status)"
echo "rss_anon_kb $(awk '/^RssAnon/ { print $2 }' /proc/$pid/status)"

kill "$pid"
wait "$pid" || true
pid=
x_alone_after=$(server_ns_for_moves)
echo "xorg_ns_per_event $(( (x_with - (x_alone_before + x_alone_after) / 2) / moves ))"
