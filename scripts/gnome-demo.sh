#!/usr/bin/env bash
# Shows the GNOME Shell extension's main job in a headless gnome-shell whose right monitor
# lies one row lower than the primary: pushed right along the top row, the pointer is stuck
# at 1919,0 without the extension and carried across with it (e2e/gnome/demo.py).
# Builds the extension (preset gnome) and installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh gnome-build gnome-run gnome-test
cmake --preset gnome > /dev/null
cmake --build --preset gnome -j "$(nproc)" > /dev/null
exec python3 e2e/gnome/demo.py
