#!/usr/bin/env bash
# Runs inside a KWin session (e2e/plasma/session.sh): MOVES motions of a pixel, right and left
# in turn in the middle of the first output, each awaited (its position reported), with KWin's
# main thread's time on the CPU before and after (schedstat, ns); then, when REACTIONS > 0,
# that many pushes onto a corner-only seam's corner pixel, each timed from the motion to the
# report of the pointer on the neighbour. Prints "main_ns N" and one "reaction_us N" a push
# ("reaction_us timeout" for one that did not land within its 5 s fuse). Then, when REST > 0,
# KWin's main thread's time over REST seconds with the pointer at rest ("rest_ns N"), and with
# Trevasso its helper's ("helper_rest_ns N").
#   bench_session.sh HANDS PROBE_JS MOVES REACTIONS REST [--host]
set -euo pipefail
hands=$1 probe=$2 moves=$3 reactions=$4 rest=$5 host=${6:-}
log=$(dirname "$XDG_RUNTIME_DIR")/kwin.log

coproc HANDS { "$hands"; }
read -r line <&"${HANDS[0]}"
[ "$line" = ready ] || { echo "the hands did not start" >&2; exit 1; }
ask() {
  echo "$*" >&"${HANDS[1]}"
  read -r answer <&"${HANDS[0]}"
}
expect() {
  [ "$answer" = "$1" ] || { echo "wanted '$1', got '$answer'" >&2; exit 1; }
}
if [ -n "$host" ]; then
  grep -q -m 1 'Trevasso: running' < <(timeout 20 tail -n +1 -f "$log") ||
    { echo "Trevasso's script did not start" >&2; exit 1; }
fi
gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.loadScript "$probe" trevasso-probe > /dev/null
gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.start > /dev/null
kscreen-doctor output.Virtual-0.position.0,0 output.Virtual-1.position.1920,1080 > /dev/null 2>&1

ask move -5000 -5000
ask wait 0 0 10
expect "at 0 0"
ask move 960 540
ask wait 960 540 10
expect "at 960 540"
main_ns() { read -r ns _ < "/proc/$KWIN_PID/task/$KWIN_PID/schedstat"; echo "$ns"; }
before=$(main_ns)
for ((i = 0; i < moves; i += 2)); do
  ask move 1 0
  ask wait 961 540 10
  ask move -1 0
  ask wait 960 540 10
done
expect "at 960 540"
echo "main_ns $(($(main_ns) - before))"

if [ "$reactions" -gt 0 ]; then
  ask move 958 539   # onto 1918,1079, a pixel left of the corner
  ask wait 1918 1079 10
  expect "at 1918 1079"
  for ((i = 0; i < reactions; i++)); do
    ask time 1 0 1920 1080 5
    case $answer in
      took*) echo "reaction_us ${answer#took }" ;;
      *) echo "reaction_us timeout"; exit 1 ;;
    esac
    ask move -2 -1
    ask wait 1918 1079 10
    expect "at 1918 1079"
  done
fi
if [ "$rest" -gt 0 ]; then
  helper_ns() {   # the helper's time on the CPU, all its threads (0 when it does not run)
    local pid
    pid=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.GetConnectionUnixProcessID io.github.trevasso.KWinHelper 2> /dev/null |
      sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
    [ -n "$pid" ] || { echo 0; return; }
    cat "/proc/$pid"/task/*/schedstat | awk '{ ns += $1 } END { print ns }'
  }
  before=$(main_ns) helper_before=$(helper_ns)
  sleep "$rest"   # the window measured, not a wait for anything
  echo "rest_ns $(($(main_ns) - before))"
  [ -z "$host" ] || echo "helper_rest_ns $(($(helper_ns) - helper_before))"
fi
ask quit || true
