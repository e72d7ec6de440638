#!/usr/bin/env bash
# Builds the harness's hands inside a plasma root, into build/plasma-ROOT/e2e (the host itself
# comes from its release files: e2e/plasma/installed.sh).
#   e2e/plasma/build.sh ROOT   (trixie-plasma: KWin 6.3; forky-plasma: KWin 6.7)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
root=$1
build=$top/build/plasma-$root
mkdir -p "$build"
bash "$top/scripts/root.sh" run "$root" --bind "$top" "$top" -- sh -c "
  cmake -S '$top/e2e/plasma' -B '$build/e2e' -DCMAKE_BUILD_TYPE=Release &&
  cmake --build '$build/e2e' -j 2" > "$build/build.log" 2>&1 || { tail -n 20 "$build/build.log"; exit 1; }
