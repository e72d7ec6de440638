#!/usr/bin/env bash
# Runs inside a KWin session with Trevasso enabled (e2e/plasma/session.sh --enable): what a
# handler on workspace.cursorPosChanged costs KWin's main thread per pointer move, Trevasso's
# beside a bare script's, in one session. Once Trevasso runs (its own instance stays, in every
# block alike), after a round of the four blocks that warms KWin up and is not printed, ROUNDS
# times, four blocks of MOVES one-pixel moves (right and left in turn in the middle of the first
# output, each awaited, as in bench_session.sh), in an order that turns with each round: with no
# script but the harness's probe; with COPIES copies of Trevasso's installed main.js, each
# loaded as a script of its own (an engine of its own, one handler, one tick a move, as KWin
# runs the one script); with COPIES copies of bench/plasma/bare.js (reads workspace.cursorPos);
# with COPIES copies of bench/plasma/empty.js (does nothing). Before each block, WARM moves are
# not counted: Qt's engine compiles a function after its first few calls, a cost of each copy's
# start that the one script pays once a session (counted, it added about 2 us to Trevasso's
# handler). Each block's main-thread time (schedstat, ns) is printed; a block's time less the
# round's block without scripts, over COPIES x MOVES, is one handler's cost a move. The copies
# lift that cost above the move's own (input, the cursor, the probe's report), which varies from
# block to block by more than one handler costs.
#   bench_handlers.sh HANDS PROBE_JS MOVES ROUNDS COPIES
# Prints "block ROUND KIND NS" lines, KIND none, trevasso, bare or empty.
set -euo pipefail
hands=$1 probe=$2 moves=$3 rounds=$4 copies=$5
here=$(cd "$(dirname "$0")" && pwd)
log=$(dirname "$XDG_RUNTIME_DIR")/kwin.log
trevasso_js=/usr/share/kwin/scripts/trevasso/contents/code/main.js
warm=50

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
scripting() {   # scripting METHOD ARG...: a call on KWin's /Scripting, its answer on stdout
  gdbus call --session -d org.kde.KWin -o /Scripting -m "org.kde.kwin.Scripting.$1" "${@:2}"
}
# Waits until KWin's log holds COUNT lines of TEXT (a fuse of 30 s).
logged() {
  local seen
  seen=$(grep -c -m "$2" "$1" < <(timeout 30 tail -n +1 -f "$log")) || true
  [ "$seen" -ge "$2" ] || { echo "only $seen of $2 lines '$1' in KWin's log" >&2; exit 1; }
}

logged 'Trevasso: running' 1
scripting loadScript "$probe" trevasso-probe > /dev/null
scripting start > /dev/null
kscreen-doctor output.Virtual-0.position.0,0 output.Virtual-1.position.1920,1080 > /dev/null 2>&1
ask move -5000 -5000
ask wait 0 0 10
expect "at 0 0"
ask move 960 540
ask wait 960 540 10
expect "at 960 540"

# What each kind's script logs once its handler is connected, and how many have so far.
declare -A connected=([trevasso]='Trevasso: running' [bare]='bench: bare handler connected'
  [empty]='bench: empty handler connected')
declare -A started=([trevasso]=1 [bare]=0 [empty]=0)
load() {   # load KIND ROUND: COPIES scripts of KIND, run and connected; the names on stdout
  local file name
  case $1 in
    trevasso) file=$trevasso_js ;;
    *) file=$here/$1.js ;;
  esac
  for ((n = 1; n <= copies; n++)); do
    name=bench-$1-$2-$n
    scripting loadScript "$file" "$name" > /dev/null
    echo "$name"
  done
  # Runs the scripts loaded and not yet running. (Not each script's own run(): KWin numbers a
  # script by the count of those loaded, so after an unload one number can name two; on 6.7 a
  # copy's run() then reached another script and the copy never ran.)
  scripting start > /dev/null
  started[$1]=$((started[$1] + copies))
  logged "${connected[$1]}" "${started[$1]}"
}
main_ns() { read -r ns _ < "/proc/$KWIN_PID/task/$KWIN_PID/schedstat"; echo "$ns"; }
zigzag() {   # zigzag MOVES: one-pixel moves right and left in turn, each awaited
  for ((i = 0; i < $1; i += 2)); do
    ask move 1 0
    ask wait 961 540 10
    ask move -1 0
    ask wait 960 540 10
  done
  expect "at 960 540"
}
kinds=(none trevasso bare empty)
for ((round = 0; round <= rounds; round++)); do
  for ((k = 0; k < ${#kinds[@]}; k++)); do
    kind=${kinds[(k + round) % ${#kinds[@]}]}
    names=()
    if [ "$kind" != none ]; then
      load "$kind" "$round" > "$XDG_RUNTIME_DIR/names"
      mapfile -t names < "$XDG_RUNTIME_DIR/names"
    fi
    zigzag "$warm"
    ask settle
    expect "at 960 540"
    before=$(main_ns)
    zigzag "$moves"
    [ "$round" -eq 0 ] || echo "block $round $kind $(($(main_ns) - before))"
    for name in ${names[@]+"${names[@]}"}; do scripting unloadScript "$name" > /dev/null; done
  done
done
ask quit || true
