# shellcheck shell=bash
# The wlroots host's part of tests/check_release.sh, sourced there (with tests/tap.sh).

# The files it writes into dist/ for VERSION.
release_files() { echo "trevasso-wlr_$1_$(dpkg --print-architecture).deb"; }

# release_checks DIST VERSION WORK: the .deb, its program's --version and its manual page
# say the version. WORK is a scratch folder.
release_checks() {
  check "$2: the trevasso-wlr .deb, its --version and its manual page say $2" \
    wlr_deb_says_version "$1/trevasso-wlr_$2_$(dpkg --print-architecture).deb" "$2" "$3/wlr-deb"
}

wlr_deb_says_version() {   # wlr_deb_says_version DEB VERSION FOLDER
  rm -rf "$3"
  dpkg-deb -x "$1" "$3" || return 1
  test "$(dpkg-deb -f "$1" Version)" = "$2" &&
    test "$("$3/usr/bin/trevasso-wlr" --version)" = "trevasso-wlr $2" &&
    zcat "$3/usr/share/man/man1/trevasso-wlr.1.gz" | head -n 1 | grep -q -F " \"Trevasso $2\" "
}
