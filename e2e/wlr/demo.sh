#!/usr/bin/env bash
# Shows what the wlr host is for, on this machine's sway 1.7 headless (Debian 12's sway; no
# root needed): the same slow pushes at a corner-only seam and at a seam's corner with sway alone
# and with trevasso-wlr installed from the release's .deb (dpkg-deb -x into a temporary folder).
#   e2e/wlr/demo.sh [VARIANT]   (wlr-sway17 by default; wlr-sway112, wlr-labwc, wlr-wayfire in
#                                their roots)
# Makes the release's .deb in dist/ from the work tree first, as the rows do.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
(cd "$top" && source scripts/hosts.sh && hosts_build_e2e wlr)
version=$(sed -n 's/^project(Trevasso VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
deb=$(ls "$top"/dist/trevasso-wlr_"$version"_*.deb)
work=$(mktemp -d "$top/build/demo-wlr.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/deb"
python3 -B "$top/e2e/wlr/demo.py" "$work/deb/usr/bin/trevasso-wlr" "$@"
