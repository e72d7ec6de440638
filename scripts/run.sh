#!/usr/bin/env bash
# Builds Trevasso and shows its main job.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
ls -l build/win32/trevasso.exe build/win64/trevasso.exe

# The main job on a virtual two-monitor desktop (Xorg and Wine, as the end-to-end tests run
# it): the monitor layout, and the cursor before and after it crosses the seam.
bash e2e/e2e.sh --show "road of one event"
