#!/usr/bin/env bash
# The end-to-end soak (see e2e/e2e.py --soak): on every host, one program instance while the
# driver makes random moves across the seams of random layouts, rearranging the monitors every
# 30 s, and checks every landing against the rules (build/native/landing_oracle, built from
# logic/). It builds all it soaks; a host that is not built fails the soak.
#
# Usage: e2e/soak.sh MINUTES [OPTION...]   (--words corners, --seed N, --host NAME: see e2e/e2e.py)
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:?usage: e2e/soak.sh MINUTES [OPTION...]}
shift
scripts/install-deps.sh core windows desktop x11 x11-test gnome-build gnome-run gnome-test
cmake --preset native > /dev/null
cmake --build --preset native -j "$(nproc)" --target landing_oracle > /dev/null
cmake --preset win64 > /dev/null
cmake --build --preset win64 -j "$(nproc)" > /dev/null
cmake --preset x11 > /dev/null
cmake --build --preset x11 -j "$(nproc)" --target trevasso e2e_x11_helper > /dev/null
cmake --preset gnome > /dev/null
cmake --build --preset gnome -j "$(nproc)" > /dev/null
echo "== End-to-end soak, $minutes min a host: random moves across the seams of random layouts"
exec python3 e2e/e2e.py --soak "$minutes" "$@"
