#!/usr/bin/env bash
# Idle CPU time of Trevasso beside the bare 1 ms timer program, under Wine on a
# two-monitor virtual desktop: both run side by side, each in a Wine prefix of
# its own, the cursor at rest, and the CPU time (utime + stime) each process
# spends during the same window of SECONDS is read from /proc/PID/stat.
#
# Usage: bench/windows/idle_cpu.sh [SECONDS]    (default 20; needs the win64 build: trevasso.exe,
# bare_timer.exe and e2e_helper.exe)
# Prints one line: "trevasso_ticks bare_ticks ratio trevasso_ns bare_ns ns_ratio",
# ticks being clock ticks of 1/CLK_TCK s. The ns figures are the threads'
# run time from /proc/PID/task/*/schedstat, finer than clock ticks, as a cross-check.
set -euo pipefail
cd "$(dirname "$0")/../.."

SECONDS_MEASURED=${1:-20}
SETTLE_SECONDS=5
program=build/win64/trevasso.exe
bare=build/win64/bare_timer.exe
helper=build/win64/e2e_helper.exe   # the end-to-end helper; tells which monitors Wine sees
for exe in "$program" "$bare" "$helper"; do
  [ -f "$exe" ] || { echo "idle_cpu: $exe is missing; build the win64 preset" >&2; exit 1; }
done

source e2e/desktop.sh
source e2e/windows/wine.sh

work=$(mktemp -d /tmp/trevasso-idle.XXXXXX)
prefixes=("$work/prefix-trevasso" "$work/prefix-bare")
cleanup() {
  local prefix
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  desktop_stop
  rm -rf "$work"
}
trap cleanup EXIT

desktop_start "$work/x" >&2
monitors=("1920x1080@0,0" "1920x1080@1920,0")
desktop_arrange "${monitors[@]}" || [ $? -eq 3 ]
for prefix in "${prefixes[@]}"; do
  desktop_wine_prefix "$prefix"
done

# The Linux process that runs a Windows executable carries the executable's
# Windows path as its command line; the wine launcher's does not. The prefix
# tells ours from the same executable run by someone else on this machine.
pid_of() {
  local name=$1 prefix=$2 proc cmd
  for proc in /proc/[0-9]*; do
    cmd=$(tr '\0' '\n' 2>/dev/null < "$proc/cmdline" | head -n 1) || continue
    [[ $cmd == *"\\$name" ]] || continue
    if tr '\0' '\n' 2>/dev/null < "$proc/environ" | grep -xF "WINEPREFIX=$prefix" > /dev/null; then
      echo "${proc#/proc/}"
      return 0
    fi
  done
  return 1
}

# utime + stime, fields 14 and 15 of /proc/PID/stat (after the parenthesised name).
cpu_ticks() {
  local stat
  stat=$(< "/proc/$1/stat")
  stat=${stat##*) }
  read -r -a fields <<< "$stat"
  echo $((fields[11] + fields[12]))
}

# Run time of all threads in nanoseconds, first field of each schedstat.
cpu_ns() {
  local total=0 t ns rest
  for t in /proc/"$1"/task/*/schedstat; do
    read -r ns rest < "$t" || continue
    total=$((total + ns))
  done
  echo "$total"
}

# Each prefix's wineserver stays up from the monitor check to the end, so the
# program starts on the desktop that the check has seen with both monitors.
for prefix in "${prefixes[@]}"; do
  WINEPREFIX=$prefix wineserver -p
  if ! WINEPREFIX=$prefix desktop_check_wine_monitors "$helper" "${monitors[@]}" 2> /dev/null; then
    echo "idle_cpu: Wine sees the monitors '$DESKTOP_WINE_MONITORS', not '$(desktop_monitor_list "${monitors[@]}")'" >&2
    exit 1
  fi
done

WINEPREFIX=${prefixes[0]} wine "$(desktop_winpath "$program")" > "$work/trevasso.log" 2>&1 &
WINEPREFIX=${prefixes[1]} wine "$(desktop_winpath "$bare")" > "$work/bare.log" 2>&1 &

program_pid='' bare_pid=''
for _ in $(seq 300); do
  program_pid=$(pid_of trevasso.exe "${prefixes[0]}") || true
  bare_pid=$(pid_of bare_timer.exe "${prefixes[1]}") || true
  [ -n "$program_pid" ] && [ -n "$bare_pid" ] && break
  sleep 0.1
done
if [ -z "$program_pid" ] || [ -z "$bare_pid" ]; then
  echo "idle_cpu: the programs did not start under Wine" >&2
  exit 1
fi
# Start-up work (loading, the first windows) is not idle time.
sleep "$SETTLE_SECONDS"

p0=$(cpu_ticks "$program_pid") b0=$(cpu_ticks "$bare_pid")
pn0=$(cpu_ns "$program_pid") bn0=$(cpu_ns "$bare_pid")
sleep "$SECONDS_MEASURED"
p1=$(cpu_ticks "$program_pid") b1=$(cpu_ticks "$bare_pid")
pn1=$(cpu_ns "$program_pid") bn1=$(cpu_ns "$bare_pid")

for pid in "$program_pid" "$bare_pid"; do
  kill -0 "$pid" 2>/dev/null || { echo "idle_cpu: process $pid ended during the measurement" >&2; exit 1; }
done

p=$((p1 - p0)) b=$((b1 - b0)) pn=$((pn1 - pn0)) bn=$((bn1 - bn0))
if [ "$b" -eq 0 ] || [ "$bn" -eq 0 ]; then
  echo "idle_cpu: the bare timer used no measurable CPU time" >&2
  exit 1
fi
python3 -c "import sys; p,b,pn,bn = map(int, sys.argv[1:]); print(p, b, f'{p/b:.2f}', pn, bn, f'{pn/bn:.2f}')" \
  "$p" "$b" "$pn" "$bn"
