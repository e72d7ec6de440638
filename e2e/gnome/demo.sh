#!/usr/bin/env bash
# Shows the GNOME Shell extension's main job in a headless gnome-shell whose right monitor
# lies one row lower than the primary: pushed right along the top row, the pointer is stuck
# at 1919,0 without the extension and carried across with it (e2e/gnome/demo.py).
# Builds the extension (preset gnome) and installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/hosts.sh

read -r -a groups <<< "$(hosts_groups gnome)"
scripts/install-deps.sh "${groups[@]}"
hosts_build_e2e gnome
ls -l build/gnome/*.shell-extension.zip
exec python3 -B -m e2e.gnome.demo
