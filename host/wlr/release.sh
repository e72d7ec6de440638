#!/usr/bin/env bash
# The wlroots host's release file (scripts/release.sh runs it, SOURCE_DATE_EPOCH and RELEASE_*
# set): dist/trevasso-wlr_VERSION_ARCH.deb, made by CPack from the wlr preset (the
# architecture is dpkg's).
set -euo pipefail
cd "$(dirname "$0")/../.."

echo "== Linux, wlroots compositors: trevasso-wlr and its Debian package"
build=build/release-wlr
rm -rf "$build"
cmake --preset wlr -B "$build" -DCMAKE_CXX_FLAGS="$RELEASE_PREFIX_MAP" \
  -DCMAKE_C_FLAGS="$RELEASE_PREFIX_MAP" >/dev/null
cmake --build "$build" -j "$RELEASE_JOBS" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
cp "$build/trevasso-wlr_$(cat "$build/version.txt")_$(dpkg --print-architecture).deb" dist/
