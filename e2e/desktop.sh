# A virtual multi-monitor Windows desktop on Linux: Xorg with the dummy driver,
# monitors arranged with xrandr, and a fresh 64-bit Wine prefix on that display.
# Source it from bash; the end-to-end tests, scripts/run.sh and the benchmarks share it.
#
#   source e2e/desktop.sh
#   desktop_install                       # Debian packages, only those missing
#   desktop_start "$workdir"              # Xorg on a free display; exports DISPLAY
#   trap desktop_stop EXIT                # ends Wine and Xorg, also on failure
#   desktop_arrange 1920x1080@0,0 1280x1024@1920,56
#   desktop_wine_prefix "$workdir/prefix" # exports WINEPREFIX; wineboot -i
#   wine "$(desktop_winpath build/win64/trevasso.exe)" ...
#   desktop_cursor                        # "x y" in virtual-screen pixels
#   desktop_await_sleeping "$pid"         # a native X11 program waits for its events
#
# Monitors are written as Windows sees them: WIDTHxHEIGHT@LEFT,TOP in virtual-screen
# pixels, the primary one at 0,0. X root coordinates cannot be negative, so the whole
# layout is shifted by DESKTOP_ORIGIN_X/Y (the primary output's origin in X) before
# xrandr sees it. Wine processes keep the shift they started with: when
# desktop_arrange reports that it changed, end them with desktop_wine_restart.

DESKTOP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DESKTOP_XORG_PID=
DESKTOP_DIR=
DESKTOP_ORIGIN_X=0
DESKTOP_ORIGIN_Y=0
DESKTOP_LAYOUT=
DESKTOP_MODE=
declare -A DESKTOP_MODES=()      # modes made on this server: "output mode" and "mode" keys
DESKTOP_OUTPUTS=16               # the dummy driver's DUMMY0..DUMMY15

desktop_install() {
  "$DESKTOP_ROOT/scripts/install-deps.sh" desktop
}

# Starts Xorg with the dummy driver on a display number it picks itself, with its
# configuration and log in DIR; exports DISPLAY.
desktop_start() {
  DESKTOP_DIR=$1
  mkdir -p "$DESKTOP_DIR"
  cat > "$DESKTOP_DIR/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "DontVTSwitch" "true"
  Option "AllowMouseOpenFail" "true"
  Option "PciForceNone" "true"
  Option "AutoEnableDevices" "false"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "d0"
  Driver "dummy"
  VideoRam 512000
EndSection
Section "Monitor"
  Identifier "m0"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "s0"
  Device "d0"
  Monitor "m0"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 7680 4320
  EndSubSection
EndSection
EOF
  : > "$DESKTOP_DIR/display"
  Xorg -displayfd 1 -noreset -nolisten tcp -config "$DESKTOP_DIR/xorg.conf" \
    -logfile "$DESKTOP_DIR/xorg.log" -novtswitch -sharevts \
    > "$DESKTOP_DIR/display" 2> "$DESKTOP_DIR/xorg.stderr" &
  DESKTOP_XORG_PID=$!
  # The server writes its display number once it accepts clients.
  local tries
  for tries in $(seq 100); do
    if [ -s "$DESKTOP_DIR/display" ]; then
      export DISPLAY=":$(head -n 1 "$DESKTOP_DIR/display")"
      DESKTOP_LAYOUT=
      return 0
    fi
    kill -0 "$DESKTOP_XORG_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "desktop: Xorg did not start; see $DESKTOP_DIR/xorg.log" >&2
  return 1
}

# Adds a mode of that size to an output once and names it in DESKTOP_MODE; the
# dummy driver takes any timings. (Not run in a subshell: it remembers its modes.)
desktop_mode_for() {
  local output=$1 width=$2 height=$3
  local mode="desk${width}x${height}"
  if [ -z "${DESKTOP_MODES[$mode]:-}" ]; then
    local htotal=$((width + 24)) vtotal=$((height + 3))
    local khz=$((htotal * vtotal * 60 / 1000))   # about 60 Hz
    xrandr --newmode "$mode" "$((khz / 1000)).$(printf '%03d' $((khz % 1000)))" \
      "$width" $((width + 8)) $((width + 16)) "$htotal" \
      "$height" $((height + 1)) $((height + 2)) "$vtotal" +hsync +vsync
    DESKTOP_MODES[$mode]=1
  fi
  if [ -z "${DESKTOP_MODES[$output $mode]:-}" ]; then
    xrandr --addmode "$output" "$mode"
    DESKTOP_MODES[$output $mode]=1
  fi
  DESKTOP_MODE=$mode
}

# Sets the monitors: one WIDTHxHEIGHT@LEFT,TOP argument each (virtual-screen pixels,
# one of them at 0,0 is the primary), every other output off. Sets DESKTOP_ORIGIN_X/Y
# and returns 0, or 3 when the primary's origin in X moved (restart Wine then).
desktop_arrange() {
  local monitor minx=0 miny=0 w h x y found_primary=
  for monitor in "$@"; do
    if ! desktop_split_monitor "$monitor"; then
      echo "desktop: bad monitor '$monitor' (want WIDTHxHEIGHT@LEFT,TOP)" >&2
      return 1
    fi
    x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    if ((x < minx)); then minx=$x; fi
    if ((y < miny)); then miny=$y; fi
    if [ "$x,$y" = 0,0 ]; then found_primary=1; fi
  done
  if [ -z "$found_primary" ]; then
    echo "desktop: no monitor at 0,0 (the primary one) in: $*" >&2
    return 1
  fi

  # The primary is always DUMMY0, so it stays the same output across layouts.
  local args=() next=1 output
  for monitor in "$@"; do
    desktop_split_monitor "$monitor"
    w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    if [ "$x,$y" = 0,0 ]; then
      output=DUMMY0
    else
      output=DUMMY$next
      next=$((next + 1))
    fi
    desktop_mode_for "$output" "$w" "$h" || return 1
    args+=(--output "$output" --mode "$DESKTOP_MODE" --pos "$((x - minx))x$((y - miny))")
    if [ "$output" = DUMMY0 ]; then args+=(--primary); fi
  done
  local n
  for ((n = next; n < DESKTOP_OUTPUTS; n++)); do
    args+=(--output "DUMMY$n" --off)
  done
  xrandr "${args[@]}" || return 1
  # A plain query makes the server probe its outputs; without it Wine can miss some.
  xrandr > /dev/null

  DESKTOP_LAYOUT="$*"
  local old_x=$DESKTOP_ORIGIN_X old_y=$DESKTOP_ORIGIN_Y
  DESKTOP_ORIGIN_X=$((-minx)) DESKTOP_ORIGIN_Y=$((-miny))
  if [ "$old_x,$old_y" != "$DESKTOP_ORIGIN_X,$DESKTOP_ORIGIN_Y" ]; then
    return 3
  fi
}

# Where the X server has the pointer, in virtual-screen pixels: "x y".
desktop_cursor() {
  local X Y SCREEN WINDOW
  eval "$(xdotool getmouselocation --shell)"
  echo "$((X - DESKTOP_ORIGIN_X)) $((Y - DESKTOP_ORIGIN_Y))"
}

# A fresh Wine prefix in DIR (64-bit only: 32-bit programs cannot run on these
# machines); exports WINEPREFIX and quiet Wine settings.
desktop_wine_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEARCH=win64
  # No Mono or Gecko installer dialog, no menu entries written to the home directory.
  export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wine wineboot -i > "$WINEPREFIX.wineboot.log" 2>&1 || {
    echo "desktop: wineboot failed; see $WINEPREFIX.wineboot.log" >&2
    return 1
  }
  # There is no window manager here: a managed window that is hidden makes Wine wait
  # two seconds for the manager's answer, and the program's loop stands still meanwhile.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >> "$WINEPREFIX.wineboot.log" 2>&1
  wineserver -w
}

# Ends every Wine process of this prefix and its wineserver, and waits for that.
desktop_wine_restart() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# A Linux path as Wine sees it on drive Z:.
desktop_winpath() {
  local path
  path=$(realpath -m "$1")
  echo "Z:${path//\//\\}"
}

# Splits WIDTHxHEIGHT@LEFT,TOP into BASH_REMATCH[1..4]; fails on anything else.
desktop_split_monitor() {
  [[ $1 =~ ^([0-9]+)x([0-9]+)@(-?[0-9]+),(-?[0-9]+)$ ]]
}

# The monitors as "L,T,R,B[*] ..." sorted, the primary (at 0,0) starred: the form in
# which the e2e helper's "monitors" command reports what Wine sees.
desktop_monitor_list() {
  local monitor w h x y
  for monitor in "$@"; do
    desktop_split_monitor "$monitor"
    w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    echo "$x,$y,$((x + w)),$((y + h))$([ "$x,$y" = 0,0 ] && echo '*')"
  done | sort | paste -sd ' ' -
}

# The helper's "ok L,T,R,B ..." answer in the order of desktop_monitor_list.
desktop_sorted_monitors() {
  tr ' ' '\n' <<< "${1#ok}" | grep . | sort | paste -sd ' ' -
}

# Waits until a new Wine process sees the monitors: desktop_await_wine_monitors
# HELPER_EXE TRIES MONITOR... Leaves what it saw last in DESKTOP_WINE_MONITORS.
# A wineserver that started before the outputs were probed can see fewer.
desktop_await_wine_monitors() {
  local helper=$1 tries=$2 want _
  shift 2
  want=$(desktop_monitor_list "$@")
  for _ in $(seq "$tries"); do
    DESKTOP_WINE_MONITORS=$(desktop_sorted_monitors "$(wine "$helper" monitors < /dev/null | tr -d '\r')")
    [ "$DESKTOP_WINE_MONITORS" = "$want" ] && return 0
    xrandr > /dev/null   # probe the outputs once more
    sleep 0.5
  done
  return 1
}

# Waits up to 5 s for a process to end by itself.
desktop_await_exit() {
  local tries
  for tries in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
}

# Ends Wine and the X server started here; safe to call more than once.
desktop_stop() {
  desktop_wine_restart
  if [ -n "$DESKTOP_XORG_PID" ]; then
    kill "$DESKTOP_XORG_PID" 2>/dev/null || true
    desktop_await_exit "$DESKTOP_XORG_PID"
    kill -9 "$DESKTOP_XORG_PID" 2>/dev/null || true
    wait "$DESKTOP_XORG_PID" 2>/dev/null || true
    DESKTOP_XORG_PID=
  fi
}

# Waits up to 5 s until a native program sleeps in poll(), its event wait; a
# program that selects its events before its first wait is then listening.
desktop_await_sleeping() {
  local tries call
  for tries in $(seq 500); do
    read -r call _ < "/proc/$1/syscall" 2>/dev/null || return 1
    # poll or ppoll (x86-64 numbers), and the task really asleep
    if { [ "$call" = 7 ] || [ "$call" = 271 ]; } && grep -q '^State:.*S (sleeping)' "/proc/$1/status"; then
      return 0
    fi
    sleep 0.01
  done
  return 1
}
