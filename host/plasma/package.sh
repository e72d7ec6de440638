#!/usr/bin/env bash
# Inside a plasma root (host/plasma/release.sh runs it): builds the host and packs
# trevasso-kwin_VERSION_ARCH.deb (ARCH: dpkg's, the root's) and trevasso-VERSION.kwinscript into BUILD, every date
# SOURCE_DATE_EPOCH, owners root, files in name order.
#   package.sh TOP BUILD PREFIX_MAP JOBS
set -euo pipefail
top=$1 build=$2 prefix_map=$3 jobs=$4
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^project(Trevasso VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")

cmake -S "$top/host/plasma" -B "$build/cmake" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$prefix_map"
cmake --build "$build/cmake" -j "$jobs"
stage=$build/stage
DESTDIR=$stage cmake --install "$build/cmake"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/libexec/trevasso-kwin-helper"
doc=$stage/usr/share/doc/trevasso-kwin
mkdir -p "$doc"
cp "$top/packaging/copyright" "$doc/copyright"
gzip -9n < "$top/packaging/changelog" > "$doc/changelog.gz"

# The dependencies dpkg-shlibdeps finds for the helper, and KWin 6 with its libei plugin.
mkdir -p "$build/deb/debian" "$stage/DEBIAN"
printf 'Source: trevasso\n\nPackage: trevasso-kwin\nArchitecture: any\n' > "$build/deb/debian/control"
shlibs=$(cd "$build/deb" && dpkg-shlibdeps -O "$stage/usr/libexec/trevasso-kwin-helper" | sed -n 's/^shlibs:Depends=//p')
size=$(du -k -s --apparent-size "$stage/usr" | cut -f1)
cat > "$stage/DEBIAN/control" << CONTROL
Package: trevasso-kwin
Version: $version
Architecture: $arch
Maintainer: The Trevasso authors <trevasso@users.noreply.github.com>
Installed-Size: $size
Depends: $shlibs, kwin-wayland (>= 4:6.3), kwin-common (>= 4:6.3)
Section: kde
Priority: optional
Homepage: https://github.com/trevasso/trevasso
Description: carries the mouse pointer across the edges between monitors (KWin)
 Trevasso for KDE Plasma 6 on Wayland: where the pointer reaches the outermost
 row or column of a monitor with another monitor just beyond, it is carried
 onto that neighbour, also at monitors that touch only at a corner and at a
 slow push, where KWin by itself keeps it. A KWin script (enable it in System
 Settings, KWin Scripts) runs the rules; a small helper, started by D-Bus,
 places the pointer through KWin's libei socket.
CONTROL
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$stage" "$build/trevasso-kwin_${version}_${arch}.deb"

# The .kwinscript: a zip of the package folder as kpackagetool6 takes it.
python3 - "$build/cmake/trevasso" "$build/trevasso-$version.kwinscript" << 'PY'
import os
import sys
import time
import zipfile
folder, out = sys.argv[1:]
stamp = time.gmtime(int(os.environ['SOURCE_DATE_EPOCH']))[:6]
names = sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as archive:
    for name in names:
        info = zipfile.ZipInfo(name, stamp)
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(folder, name), 'rb') as f:
            archive.writestr(info, f.read())
PY
