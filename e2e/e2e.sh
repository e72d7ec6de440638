#!/usr/bin/env bash
# Runs the end-to-end scenarios of e2e/scenarios.txt (see e2e/e2e.py): installs what is
# missing, builds the Windows host (x86_64, for Wine), the X11 program with its test helper and
# the GNOME Shell extension, and hands over to the Python driver, which runs the scenarios of
# all three in one report.
#
# Usage: e2e/e2e.sh [--show] [TEXT]     (every option of e2e/e2e.py is passed on)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows desktop x11 x11-test gnome-build gnome-run gnome-test
cmake --preset win64 > /dev/null
cmake --build --preset win64 -j "$(nproc)" > /dev/null
cmake --preset x11 > /dev/null
cmake --build --preset x11 -j "$(nproc)" --target trevasso e2e_x11_helper > /dev/null
cmake --preset gnome > /dev/null
cmake --build --preset gnome -j "$(nproc)" > /dev/null
echo "== End-to-end scenarios on a virtual multi-monitor desktop (Xorg dummy driver)"
exec python3 e2e/e2e.py "$@"
