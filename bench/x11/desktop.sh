# shellcheck shell=bash
# What both X11 benchmarks start with (source it from the top of the tree, after setting
# `work`): the bare clients built into $work, a virtual desktop of two monitors touching at a
# corner, and `pid`, the client under measurement, ended with the desktop on any exit.
source e2e/desktop.sh

# shellcheck disable=SC2154 # work: set by the script that sources this
mkdir -p "$work"
g++ -O2 -Wall -Wextra -o "$work/x11_motion" bench/x11/x11_motion.cpp -lXtst -lX11
g++ -O2 -Wall -Wextra -o "$work/x11_listener" bench/x11/x11_listener.cpp -lXtst -lXi -lX11

pid=
stop() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  desktop_stop
}
trap stop EXIT
desktop_start "$work/desktop"
desktop_arrange 1920x1080@0,0 1920x1080@1920,1080 > /dev/null

# Run time in ns of all of a process's threads (printf: mawk would print a sum past 2^31 in
# the e-notation).
run_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d\n", s }'; }
