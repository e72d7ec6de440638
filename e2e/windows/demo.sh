#!/usr/bin/env bash
# Shows the Windows program's main job on a virtual two-monitor desktop (Xorg and Wine, as
# the end-to-end tests run it): the monitor layout, and the cursor before and after it
# crosses the seam (the end-to-end row "road of one event", step by step). Builds both
# executables and installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/hosts.sh

read -r -a groups <<< "$(hosts_groups windows)"
scripts/install-deps.sh core "${groups[@]}"
for preset in win32 win64; do
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" -j "$(nproc)" > /dev/null
done
ls -l build/win32/trevasso.exe build/win64/trevasso.exe
exec bash e2e/e2e.sh --host windows --show "road of one event"
