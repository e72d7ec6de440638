#!/usr/bin/env bash
# The GNOME host's release files (scripts/release.sh runs it, SOURCE_DATE_EPOCH and
# RELEASE_* set): the extension's two zips (43/44, 45+) and its Debian package, made by
# CPack from the gnome preset.
set -euo pipefail
cd "$(dirname "$0")/../.."

echo "== GNOME Shell extension: its zips (43/44, 45+) and its Debian package"
build=build/release-gnome
rm -rf "$build"
cmake --preset gnome -B "$build" >/dev/null
cmake --build "$build" -j "$RELEASE_JOBS" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
cp "$build"/trevasso-*-gnome*.shell-extension.zip "$build"/gnome-shell-extension-trevasso_*_all.deb dist/
