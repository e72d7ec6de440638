#!/usr/bin/env bash
# The plasma host's release files (scripts/release.sh runs it, SOURCE_DATE_EPOCH and RELEASE_*
# set), built in the Debian 13 root whose KWin (6.3) and libei they are for
# (e2e/plasma/roots.txt): the Debian package trevasso-kwin (the script package under
# /usr/share/kwin/scripts, the helper in /usr/libexec, its D-Bus service, the changelog and
# copyright) and the script package alone as a .kwinscript, for System Settings' "Install from
# File..." (it needs the helper from the .deb). Both byte for byte the same from run to run.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$PWD
root=${TREVASSO_PLASMA_RELEASE_ROOT:-trixie-plasma}

echo "== KDE Plasma: the KWin script and its helper, a Debian package and a .kwinscript"
build=$top/build/release-plasma
rm -rf "$build"
mkdir -p "$build"
bash scripts/root.sh run "$root" --bind "$top" "$top" -- env SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
  bash "$top/host/plasma/package.sh" "$top" "$build" "${RELEASE_PREFIX_MAP:-}" "${RELEASE_JOBS:-2}" \
  > "$build/package.log" 2>&1 || { tail -n 20 "$build/package.log"; exit 1; }
cp "$build"/trevasso-kwin_*.deb "$build"/trevasso-*.kwinscript dist/
