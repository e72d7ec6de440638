#!/usr/bin/env bash
# The GNOME host's checks in the test command: builds the extension (preset gnome), runs its
# tests under gjs (ctest --preset gnome) and checks its JavaScript rules against the native
# ones (tests/gnome/check_rules.sh, TAP).
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset gnome > /dev/null
cmake --build --preset gnome -j "$(nproc)"
ctest --preset gnome
bash tests/gnome/check_rules.sh
