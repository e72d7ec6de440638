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
