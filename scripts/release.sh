#!/usr/bin/env bash
# Builds the release from a clean tree into dist/: the Windows zip, the Linux
# .deb once the X11 program is in the tree, the GNOME Shell extension's two zips and
# its .deb, and SHA256SUMS. Two runs on the same
# commit give byte-identical files, wherever the tree lies and whenever they run:
# build paths are mapped out, the PE time stamp is left out, and every date in an
# archive is the commit's time (SOURCE_DATE_EPOCH).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ -n "$(git status --porcelain)" ]; then
  echo "release: the tree has uncommitted changes; a release is built from a commit" >&2
  git status --short >&2
  exit 1
fi

version=$(sed -n 's/^project(Trevasso VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
prefix_map="-ffile-prefix-map=$root/="

groups=(windows release gnome-build package)
[ -d host/x11 ] && groups+=(x11 package)
scripts/install-deps.sh "${groups[@]}"

rm -rf dist
mkdir -p dist

echo "== Windows, 32-bit"
build=build/release-win32
rm -rf "$build"
cmake --preset win32 -B "$build" -DCMAKE_CXX_FLAGS="$prefix_map" \
      -DCMAKE_EXE_LINKER_FLAGS="-Wl,--no-insert-timestamp" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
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

if [ -d host/x11 ]; then
  echo "== Linux, X11 program and its Debian package"
  build=build/release-x11
  rm -rf "$build"
  cmake --preset x11 -B "$build" -DCMAKE_CXX_FLAGS="$prefix_map" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  (cd "$build" && cpack -G DEB >/dev/null)
  cp "$build"/*.deb dist/
else
  echo "== Linux: no X11 program in this tree (host/x11), so no .deb"
fi

echo "== GNOME Shell extension: its zips (43/44, 45+) and its Debian package"
build=build/release-gnome
rm -rf "$build"
cmake --preset gnome -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
cp "$build"/trevasso-*-gnome*.shell-extension.zip "$build"/gnome-shell-extension-trevasso_*_all.deb dist/

(cd dist && shopt -s nullglob && sha256sum -- *.zip *.deb > SHA256SUMS)
echo "== dist/"
cat dist/SHA256SUMS
