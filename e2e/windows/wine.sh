# shellcheck shell=bash
# Wine on the shared Xorg desktop (e2e/desktop.sh), for bash scripts: a fresh 64-bit Wine
# prefix, ending it, and the monitors Wine sees. The work is done by e2e/windows/wine.py;
# these are its bash faces. Source e2e/desktop.sh first:
#
#   source e2e/desktop.sh
#   source e2e/windows/wine.sh
#   desktop_start "$workdir"; desktop_arrange 1920x1080@0,0 1920x1080@1920,0
#   desktop_wine_prefix "$workdir/prefix" # exports WINEPREFIX; wineboot -i
#   wine "$(desktop_winpath build/win64/trevasso.exe)" ...
#   desktop_wine_restart; desktop_stop    # at the end, also on failure

DESKTOP_WINE_MONITORS=

# A fresh Wine prefix in DIR (64-bit only: 32-bit programs cannot run on these
# machines); exports WINEPREFIX and quiet Wine settings.
desktop_wine_prefix() {
  local exports
  exports=$(desktop_python e2e.windows.wine wine-prefix "$(realpath -m "$1")") || return 1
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
  desktop_python e2e.windows.wine monitor-list "$@"
}

# Whether a new Wine process sees the monitors: desktop_check_wine_monitors HELPER_EXE
# MONITOR... Leaves what it saw in DESKTOP_WINE_MONITORS. Start the wineserver after the
# outputs are set: one that started before can see fewer.
desktop_check_wine_monitors() {
  local rc=0 helper
  helper=$(realpath -m "$1")
  shift
  # shellcheck disable=SC2034  # a result for the scripts that source this file
  DESKTOP_WINE_MONITORS=$(desktop_python e2e.windows.wine check-wine-monitors "$helper" "$@") || rc=$?
  return "$rc"
}
