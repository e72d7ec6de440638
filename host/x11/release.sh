#!/usr/bin/env bash
# The X11 host's release file (scripts/release.sh runs it, SOURCE_DATE_EPOCH and RELEASE_*
# set): dist/trevasso_VERSION_amd64.deb, made by CPack from the x11 preset.
set -euo pipefail
cd "$(dirname "$0")/../.."

echo "== Linux, X11 program and its Debian package"
build=build/release-x11
rm -rf "$build"
cmake --preset x11 -B "$build" -DCMAKE_CXX_FLAGS="$RELEASE_PREFIX_MAP" >/dev/null
cmake --build "$build" -j "$RELEASE_JOBS" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
cp "$build/trevasso_$(cat "$build/version.txt")_amd64.deb" dist/
