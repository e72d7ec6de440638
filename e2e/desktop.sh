# shellcheck shell=bash
# The shared virtual multi-monitor desktop on Linux, for bash scripts: Xorg with the dummy
# driver, monitors arranged with xrandr. The work is done by e2e/xorg.py (the end-to-end
# driver's own desktop code); these are its bash faces. Source it from bash:
#
#   source e2e/desktop.sh
#   desktop_start "$workdir"              # Xorg on a free display; exports DISPLAY
#   trap desktop_stop EXIT                # ends Xorg, also on failure
#   desktop_arrange 1920x1080@0,0 1280x1024@1920,56
#
# Monitors are written as Windows sees them: WIDTHxHEIGHT@LEFT,TOP in virtual-screen
# pixels, the primary one at 0,0 (see e2e/common.py). Wine on this desktop: e2e/windows/wine.sh.

DESKTOP_TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DESKTOP_XORG_PID=
DESKTOP_ORIGIN_X=0
DESKTOP_ORIGIN_Y=0

# python3 -m on a module of the e2e package, from the top of the tree.
desktop_python() { (cd "$DESKTOP_TOP" && python3 -B -m "$@"); }

# Starts Xorg with the dummy driver on a display number it picks itself, with its
# configuration and log in DIR; exports DISPLAY.
desktop_start() {
  local started
  started=$(desktop_python e2e.xorg xorg "$(realpath -m "$1")") || return 1
  DESKTOP_XORG_PID=${started%% *}
  export DISPLAY=${started#* }
}

# Sets the monitors: one WIDTHxHEIGHT@LEFT,TOP argument each, every other output off.
# Sets DESKTOP_ORIGIN_X/Y and returns 0, or 3 when the primary's origin in X moved
# (restart Wine then).
desktop_arrange() {
  local origin rc=0
  origin=$(desktop_python e2e.xorg arrange "$@") || rc=$?
  [ "$rc" = 0 ] || [ "$rc" = 3 ] || return "$rc"
  # shellcheck disable=SC2034  # results for the scripts that source this file
  read -r DESKTOP_ORIGIN_X DESKTOP_ORIGIN_Y <<< "$origin"
  return "$rc"
}

# Ends the X server started here; safe to call more than once.
desktop_stop() {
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
