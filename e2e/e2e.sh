#!/usr/bin/env bash
# Runs the end-to-end scenarios of e2e/scenarios.txt (see e2e/e2e.py): installs what is
# missing, builds the Windows host (x86_64, for Wine) and hands over to the Python driver.
#
# Usage: e2e/e2e.sh [--show] [TEXT]     (every option of e2e/e2e.py is passed on)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows desktop
cmake --preset win64 > /dev/null
cmake --build --preset win64 -j "$(nproc)" > /dev/null
echo "== End-to-end scenarios on a virtual multi-monitor desktop (Xorg dummy driver)"
exec python3 e2e/e2e.py "$@"
