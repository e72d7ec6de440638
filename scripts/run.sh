#!/usr/bin/env bash
# Builds Trevasso and shows its main job.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows x11 x11-test gnome-build gnome-run gnome-test
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
cmake --preset x11 >/dev/null
cmake --build --preset x11 -j "$(nproc)"
cmake --preset gnome >/dev/null
cmake --build --preset gnome -j "$(nproc)"
ls -l build/win32/trevasso.exe build/win64/trevasso.exe build/x11/trevasso \
  build/gnome/*.shell-extension.zip

# The main job on a virtual two-monitor desktop (Xorg and Wine, as the end-to-end tests run
# it): the monitor layout, and the cursor before and after it crosses the seam.
bash e2e/e2e.sh --show "road of one event"

# The X11 program on a native virtual desktop whose monitors touch only at a corner:
# the pointer stuck at 1919,1079 without Trevasso, then carried across with it.
bash scripts/x11-demo.sh

# The GNOME Shell extension in a headless GNOME Shell on Wayland: the same push stuck
# without it, carried across with it.
bash scripts/gnome-demo.sh
