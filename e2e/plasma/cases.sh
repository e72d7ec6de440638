#!/usr/bin/env bash
# Runs inside a KWin session (e2e/plasma/session.sh): one push at a seam, as a mouse makes it,
# and where the pointer ends. Prints one line: "CASE: carried to X,Y" or "CASE: caught at X,Y".
#
#   cases.sh HANDS PROBE_JS CASE [--host]
#
# CASE is one of the cases below. With --host it first waits until Trevasso's script says it
# runs (KWin's log). Every wait is for a position the probe script reports, or for KWin and
# Trevasso to have done all that a push brings about (the hands' settle).
set -euo pipefail

hands=$1 probe=$2 case=$3 host=${4:-}
log=$(dirname "$XDG_RUNTIME_DIR")/kwin.log

layout() {   # layout X,Y: the second output's place, the first at 0,0
  kscreen-doctor output.Virtual-0.position.0,0 "output.Virtual-1.position.$1" > /dev/null 2>&1
}

coproc HANDS { "$hands" ${host:+--helper}; }
read -r line <&"${HANDS[0]}"
[ "$line" = ready ] || { echo "$case: the hands did not start"; exit 1; }
ask() {
  echo "$*" >&"${HANDS[1]}"
  read -r answer <&"${HANDS[0]}"
}
expect() {   # expect ANSWER: the last answer must be it
  [ "$answer" = "$1" ] || { echo "$case: wanted '$1', got '$answer'" >&2; exit 1; }
}

if [ -n "$host" ]; then
  # Read as KWin writes it; the reader of the log ends by its fuse.
  grep -q -m 1 'Trevasso: running' < <(timeout 20 tail -n +1 -f "$log") ||
    { echo "$case: Trevasso's script did not start"; exit 1; }
fi
gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.loadScript "$probe" trevasso-probe > /dev/null
gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.start > /dev/null

# place X Y: the pointer onto X,Y from the top-left corner, in one motion each.
place() {
  ask move -5000 -5000
  ask wait 0 0 10
  expect "at 0 0"
  ask move "$1" "$2"
  ask wait "$1" "$2" 10
  expect "at $1 $2"
}

# push DX DY X Y: a motion, then where it ends; X,Y is where a jump would land.
push() {
  ask move "$1" "$2"
  ask settle
  if [ "$answer" = "at $3 $4" ]; then
    echo "$case: carried to $3,$4"
  else
    read -r _ x y <<< "$answer"
    echo "$case: caught at $x,$y"
  fi
}

helper_pid() {
  gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.GetConnectionUnixProcessID io.github.trevasso.KWinHelper | sed 's/.*uint32 \([0-9]*\).*/\1/'
}

case $case in
  corner-slow)      # monitors touching at a corner; along the bottom row by a pixel
    layout 1920,1080; place 1918 1079; push 1 0 1920 1080 ;;
  corner-down-slow) # monitors touching at a corner; down the last column by a pixel
    layout 1920,1080; place 1919 1078; push 0 1 1920 1080 ;;
  offset-fast)      # above the neighbour's top, a push of 37 (KWin's own rule carries it)
    layout 1920,56; place 1919 20; push 37 0 1956 56 ;;
  layout-change)    # side by side, then moved to touch at a corner only, while running
    layout 1920,0; place 1000 500; layout 1920,1080; place 1918 1079; push 1 0 1920 1080 ;;
  helper-restart)   # the helper ended (TERM), then the next jump
    [ -n "$host" ] || { echo "$case: (no helper without Trevasso)"; exit 0; }
    layout 1920,1080
    pid=$(helper_pid)
    kill "$pid"
    tail --pid="$pid" -f /dev/null
    place 1918 1079; push 1 0 1920 1080 ;;
  middle-of-edge)   # side by side, onto the last column in the middle (corners-only: stays)
    layout 1920,0; place 1915 500; push 4 0 1920 500 ;;
  disabled)         # turned off as System Settings' KWin Scripts page does: the helper ends
    [ -n "$host" ] || { echo "$case: (nothing to turn off without Trevasso)"; exit 0; }
    layout 1920,1080
    pid=$(helper_pid)
    sed -i 's/^trevassoEnabled=true/trevassoEnabled=false/' "$XDG_CONFIG_HOME/kwinrc"
    gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.start > /dev/null
    timeout 10 tail --pid="$pid" -f /dev/null || { echo "$case: the helper still runs"; exit 1; }
    place 1918 1079; push 1 0 1920 1080 ;;
  *) echo "cases.sh: no case $case" >&2; exit 2 ;;
esac
ask quit || true
