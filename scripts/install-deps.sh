#!/usr/bin/env bash
# Installs the Debian packages a job needs, only those missing.
# Usage: install-deps.sh GROUP...   (core, style, fuzz, windows, desktop, bench, x11, x11-test, package, release, chromium)
set -euo pipefail

packages_for() {
  case "$1" in
    core)    echo cmake make g++ googletest libgtest-dev ;;
    style)   echo git clang-format shellcheck flake8 ;;
    fuzz)    echo clang libclang-rt-14-dev ;;
    windows) echo cmake make g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 icoutils ;;
    desktop) echo wine wine64 xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils xdotool procps python3 libx11-6 ;;
    bench)   echo libbenchmark-dev valgrind python3 ;;
    x11)     echo cmake make g++ libx11-dev libxrandr-dev libxi-dev ;;
    x11-test) echo libxtst-dev libxres-dev xdotool xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils procps python3 ;;
    package) echo dpkg-dev lintian file desktop-file-utils groff-base ;;
    release) echo git python3 coreutils ;;
    chromium) echo chromium ;;
    *) echo "unknown package group: $1" >&2; exit 2 ;;
  esac
}

missing=()
for group in "$@"; do
  for pkg in $(packages_for "$group"); do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
fi
