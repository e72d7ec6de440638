#!/usr/bin/env bash
# Builds Trevasso and shows its main job.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh core
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
# Until the Windows host lands: the road of one event on a simulated two-monitor desktop.
build/native/tests/trevasso_tests --gtest_filter='CursorPoll.RoadOfOneEventThenIdleTick'
