#!/usr/bin/env bash
# A headless KWin session inside a plasma root (scripts/root.sh run ROOT -- e2e/plasma/session.sh
# ...): a home of its own under WORK, a session bus, kwin_wayland with virtual outputs of
# 1920x1080, KWin's two barriers as asked; then CMD runs in the session (WAYLAND_DISPLAY, the
# bus and HOME set) and the session ends with it. KWin's log: WORK/kwin.log.
#
#   session.sh WORK [--outputs N] [--barriers on|off] [--host PACKAGE_DIR HELPER] -- CMD [ARG...]
#
# --host installs Trevasso as a user does before KWin starts: the KWin script package with
# kpackagetool6, enabled in kwinrc's [Plugins], and the helper's D-Bus service in the user's
# services folder (the .deb puts the same files under /usr). Without it, KWin runs alone.
set -euo pipefail

work=$1
shift
outputs=2 barriers=off package= helper=
while [ $# -gt 0 ]; do
  case $1 in
    --outputs) outputs=$2; shift 2 ;;
    --barriers) barriers=$2; shift 2 ;;
    --host) package=$2 helper=$3; shift 3 ;;
    --) shift; break ;;
    *) echo "session.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "${TREVASSO_IN_SESSION:-}" ]; then
  # A fresh home; the bus reads its service folders when it starts, and takes the data folder
  # from XDG_DATA_HOME (it would take root's home from the password file otherwise).
  rm -rf "$work/home" "$work/run"
  mkdir -p "$work/home/.config" "$work/home/.local/share/dbus-1/services" "$work/run"
  chmod 700 "$work/run"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
  export XDG_DATA_HOME=$work/home/.local/share
  if [ -n "$helper" ]; then
    printf '[D-BUS Service]\nName=io.github.trevasso.KWinHelper\nExec=%s\n' "$helper" \
      > "$XDG_DATA_HOME/dbus-1/services/io.github.trevasso.KWinHelper.service"
  fi
  TREVASSO_IN_SESSION=1 exec dbus-run-session -- "$0" "$work" --outputs "$outputs" --barriers "$barriers" \
    ${package:+--host "$package" "$helper"} -- "$@"
fi

if [ "$barriers" = on ]; then
  printf '[EdgeBarrier]\nEdgeBarrier=100\nCornerBarrier=true\n' > "$XDG_CONFIG_HOME/kwinrc"
else
  printf '[EdgeBarrier]\nEdgeBarrier=0\nCornerBarrier=false\n' > "$XDG_CONFIG_HOME/kwinrc"
fi
if [ -n "$package" ]; then
  kpackagetool6 --type KWin/Script --install "$package" > "$work/kpackagetool6.log" 2>&1
  printf '[Plugins]\ntrevassoEnabled=true\n' >> "$XDG_CONFIG_HOME/kwinrc"
fi

export KWIN_COMPOSE=Q QT_LOGGING_RULES='js.debug=true'
kwin_wayland --virtual --width 1920 --height 1080 --output-count "$outputs" --no-lockscreen \
  --no-global-shortcuts --socket trevasso-kwin > "$work/kwin.log" 2>&1 &
kwin=$!
trap 'kill "$kwin" 2> /dev/null || true; wait "$kwin" 2> /dev/null || true' EXIT
# A fuse, not a pace: KWin takes its name on the bus when it is up (well under a second here).
gdbus wait --session --timeout 30 org.kde.KWin
export WAYLAND_DISPLAY=trevasso-kwin KWIN_PID=$kwin
"$@"
