#!/usr/bin/env bash
# The ways an X client can follow the pointer, measured side by side on a virtual desktop
# (Xorg with the dummy driver) with bare clients that receive and do nothing else
# (bench/x11/x11_listener.cpp): RECORD's motion device events, XInput 2 raw motion alone,
# raw motion and one XQueryPointer per wake-up, XInput 2 motion on the root window. For each:
# the client's CPU and the X server's extra CPU per XTest move (one a millisecond), over
# MOVES moves in ROUNDS alternating blocks (with a block of no client in each round), and
# the events and wake-ups it had. Not part of scripts/bench.sh: it shows why the program
# records motion (HACKING.md).
# Usage: x11_candidates.sh [MOVES] [ROUNDS]; needs root (Xorg).
set -euo pipefail
cd "$(dirname "$0")/../.."

moves=${1:-2000} rounds=${2:-10}
work=build/x11-bench
# shellcheck source=bench/x11/desktop.sh
source bench/x11/desktop.sh

kinds=(none record raw raw-query motion)
declare -A client=() server=() seen=()
for kind in "${kinds[@]}"; do client[$kind]=0 server[$kind]=0 seen[$kind]=; done
block=$((moves / rounds))
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < ${#kinds[@]}; k++)); do
    kind=${kinds[(k + round) % ${#kinds[@]}]}
    t0=0
    if [ "$kind" != none ]; then
      rm -f "$work/listener.out"
      mkfifo "$work/listener.out"
      "$work/x11_listener" "$kind" > "$work/listener.out" &
      pid=$!
      exec 5< "$work/listener.out"
      read -r -t 30 ready <&5
      [ "$ready" = ready ]
      t0=$(run_ns "$pid")
    fi
    x0=$(run_ns "$DESKTOP_XORG_PID")
    "$work/x11_motion" moves "$block"
    server[$kind]=$(( server[$kind] + $(run_ns "$DESKTOP_XORG_PID") - x0 ))
    if [ -n "$pid" ]; then
      client[$kind]=$(( client[$kind] + $(run_ns "$pid") - t0 ))
      kill "$pid"
      read -r -t 30 stats <&5 || stats=
      wait "$pid" || true
      pid=
      exec 5<&-
      seen[$kind]="$stats"
    fi
  done
done
total=$((block * rounds))
printf '%-10s %12s %12s  %s\n' way "client us" "server us" "last block"
for kind in "${kinds[@]:1}"; do
  awk -v k="$kind" -v c="${client[$kind]}" -v s="${server[$kind]}" -v n="${server[none]}" -v m="$total" \
    -v seen="${seen[$kind]}" 'BEGIN { printf "%-10s %12.1f %12.1f  %s\n", k, c / m / 1000, (s - n) / m / 1000, seen }'
done
