#!/usr/bin/env bash
# Installs the Debian packages a job needs, only those missing, and the npm packages of the
# JavaScript tools: `eslint` brings node and npm, then the versions tests/lint/package-lock.json
# pins, with `npm ci` into tests/lint/node_modules when they are missing or the lock changed.
# Usage: install-deps.sh GROUP...   (core, style, fuzz, windows, desktop, bench, x11, x11-test, wlr, wlr-run, package, release, chromium,
#                                     gnome-build, gnome-run, gnome-test, review, eslint, roots)
set -euo pipefail

packages_for() {
  case "$1" in
    core)    echo cmake make g++ googletest libgtest-dev python3 ;;
    style)   echo git clang-format shellcheck flake8 ;;
    fuzz)    echo clang libclang-rt-14-dev ;;
    windows) echo cmake make python3 g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 icoutils ;;
    desktop) echo wine wine64 xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils xdotool procps python3 libx11-6 ;;
    bench)   echo libbenchmark-dev valgrind python3 ;;
    x11)     echo cmake make g++ python3 libx11-dev libxrandr-dev libxi-dev libxtst-dev ;;
    x11-test) echo libxtst-dev libxres-dev xdotool xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils procps python3 ;;
    wlr)     echo cmake make g++ python3 pkgconf libwayland-dev wayland-protocols librust-wayland-protocols-dev ;;
    # The README's run command shows the wlroots host on this Debian's own sway, headless.
    wlr-run) echo sway procps ;;
    package) echo dpkg-dev lintian file desktop-file-utils groff-base ;;
    release) echo git python3 coreutils ;;
    chromium) echo chromium ;;
    gnome-build) echo cmake make g++ libglib2.0-bin libglib2.0-dev-bin python3 ;;
    # Without recommends: gnome-shell's would bring a whole desktop (gdm3, gnome-control-center).
    gnome-run) echo gnome-shell gnome-shell-extension-prefs gjs gir1.2-adw-1 dbus-daemon dbus-x11 libglib2.0-bin ;;
    gnome-test) echo at-spi2-core gir1.2-atspi-2.0 dbus-daemon dconf-service dconf-gsettings-backend libglib2.0-bin procps python3 ;;
    review)  echo file python3 ;;
    # Any node with its npm will do (another source's nodejs carries npm and conflicts with Debian's).
    eslint)  command -v npm >/dev/null || echo nodejs npm ;;
    roots)   echo mmdebstrap bubblewrap zstd debian-archive-keyring ;;
    *) echo "unknown package group: $1" >&2; exit 2 ;;
  esac
}

missing=()
lean=()   # installed without their recommends
for group in "$@"; do
  for pkg in $(packages_for "$group"); do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      if [ "$group" = gnome-run ]; then lean+=("$pkg"); else missing+=("$pkg"); fi
    fi
  done
done

if [ ${#missing[@]} -gt 0 ] || [ ${#lean[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]} ${lean[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  [ ${#missing[@]} -eq 0 ] || apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
  [ ${#lean[@]} -eq 0 ] || apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${lean[@]}" >/dev/null
fi

lint=$(cd "$(dirname "$0")/../tests/lint" && pwd)
if [[ " $* " == *" eslint "* ]] && ! cmp -s "$lint/package-lock.json" "$lint/node_modules/.installed-lock.json"; then
  echo "Installing the npm packages of tests/lint (npm ci)"
  (cd "$lint" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$lint/package-lock.json" "$lint/node_modules/.installed-lock.json"
fi
