# shellcheck shell=bash
# Sourced by the plasma demo and benchmark: Trevasso installed in a plasma root from its release
# files, as the .deb installs it, without changing the root: dist/'s trevasso-kwin .deb is
# unpacked into build/plasma-deb and its files are bound to their places when a session runs
# (scripts/root.sh run ROOT "${PLASMA_INSTALLED[@]}" ...); the script is then enabled as System
# Settings enables it (session.sh --enable). TOP: the tree's top.

plasma_install() {   # makes dist/'s .deb from the tree as it stands, unpacks it, sets PLASMA_INSTALLED
  # What scripts/release.sh --work-tree plasma does for a listed host.
  (
    export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$TOP" log -1 --format=%ct)} TZ=UTC LC_ALL=C
    export RELEASE_JOBS=2 RELEASE_PREFIX_MAP="-ffile-prefix-map=$TOP/="
    mkdir -p "$TOP/dist"
    bash "$TOP/host/plasma/release.sh"
  ) >&2
  local deb unpacked=$TOP/build/plasma-deb
  deb=$(ls "$TOP"/dist/trevasso-kwin_*_"$(dpkg --print-architecture)".deb)
  rm -rf "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  PLASMA_INSTALLED=()
  local file
  while IFS= read -r file; do
    PLASMA_INSTALLED+=(--ro-bind "$unpacked$file" "$file")
  done < <(cd "$unpacked" && find . -type f -printf '/%P\n' | grep -v '^/usr/share/doc/')
}
