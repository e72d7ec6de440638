#!/usr/bin/env bash
# Shows the X11 program's main job on a virtual desktop (Xorg with the dummy driver) whose
# two monitors meet only at a corner: pushed right along the bottom row, the pointer is
# stuck at 1919,1079 without Trevasso and carried across with it (e2e/x11/demo.py). Needs
# root (for Xorg); builds the program and the helper that pushes the pointer, and installs
# what is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/hosts.sh

read -r -a groups <<< "$(hosts_groups x11)"
scripts/install-deps.sh "${groups[@]}"
hosts_build_e2e x11
ls -l build/x11/trevasso
exec python3 -B -m e2e.x11.demo
