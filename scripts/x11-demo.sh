#!/usr/bin/env bash
# Shows the X11 program's main job on a virtual desktop (Xorg with the dummy driver)
# whose two monitors meet only at a corner: pushed right along the bottom row, the
# pointer is stuck at 1919,1079 without Trevasso and carried across with it
# (e2e/x11/demo.py). Needs root (for Xorg); builds the program and the helper that
# pushes the pointer, and installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh x11 x11-test
cmake --preset x11 > /dev/null
cmake --build --preset x11 -j "$(nproc)" --target trevasso e2e_x11_helper > /dev/null
exec python3 e2e/x11/demo.py
