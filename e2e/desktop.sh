# shellcheck shell=bash
# A virtual multi-monitor Windows desktop on Linux, for bash scripts: Xorg with the dummy
# driver, monitors arranged with xrandr, and a fresh 64-bit Wine prefix on that display.
# The work is done by e2e/desktop.py (the end-to-end driver's own desktop code); these are
# its bash faces. Source it from bash:
#
#   source e2e/desktop.sh
#   desktop_start "$workdir"              # Xorg on a free display; exports DISPLAY
#   trap desktop_stop EXIT                # ends Wine and Xorg, also on failure
#   desktop_arrange 1920x1080@0,0 1280x1024@1920,56
#   desktop_wine_prefix "$workdir/prefix" # exports WINEPREFIX; wineboot -i
#   wine "$(desktop_winpath build/win64/trevasso.exe)" ...
#
# Monitors are written as Windows sees them: WIDTHxHEIGHT@LEFT,TOP in virtual-screen
# pixels, the primary one at 0,0 (see e2e/desktop.py).

DESKTOP_PY="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/desktop.py"
DESKTOP_XORG_PID=
DESKTOP_ORIGIN_X=0
DESKTOP_ORIGIN_Y=0
DESKTOP_WINE_MONITORS=

# Starts Xorg with the dummy driver on a display number it picks itself, with its
# configuration and log in DIR; exports DISPLAY.
desktop_start() {
  local started
  started=$(python3 "$DESKTOP_PY" xorg "$1") || return 1
  DESKTOP_XORG_PID=${started%% *}
  export DISPLAY=${started#* }
}

# Sets the monitors: one WIDTHxHEIGHT@LEFT,TOP argument each, every other output off.
# Sets DESKTOP_ORIGIN_X/Y and returns 0, or 3 when the primary's origin in X moved
# (restart Wine then).
desktop_arrange() {
  local origin rc=0
  origin=$(python3 "$DESKTOP_PY" arrange "$@") || rc=$?
  [ "$rc" = 0 ] || [ "$rc" = 3 ] || return "$rc"
  # shellcheck disable=SC2034  # results for the scripts that source this file
  read -r DESKTOP_ORIGIN_X DESKTOP_ORIGIN_Y <<< "$origin"
  return "$rc"
}

# A fresh Wine prefix in DIR (64-bit only: 32-bit programs cannot run on these
# machines); exports WINEPREFIX and quiet Wine settings.
desktop_wine_prefix() {
  local exports
  exports=$(python3 "$DESKTOP_PY" wine-prefix "$1") || return 1
  eval "$exports"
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

# The monitors as "L,T,R,B[*] ..." sorted, the primary (at 0,0) starred: the form in
# which the e2e helper's "monitors" command reports what Wine sees.
desktop_monitor_list() {
  python3 "$DESKTOP_PY" monitor-list "$@"
}

# Waits until a new Wine process sees the monitors: desktop_await_wine_monitors
# HELPER_EXE TRIES MONITOR... Leaves what it saw last in DESKTOP_WINE_MONITORS.
# A wineserver that started before the outputs were probed can see fewer.
desktop_await_wine_monitors() {
  local rc=0
  # shellcheck disable=SC2034  # a result for the scripts that source this file
  DESKTOP_WINE_MONITORS=$(python3 "$DESKTOP_PY" await-wine-monitors "$@") || rc=$?
  return "$rc"
}

# Ends Wine and the X server started here; safe to call more than once.
desktop_stop() {
  desktop_wine_restart
  if [ -n "$DESKTOP_XORG_PID" ]; then
    kill "$DESKTOP_XORG_PID" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$DESKTOP_XORG_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$DESKTOP_XORG_PID" 2>/dev/null || true
    DESKTOP_XORG_PID=
  fi
}
