#!/usr/bin/env bash
# Builds the release from a clean tree into dist/: each host's files (host/NAME/release.sh
# for every host of host/hosts.txt: its zips and packages) and SHA256SUMS, named with the version project() in
# CMakeLists.txt gives (CMake writes it into the build folder's version.txt). Two runs on the
# same commit give byte-identical files, wherever the tree lies and whenever they run: build
# paths are mapped out (RELEASE_PREFIX_MAP, for the hosts' compilers), and every date in an
# archive is the commit's time (SOURCE_DATE_EPOCH).
#
# Usage: scripts/release.sh                        the release, from a clean tree
#        scripts/release.sh --work-tree HOST...    only these hosts' files, built the same way from
#   the tree as it stands, committed or not: for the end-to-end tests, which install them as
#   users do (host/hosts.txt, `e2e release: yes`). They replace those hosts' files in dist/; a
#   SHA256SUMS there that no longer matches dist/ is removed, as dist/ then holds no release.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/hosts.sh

work_tree=
if [ "${1:-}" = --work-tree ]; then
  shift
  [ $# -gt 0 ] || { echo "usage: scripts/release.sh [--work-tree HOST...]" >&2; exit 2; }
  work_tree=1
  for host in "$@"; do hosts_get "$host" host > /dev/null; done
elif [ $# -gt 0 ]; then
  echo "usage: scripts/release.sh [--work-tree HOST...]" >&2
  exit 2
fi

if [ -z "$work_tree" ] && [ -n "$(git status --porcelain)" ]; then
  echo "release: the tree has uncommitted changes; a release is built from a commit" >&2
  git status --short >&2
  exit 1
fi

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export TZ=UTC LC_ALL=C
export RELEASE_JOBS=$(( $(nproc) < 2 ? $(nproc) : 2 ))
export RELEASE_PREFIX_MAP="-ffile-prefix-map=$PWD/="

if [ -n "$work_tree" ]; then
  read -r -a groups <<< "$(hosts_build_groups "$@")"
  scripts/install-deps.sh release "${groups[@]}"
  mkdir -p dist
  for host in "$@"; do
    bash "host/$host/release.sh"
  done
  if [ -e dist/SHA256SUMS ] && ! (cd dist && sha256sum --check --quiet --strict SHA256SUMS > /dev/null 2>&1); then
    rm dist/SHA256SUMS
  fi
  exit 0
fi

read -r -a groups <<< "$(hosts_build_groups "${HOSTS[@]}")"
scripts/install-deps.sh release "${groups[@]}"

rm -rf dist
mkdir -p dist
for host in "${HOSTS[@]}"; do
  bash "host/$host/release.sh"
done

(cd dist && sha256sum -- * > SHA256SUMS)
echo "== dist/"
cat dist/SHA256SUMS
