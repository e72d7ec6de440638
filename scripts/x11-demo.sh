#!/usr/bin/env bash
# Shows the X11 program's main job on a virtual desktop (Xorg with the dummy driver)
# whose two monitors meet only at a corner: pushed right along the bottom row, the
# pointer is stuck at 1919,1079 without Trevasso and carried across with it.
# Needs root (for Xorg) and build/x11/trevasso (cmake --preset x11).
set -euo pipefail
cd "$(dirname "$0")/.."
source e2e/desktop.sh

program=build/x11/trevasso
work=build/x11-demo
trevasso_pid=
stop() {
  if [ -n "$trevasso_pid" ]; then kill "$trevasso_pid" 2>/dev/null || true; fi
  desktop_stop
}
trap stop EXIT
desktop_start "$work"
desktop_arrange 1920x1080@0,0 1920x1080@1920,1080 > /dev/null
pointer() { xdotool getmouselocation | sed 's/x:\([0-9]*\) y:\([0-9]*\).*/\1,\2/'; }

# XTest relative motion, as a mouse moves; the warp to the start makes no motion.
push_along_bottom_row() {   # push_along_bottom_row DX...
  xdotool mousemove 1900 1079
  local dx
  printf '  pointer at %s' "$(pointer)"
  for dx in "$@"; do
    xdotool mousemove_relative -- "$dx" 0
    printf ', pushed %d right: %s' "$dx" "$(pointer)"
  done
  echo
}

echo "X11 desktop $DISPLAY, monitors (xrandr): 1920x1080+0+0 and 1920x1080+1920+1080, touching at a corner"
echo "Without Trevasso:"
push_along_bottom_row 10 10 10
echo "  stuck at $(pointer)"

xdotool mousemove 100 100
"$program" &
trevasso_pid=$!
desktop_await_sleeping "$trevasso_pid"
echo "With Trevasso ($program, pid $trevasso_pid):"
push_along_bottom_row 10 10
# The jump follows the last push; wait for the pointer's arrival, 2 s at most.
for _ in $(seq 200); do
  [ "$(pointer)" = 1920,1080 ] && break
  sleep 0.01
done
echo "  carried to $(pointer)"
kill -TERM "$trevasso_pid"
status=0
wait "$trevasso_pid" || status=$?
trevasso_pid=
echo "  stopped by SIGTERM, exit code $status"
[ "$(pointer)" = 1920,1080 ] && [ "$status" = 0 ]
