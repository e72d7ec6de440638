#!/usr/bin/env bash
# Measures the X11 program on a virtual desktop (Xorg with the dummy driver, monitors
# 1920x1080+0+0 and 1920x1080+1920+1080) and prints one "key value" line per figure:
#   idle_cpu_us idle_wakeups       CPU time (schedstat) and wake-ups (context switches)
#                                  over IDLE_SECONDS with the pointer at rest
#   KIND_host_ns KIND_xorg_ns      CPU per XTest move over MOVES moves (one a millisecond):
#                                  the client's, and the X server's beyond its run time over
#                                  as many moves with no client; KIND is
#                                    new   PROGRAM, the position from the motion (RECORD)
#                                    ask   ASK_PROGRAM, the same asking for it at each motion
#                                          (XInput 2 raw motion and XQueryPointer: the way
#                                          before, and the one without RECORD)
#                                    bare  bench/x11/x11_listener.cpp recording the same
#                                          motion and doing nothing: the floor
#   KIND_switches_per_1000         its context switches per 1000 moves (about 1000: one wake-up
#                                  a motion)
#                                  The four (none first) take turns in ROUNDS blocks of
#                                  MOVES / ROUNDS moves, so that the server's drift over the
#                                  run falls on each alike.
#   react_median_us react_p95_us react_misses
#                                  from a move onto the bottom-right corner to the
#                                  pointer's arrival on the other monitor, TRIALS times (PROGRAM)
#   rss_kb rss_anon_kb             PROGRAM's resident set and its private part, after all that
# Usage: x11_bench.sh PROGRAM ASK_PROGRAM [IDLE_SECONDS] [MOVES] [TRIALS] [ROUNDS]; needs
# root (Xorg) and build/x11/e2e_x11_helper (cmake --build --preset x11 --target e2e_x11_helper).
set -euo pipefail
cd "$(dirname "$0")/../.."

program=$1 ask_program=$2 idle_seconds=${3:-20} moves=${4:-2000} trials=${5:-200} rounds=${6:-10}
work=build/x11-bench
# shellcheck source=bench/x11/desktop.sh
source bench/x11/desktop.sh
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { printf "%d\n", s }'; }

# Starts PROGRAM (a build of Trevasso) and returns once its start-up is over: the end-to-end
# helper sees it begin to record motion or select raw motion, and brings it one tick; the
# helper then goes, so that it records nothing while the program is measured. Sets pid.
start_program() {
  rm -f "$work/helper.in" "$work/helper.out"
  mkfifo "$work/helper.in" "$work/helper.out"
  build/x11/e2e_x11_helper serve < "$work/helper.in" > "$work/helper.out" 2>> "$work/helper.log" &
  local helper_pid=$!
  exec 3> "$work/helper.in" 4< "$work/helper.out"
  ask monitors   # connected: it records the program from its first request on
  xdotool mousemove 960 540
  "$1" 3>&- 4<&- &   # without the helper's pipes, or the helper never sees their end
  pid=$!
  ask "watch $pid"
  ask started
  ask tick
  exec 3>&- 4<&-
  wait "$helper_pid"
}
ask() {   # ask COMMAND: one command, its answer must be "ok ..." (30 s at most: a fuse)
  local answer=
  echo "$1" >&3
  if ! read -r -t 30 answer <&4 || [ "${answer%% *}" != ok ]; then
    echo "x11_bench.sh: the helper answered '$answer' to '$1'" >&2
    return 1
  fi
}
# The bare client says "ready" once the server sends it the motion.
start_bare() {
  rm -f "$work/bare.out"
  mkfifo "$work/bare.out"
  "$work/x11_listener" record > "$work/bare.out" &
  pid=$!
  local ready=
  exec 5< "$work/bare.out"
  read -r -t 30 ready <&5 && [ "$ready" = ready ]
}
end_client() {
  kill "$pid"
  wait "$pid" || true
  pid=
  exec 5<&- 2> /dev/null || true
}

declare -A host_ns=([none]=0 [new]=0 [ask]=0 [bare]=0) xorg_ns=([none]=0 [new]=0 [ask]=0 [bare]=0)
declare -A wakes=([none]=0 [new]=0 [ask]=0 [bare]=0)
block=$((moves / rounds))
measure() {   # measure KIND: one block of moves with that client (none: no client)
  case $1 in
    new) start_program "$program" ;;
    ask) start_program "$ask_program" ;;
    bare) start_bare ;;
  esac
  local t0=0 s0=0 x0
  if [ -n "$pid" ]; then t0=$(run_ns "$pid") s0=$(switches "$pid"); fi
  x0=$(run_ns "$DESKTOP_XORG_PID")
  "$work/x11_motion" moves "$block"
  xorg_ns[$1]=$(( xorg_ns[$1] + $(run_ns "$DESKTOP_XORG_PID") - x0 ))
  if [ -n "$pid" ]; then
    host_ns[$1]=$(( host_ns[$1] + $(run_ns "$pid") - t0 ))
    wakes[$1]=$(( wakes[$1] + $(switches "$pid") - s0 ))
    end_client
  fi
}
kinds=(none bare new ask)
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < ${#kinds[@]}; k++)); do
    measure "${kinds[(k + round) % ${#kinds[@]}]}"
  done
done
total=$((block * rounds))
for kind in new ask bare; do
  echo "${kind}_host_ns $(( host_ns[$kind] / total ))"
  echo "${kind}_xorg_ns $(( (xorg_ns[$kind] - xorg_ns[none]) / total ))"
  echo "${kind}_switches_per_1000 $(( wakes[$kind] * 1000 / total ))"
done

start_program "$program"
t0=$(run_ns "$pid") s0=$(switches "$pid")
sleep "$idle_seconds"
t1=$(run_ns "$pid") s1=$(switches "$pid")
echo "idle_cpu_us $(( (t1 - t0) / 1000 ))"
echo "idle_wakeups $(( s1 - s0 ))"

read -r median p95 misses < <("$work/x11_motion" react "$trials" || true)
echo "react_median_us $median"
echo "react_p95_us $p95"
echo "react_misses $misses"

echo "rss_kb $(awk '/^VmRSS/ { print $2 }' /proc/$pid/status)"
echo "rss_anon_kb $(awk '/^RssAnon/ { print $2 }' /proc/$pid/status)"
end_client
