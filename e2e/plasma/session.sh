#!/usr/bin/env bash
# A headless KWin session inside a plasma root (scripts/root.sh run ROOT -- e2e/plasma/session.sh
# ...): a home of its own under WORK, a session bus, kwin_wayland with virtual outputs of
# 1920x1080, KWin's two barriers as asked; then CMD runs in the session (WAYLAND_DISPLAY, the
# bus and HOME set) and the session ends with it. KWin's log: WORK/kwin.log.
#
#   session.sh WORK [--outputs N] [--barriers on|off] [--enable] [--set KEY=VALUE]... -- CMD [ARG...]
#
# --enable turns Trevasso's script on in kwinrc's [Plugins], as System Settings' KWin Scripts
# page does, before KWin starts (the package's files are installed by the caller:
# e2e/plasma/installed.sh). Without it, KWin runs alone. --set writes one of its settings into
# kwinrc's [Script-trevasso], as its configure dialog does.
set -euo pipefail

work=$1
shift
outputs=2 barriers=off enable='' settings=()
while [ $# -gt 0 ]; do
  case $1 in
    --outputs) outputs=$2; shift 2 ;;
    --barriers) barriers=$2; shift 2 ;;
    --enable) enable=1; shift ;;
    --set) settings+=(--set "$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "session.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "${TREVASSO_IN_SESSION:-}" ]; then
  # A fresh home; XDG_DATA_HOME set, as the bus would take root's home from the password file.
  rm -rf "${work:?}/home" "$work/run"
  mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/run"
  chmod 700 "$work/run"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/.config
  export XDG_DATA_HOME=$work/home/.local/share
  TREVASSO_IN_SESSION=1 exec dbus-run-session -- "$0" "$work" --outputs "$outputs" --barriers "$barriers" \
    ${enable:+--enable} ${settings[@]+"${settings[@]}"} -- "$@"
fi

if [ "$barriers" = on ]; then
  printf '[EdgeBarrier]\nEdgeBarrier=100\nCornerBarrier=true\n' > "$XDG_CONFIG_HOME/kwinrc"
else
  printf '[EdgeBarrier]\nEdgeBarrier=0\nCornerBarrier=false\n' > "$XDG_CONFIG_HOME/kwinrc"
fi
[ -z "$enable" ] || printf '[Plugins]\ntrevassoEnabled=true\n' >> "$XDG_CONFIG_HOME/kwinrc"
if [ ${#settings[@]} -gt 0 ]; then
  echo '[Script-trevasso]' >> "$XDG_CONFIG_HOME/kwinrc"
  for ((i = 1; i < ${#settings[@]}; i += 2)); do echo "${settings[i]}" >> "$XDG_CONFIG_HOME/kwinrc"; done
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
