# shellcheck shell=bash
# The GNOME host's part of tests/check_release.sh, sourced there (with tests/tap.sh).

# The files it writes into dist/ for VERSION.
release_files() {
  printf '%s\n' "trevasso-$1-gnome43.shell-extension.zip" "trevasso-$1-gnome45.shell-extension.zip" \
    "gnome-shell-extension-trevasso_$1_all.deb"
}

# release_checks DIST VERSION WORK: what each zip holds, that the zips pass what
# extensions.gnome.org's reviewers check (tests/gnome/check_review.py), and that the zips'
# metadata and the .deb say the version.
release_checks() {
  local files="LICENSE extension.js host.js metadata.json prefs.js rules.js schemas/"
  local schema=schemas/org.gnome.shell.extensions.trevasso.gschema.xml
  check "$2: the GNOME 43/44 zip holds the licence, the extension's files and the compiled schema" \
    test "$(zip_names "$1/trevasso-$2-gnome43.shell-extension.zip")" = \
    "$files schemas/gschemas.compiled $schema settingsPage.js"
  check "$2: the GNOME 45+ zip holds the licence, the extension's files and the schema alone" \
    test "$(zip_names "$1/trevasso-$2-gnome45.shell-extension.zip")" = "$files $schema settingsPage.js"
  check "$2: the GNOME zips pass the review check (tests/gnome/check_review.py)" \
    env PYTHONPATH=. python3 -B tests/gnome/check_review.py "$1"/trevasso-"$2"-gnome*.shell-extension.zip
  check "$2: the GNOME extension's metadata and .deb say $2" extension_says_version "$1" "$2"
}

extension_says_version() {   # extension_says_version DIST VERSION
  local zip
  for zip in "$1/trevasso-$2-gnome43.shell-extension.zip" "$1/trevasso-$2-gnome45.shell-extension.zip"; do
    python3 -c 'import json, sys, zipfile; print(json.loads(zipfile.ZipFile(sys.argv[1]).read("metadata.json"))["version-name"])' \
      "$zip" | grep -q -x -F "$2" || return 1
  done
  test "$(dpkg-deb -f "$1/gnome-shell-extension-trevasso_$2_all.deb" Version)" = "$2"
}
