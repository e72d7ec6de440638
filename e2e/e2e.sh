#!/usr/bin/env bash
# Runs the end-to-end scenarios of e2e/scenarios.txt: the real trevasso.exe (x86_64 build)
# under Wine, on an Xorg server whose dummy outputs are arranged as monitors. The cursor is
# moved by e2e_helper.exe (a Wine process, so Wine's own record of the cursor stays right)
# and read back from the X server.
#
# Usage: e2e/e2e.sh [--show] [TEXT]
#   TEXT    run only the scenarios whose name contains it
#   --show  print the monitors as Wine sees them and the cursor after every step
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

show=
filter=
while [ $# -gt 0 ]; do
  case $1 in
    --show) show=1 ;;
    *) filter=$1 ;;
  esac
  shift
done

# Long enough for a few ticks: Wine ticks a hidden window's 1 ms timer every 50 ms at worst.
readonly TICK_WAIT_MS=350
readonly LAYOUT_TRIES=20
readonly LATE_TICK_POLLS=5   # 50 ms apart

scripts/install-deps.sh windows desktop
cmake --preset win64 > /dev/null
cmake --build --preset win64 -j "$(nproc)" > /dev/null
trevasso_exe=$root/build/win64/trevasso.exe
helper_exe=$root/build/win64/e2e_helper.exe

source e2e/desktop.sh

passed=0
failed=0
mkdir -p build
work=$(mktemp -d "$root/build/e2e.XXXXXX")
# A helper that died must fail the step that writes to it, not end this script.
trap '' PIPE
helper_pid=

stop_helper() {
  [ -n "$helper_pid" ] || return 0
  # End of input makes the helper end the program under test and itself.
  eval "exec ${HELPER[1]}>&-" 2> /dev/null || true
  desktop_await_exit "$helper_pid"
  kill "$helper_pid" 2> /dev/null || true
  wait "$helper_pid" 2> /dev/null || true
  helper_pid=
}

cleanup() {
  set +eu   # clean up as far as possible, whatever fails
  stop_helper
  desktop_stop
  if [ "$failed" = 0 ]; then
    rm -rf "$work"
  else
    echo "e2e: logs kept in $work" >&2
    rm -rf "$work/prefix"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM   # through the cleanup above

start_helper() {
  coproc HELPER { exec wine "$helper_exe" serve "$(desktop_winpath "$trevasso_exe")" 2>> "$work/helper.log"; }
  helper_pid=$HELPER_PID   # bash forgets HELPER_PID once the helper has ended
}

# Sends one command to the helper; its answer goes to $answer. Fails unless it is "ok...".
ask() {
  answer=
  printf '%s\n' "$*" >&"${HELPER[1]}"
  if ! IFS= read -r -t 60 answer <&"${HELPER[0]}"; then
    answer="fail no answer from the helper to '$*'"
    return 1
  fi
  answer=${answer%$'\r'}
  [[ $answer == ok* ]]
}

sleep_ms() {
  sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"
}

# Waits until Wine keeps the cursor inside all the monitors, not the old desktop: a jump
# onto a new monitor would stop at the old border.
wait_for_desktop() {
  local monitor left=0 top=0 right=0 bottom=0 tries
  for monitor in "$@"; do
    desktop_split_monitor "$monitor"
    local w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    ((x < left)) && left=$x
    ((y < top)) && top=$y
    ((x + w > right)) && right=$((x + w))
    ((y + h > bottom)) && bottom=$((y + h))
  done
  for tries in $(seq 100); do
    ask clip || return 1
    [ "$answer" = "ok $left,$top,$right,$bottom" ] && return 0
    sleep 0.1
  done
  answer="Wine keeps the cursor inside ${answer#ok }, want $left,$top,$right,$bottom"
  return 1
}

# Sets the monitors for a scenario and waits until a new Wine process sees them; restarts
# Wine when the primary's origin in X moved (a Wine process keeps the offset it started with).
prepare_layout() {
  local layout=$1 rc=0
  # shellcheck disable=SC2086
  desktop_arrange $layout || rc=$?
  if [ "$rc" = 3 ]; then
    stop_helper
    desktop_wine_restart
  elif [ "$rc" != 0 ]; then
    layout_fault="xrandr could not set $layout"
    return 1
  fi
  local seen
  # shellcheck disable=SC2086
  if ! desktop_await_wine_monitors "$helper_exe" "$LAYOUT_TRIES" $layout 2>> "$work/helper.log"; then
    layout_fault="Wine sees monitors '$DESKTOP_WINE_MONITORS', want '$(desktop_monitor_list $layout)'"
    return 1
  fi
  seen=$DESKTOP_WINE_MONITORS
  [ -n "$helper_pid" ] || start_helper
  # shellcheck disable=SC2086
  wait_for_desktop $layout || { layout_fault=$answer; return 1; }
  # The cursor reaches every monitor where the X server has it, the same place shifted.
  local monitor at
  for monitor in $layout; do
    desktop_split_monitor "$monitor"
    local x=$((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) y=$((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
    ask move "$x" "$y" || { layout_fault=$answer; return 1; }
    at=$(desktop_cursor)
    if [ "$at" != "$x $y" ]; then
      layout_fault="the cursor moved to $x,$y is at ${at/ /,} in X"
      return 1
    fi
  done
  [ -z "$show" ] || echo "   monitors as Wine sees them (left,top,right,bottom; * primary): $seen"
}

# A layout change while the program runs; waits until a running Wine process sees it.
change_layout() {
  local layout=${1//\// } rc=0
  # shellcheck disable=SC2086
  desktop_arrange $layout || rc=$?
  if [ "$rc" = 3 ]; then
    fault="the primary's origin moved: not possible while Wine runs"
    return 1
  elif [ "$rc" != 0 ]; then
    fault="xrandr could not set $layout"
    return 1
  fi
  local want tries
  # shellcheck disable=SC2086
  want=$(desktop_monitor_list $layout)
  for tries in $(seq 50); do
    ask monitors || break
    if [ "$(desktop_sorted_monitors "$answer")" = "$want" ]; then
      # shellcheck disable=SC2086
      wait_for_desktop $layout || { fault=$answer; return 1; }
      sleep_ms "$TICK_WAIT_MS"
      return 0
    fi
    sleep 0.1
  done
  fault="Wine did not see the new monitors '$want' (${answer})"
  return 1
}

# The point (x, y) of "x,y", or fails.
point() {
  [[ $1 =~ ^(-?[0-9]+),(-?[0-9]+)$ ]] || return 1
  px=${BASH_REMATCH[1]} py=${BASH_REMATCH[2]}
}

# Runs one step; on failure $fault says why.
run_step() {
  local step=$1 px py
  case $step in
    start | start:min | start:max | start:box)
      # Park the cursor away from any edge, so the program's first tick does not jump.
      local w h
      [[ $layout =~ (^|[[:space:]])([0-9]+)x([0-9]+)@0,0($|[[:space:]]) ]]
      w=${BASH_REMATCH[2]} h=${BASH_REMATCH[3]}
      ask move $((w / 2)) $((h / 2)) || { fault=$answer; return 1; }
      local command=start want="ok windows"
      [ "$step" != start:min ] || command=start-minimised
      [ "$step" != start:max ] || command=start-maximised
      [ "$step" != start:box ] || want="ok box"
      ask "$command" "${words#-}" || { fault=$answer; return 1; }
      [ "$answer" = "$want" ] || { fault="$answer, want $want"; return 1; }
      sleep_ms "$TICK_WAIT_MS"
      ;;
    =*)
      point "${step#=}" || { fault="bad step"; return 1; }
      # A jump is seen a few ticks after the move; allow for ticks late on a busy machine,
      # not for a lag (the lag scenarios check within 300 ms).
      local at tries
      for tries in $(seq "$LATE_TICK_POLLS"); do
        at=$(desktop_cursor)
        [ "$at" != "$px $py" ] || break
        sleep 0.05
      done
      if [ "$at" != "$px $py" ]; then
        # Tells a late tick from a wrong one, and shows the monitors Wine gives processes.
        local wine_cursor running_view
        ask cursor || true
        wine_cursor=${answer#ok }
        ask monitors || true
        running_view=${answer#ok }
        ask clip || true
        running_view+="; the cursor kept inside ${answer#ok }"
        sleep 2
        fault="the cursor is at ${at/ /,} (Wine has it at $wine_cursor; 2 s later at $(desktop_cursor | tr ' ' ,);"
        fault+=" Wine gives this helper the monitors $running_view, a new process"
        fault+="$(wine "$helper_exe" monitors < /dev/null 2>> "$work/helper.log" | tr -d '\r' | sed 's/^ok//'))"
        return 1
      fi
      ;;
    *\>*\>*)
      local a b c chase=()
      IFS='>' read -r a b c <<< "$step"
      for a in "$a" "$b" "$c"; do
        point "$a" || { fault="bad step"; return 1; }
        chase+=("$px" "$py")
      done
      ask chase "${chase[@]}" || { fault=$answer; return 1; }
      ;;
    sleep:*) sleep_ms "${step#sleep:}" ;;
    windows) ask windows || { fault=$answer; return 1; } ;;
    windows:min) ask windows-minimised || { fault=$answer; return 1; } ;;
    windows:max) ask windows-maximised || { fault=$answer; return 1; } ;;
    close:app | close:form | close:timer) ask close "${step#close:}" || { fault=$answer; return 1; } ;;
    timer-gone | click-taskbar-button | end-session) ask "$step" || { fault=$answer; return 1; } ;;
    running) ask running || { fault=$answer; return 1; } ;;
    exit:*) ask exit "${step#exit:}" || { fault=$answer; return 1; } ;;
    box) ask box || { fault=$answer; return 1; } ;;
    layout:*) change_layout "${step#layout:}" || return 1 ;;
    *)
      point "$step" || { fault="unknown step"; return 1; }
      ask move "$px" "$py" || { fault=$answer; return 1; }
      sleep_ms "$TICK_WAIT_MS"
      ;;
  esac
}

# A step in words, for --show.
describe() {
  case $1 in
    start*) echo "start trevasso.exe ${words#-}" ;;
    =*) echo "the cursor must be at ${1#=}" ;;
    sleep:*) echo "wait ${1#sleep:} ms" ;;
    *\>*) echo "move to ${1%%>*}; when carried on, to ${1##*>}" ;;
    -[0-9]* | [0-9]*) echo "move the cursor to $1" ;;
    *) echo "$1" ;;
  esac
}

report() {
  if [ "$1" = PASS ]; then
    passed=$((passed + 1))
    echo "PASS $name"
  else
    failed=$((failed + 1))
    echo "FAIL $name: $2"
  fi
}

started=$SECONDS
echo "== End-to-end scenarios on a virtual multi-monitor desktop (Xorg dummy driver, Wine)"
desktop_start "$work/x"
desktop_wine_prefix "$work/prefix"
echo "   desktop on DISPLAY=$DISPLAY, Wine prefix ready after $((SECONDS - started)) s"

# Words of a table cell, single-spaced.
trim() {
  local -a cell
  read -r -a cell <<< "$1"
  echo "${cell[*]}"
}

# Runs the steps of the current scenario on the layout it names; on failure $fault says why.
run_scenario() {
  # The layout a scenario ran last may have been changed by it; set this one afresh.
  if [ "$layout" != "$DESKTOP_LAYOUT" ] || [ -n "$layout_fault" ]; then
    [ -z "$show" ] || echo "   monitors set with xrandr: $layout"
    layout_fault=
    if ! prepare_layout "$layout"; then
      fault=$layout_fault
      return 1
    fi
  fi
  # A scenario that killed the helper must not take the rest with it.
  if ! kill -0 "$helper_pid" 2> /dev/null; then
    stop_helper
    start_helper
  fi

  [ -z "$show" ] || echo "   $name (switch words: $words)"
  local step n=0
  fault=
  for step in $steps; do
    n=$((n + 1))
    if ! run_step "$step"; then
      fault="step $n '$step': $fault"
      break
    fi
    [ -z "$show" ] || printf '     %-40s -> cursor at %s\n' "$(describe "$step")" "$(desktop_cursor | tr ' ' ,)"
  done
  ask stop || true
  [ -z "$fault" ]
}

layout_fault=
second_tries=0
while IFS='|' read -r name layout words steps; do
  name=$(trim "$name")
  [ -n "$name" ] && [[ $name != \#* ]] || continue
  [ -z "$filter" ] || [[ $name == *"$filter"* ]] || continue
  layout=$(trim "$layout") words=$(trim "$words") steps=$(trim "$steps")

  if run_scenario; then
    report PASS
    continue
  fi
  # Seldom (seen once in some twenty runs) the program's ticks pause for longer than a step
  # waits, and it misses a position of the mouse. A fault in the program fails twice.
  first_fault=$fault
  if [ -z "$layout_fault" ] && run_scenario; then
    second_tries=$((second_tries + 1))
    report PASS
    echo "     (on the second try; the first failed at $first_fault)"
  else
    report FAIL "$first_fault"
  fi
done < e2e/scenarios.txt

[ "$second_tries" = 0 ] || echo "   $second_tries scenario(s) passed only on the second try"
echo "   took $((SECONDS - started)) s"
echo "e2e: $passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
