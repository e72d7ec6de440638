#!/usr/bin/env bash
# The Windows host's release file (scripts/release.sh runs it, SOURCE_DATE_EPOCH and
# RELEASE_* set): dist/trevasso-VERSION-windows.zip with the 32-bit program, trevasso-map.exe,
# README.txt and LICENSE, with fixed dates, order and permissions, and no PE time stamp.
set -euo pipefail
cd "$(dirname "$0")/../.."

echo "== Windows, 32-bit"
build=build/release-win32
rm -rf "$build"
cmake --preset win32 -B "$build" -DCMAKE_CXX_FLAGS="$RELEASE_PREFIX_MAP" \
      -DCMAKE_EXE_LINKER_FLAGS="-Wl,--no-insert-timestamp" >/dev/null
cmake --build "$build" -j "$RELEASE_JOBS" >/dev/null
version=$(cat "$build/version.txt")
zip=dist/trevasso-$version-windows.zip
# Fixed dates, order and permissions; text files with Windows line ends.
python3 - "$zip" "$SOURCE_DATE_EPOCH" \
    "trevasso.exe=$build/trevasso.exe" "trevasso-map.exe=$build/trevasso-map.exe" \
    "README.txt=docs/README.txt" "LICENSE=LICENSE" <<'PY'
import sys, time, zipfile
path, epoch, entries = sys.argv[1], int(sys.argv[2]), sorted(a.split("=", 1) for a in sys.argv[3:])
# A zip date is a local calendar date from 1980 on, even seconds only.
stamp = time.gmtime(max(epoch, 315532800))[:6]
with zipfile.ZipFile(path, "w") as archive:
    for name, source in entries:
        data = open(source, "rb").read()
        if name in ("README.txt", "LICENSE"):
            data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0
        info.external_attr = 0
        archive.writestr(info, data, compresslevel=9)
PY
