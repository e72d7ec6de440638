#!/usr/bin/env bash
# Builds the wlr host's end-to-end hands on this machine into build/wlr-e2e (they run in the
# roots too: libwayland keeps its ABI). The program itself comes from its release files.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$top/build/wlr-e2e
mkdir -p "$build"
{ cmake -S "$top/e2e/wlr" -B "$build" -DCMAKE_BUILD_TYPE=Release && cmake --build "$build" -j 4; } \
    > "$build/build.log" 2>&1 || { tail -n 30 "$build/build.log"; exit 1; }
