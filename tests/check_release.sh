#!/usr/bin/env bash
# The release is reproducible: scripts/release.sh run in two clones of HEAD, in
# different folders and one after the other, gives byte-identical files. Also
# checks that a tree with changes is refused, and that the version set in project()
# alone reaches everything that shows it: one clone is released again with its
# version raised to 1.0.0.1. Each release's files are checked by their hosts'
# tests/NAME/check_release.sh (what they hold, and that they say their version).
# Prints TAP lines and "release: N passed, M failed"; fails when one fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2

# shellcheck source=tests/tap.sh
source tests/tap.sh
# shellcheck source=scripts/hosts.sh
source scripts/hosts.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one=$work/one
two=$work/elsewhere/two
git clone -q --local "$root" "$one"
git clone -q --local "$root" "$two"

release() { (cd "$1" && bash scripts/release.sh) > "$1.log" 2>&1 || { touch "$1.failed"; return 1; }; }
same_files() { [ -n "$(ls "$1")" ] && diff <(ls "$1") <(ls "$2"); }
sums_match() { (cd "$1/dist" && sha256sum --check --strict SHA256SUMS); }
zip_names() { python3 -c 'import sys, zipfile; print(" ".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$1" 2>/dev/null; }
zip_member() { python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "$1" "$2"; }
refused_with_changes() { echo "changed" >> "$1/README.md"; ! (cd "$1" && bash scripts/release.sh); }

# The hosts' checks of the release in DIST, of VERSION (each host's release_checks); then
# its files are exactly theirs (each host's release_files).
check_hosts_files() {   # check_hosts_files DIST VERSION
  local host
  : > "$work/files"
  for host in "${HOSTS[@]}"; do
    # shellcheck source=/dev/null
    source "tests/$host/check_release.sh"
    release_files "$2" >> "$work/files"
    release_checks "$1" "$2" "$work"
  done
  echo SHA256SUMS >> "$work/files"
  check "dist/ holds the files of version $2 and no others" \
    diff <(cd "$1" && LC_ALL=C ls) <(LC_ALL=C sort "$work/files")
}

check "release builds in $one" release "$one"
check "release builds again in $two" release "$two"
for clone in "$one" "$two"; do   # the end of a failed build's log, as TAP comments
  [ -f "$clone.failed" ] && tail -n 20 "$clone.log" | sed 's/^/# /'
done
check "both write the same files to dist/" same_files "$one/dist" "$two/dist"
check "SHA256SUMS are identical" cmp "$one/dist/SHA256SUMS" "$two/dist/SHA256SUMS"
check "every file matches SHA256SUMS" sums_match "$two"
version=$(sed -n 's/^project(Trevasso VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
check_hosts_files "$one/dist" "$version"
check "a tree with uncommitted changes is refused" refused_with_changes "$one"

# The version raised in project() alone, committed (a release is built from a commit).
raised=1.0.0.1
raise_version() {
  (cd "$1" && sed -i "s/^project(Trevasso VERSION [0-9.]*/project(Trevasso VERSION $raised/" CMakeLists.txt &&
    git diff --quiet HEAD -- . ':!CMakeLists.txt' && ! git diff --quiet HEAD -- CMakeLists.txt &&
    git -c user.name=check -c user.email=check@localhost commit -q -a -m "Version $raised")
}
check "the second clone's version raised to $raised in project() alone" raise_version "$two"
check "release builds the raised version" release "$two"
[ -f "$two.failed" ] && tail -n 20 "$two.log" | sed 's/^/# /'
check_hosts_files "$two/dist" "$raised"

tap_summary release
