#!/usr/bin/env bash
# The GNOME host's checks in the test command: builds the extension (preset gnome), runs its
# tests under gjs (ctest --preset gnome) and checks its rules against the native ones
# (tests/check_wasm.sh, TAP).
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset gnome > /dev/null
cmake --build --preset gnome -j "$(nproc)"
ctest --preset gnome
bash tests/check_wasm.sh
