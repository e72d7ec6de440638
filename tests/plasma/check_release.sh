# shellcheck shell=bash
# The plasma host's part of tests/check_release.sh, sourced there (with tests/tap.sh).

# The files it writes into dist/ for VERSION.
release_files() {
  printf '%s\n' "trevasso-kwin_$1_$(dpkg --print-architecture).deb" "trevasso-$1.kwinscript"
}

# release_checks DIST VERSION WORK: what the .deb installs and what it depends on, what the
# .kwinscript holds, and that both say the version.
release_checks() {
  local arch deb script=$1/trevasso-$2.kwinscript
  arch=$(dpkg --print-architecture)
  deb=$1/trevasso-kwin_$2_$arch.deb
  check "$2: the trevasso-kwin .deb installs the script package, the helper and its D-Bus service" \
    test "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | tr '\n' ' ')" = \
    "./usr/libexec/trevasso-kwin-helper ./usr/share/dbus-1/services/io.github.trevasso.KWinHelper.service \
./usr/share/doc/trevasso-kwin/changelog.gz ./usr/share/doc/trevasso-kwin/copyright \
./usr/share/kwin/scripts/trevasso/contents/code/main.js ./usr/share/kwin/scripts/trevasso/contents/config/main.xml \
./usr/share/kwin/scripts/trevasso/contents/ui/config.ui ./usr/share/kwin/scripts/trevasso/metadata.json "
  check "$2: the .deb depends on libei, sd-bus, the runtimes and KWin 6 with its plugins" \
    bash -c "dpkg-deb -f '$deb' Depends | grep -q -E '^libc6 .*libei1 .*libsystemd0 .*kwin-wayland \(>= 4:6\.3\), kwin-common'"
  check "$2: the .kwinscript holds the script package as kpackagetool6 takes it" \
    test "$(zip_names "$script")" = "contents/code/main.js contents/config/main.xml contents/ui/config.ui metadata.json"
  check "$2: the .deb's architecture is dpkg's ($arch)" test "$(dpkg-deb -f "$deb" Architecture)" = "$arch"
  check "$2: the .deb and the script's metadata say $2" plasma_says_version "$deb" "$script" "$2"
}

plasma_says_version() {   # plasma_says_version DEB KWINSCRIPT VERSION
  test "$(dpkg-deb -f "$1" Version)" = "$3" &&
    python3 -c 'import json, sys, zipfile; print(json.loads(zipfile.ZipFile(sys.argv[1]).read("metadata.json"))["KPlugin"]["Version"])' \
      "$2" | grep -q -x -F "$3"
}
