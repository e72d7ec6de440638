#!/usr/bin/env bash
# Debian roots for desktops and Wines this machine does not have (a host's newer versions): built
# with mmdebstrap from the hosts' roots tables (e2e/HOST/roots.txt, each host's own), kept packed
# in a cache outside the work tree, unpacked into build/roots/NAME, run with bwrap on the
# machine's kernel.
#
#   scripts/root.sh list                 the roots, and whether each is packed and unpacked
#   scripts/root.sh prepare NAME         unpacks NAME, built first when the cache lacks it;
#                                        prints the unpacked root's path
#   scripts/root.sh prepare --all|--host HOST...|NAME...
#                                        prepares each in turn (--all: those of every host in
#                                        host/hosts.txt; --host: those of e2e/HOST/roots.txt); one that fails
#                                        does not stop the others; the exit code says if all are ready
#   scripts/root.sh ready NAME           exits 0 when NAME is unpacked and current; else says why
#   scripts/root.sh path NAME            that path, without preparing anything
#   scripts/root.sh run NAME [--bind SRC DST | --ro-bind SRC DST]... -- CMD [ARG...]
#                                        CMD inside NAME (prepared first if need be), with /tmp
#                                        shared and the environment passed on; CMD's exit code
#   scripts/root.sh clean [NAME...]      removes the unpacked and the packed roots (all by default)
#
# Cache: ${TREVASSO_CACHE:-/var/cache/trevasso}/roots/NAME-KEY.tar.zst, KEY a hash of the suite,
# the packages and the build options, so a changed line builds anew and an unchanged one is
# reused. The mirror is the machine's own (its apt sources), or TREVASSO_MIRROR.
set -euo pipefail

TOP=$(cd "$(dirname "$0")/.." && pwd)
TABLES=("$TOP"/e2e/*/roots.txt)
CACHE=${TREVASSO_CACHE:-/var/cache/trevasso}/roots
UNPACKED=$TOP/build/roots
# Without recommends, a root holds what its line names and what that depends on. A mirror that
# is a snapshot serves testing's and sid's Release files after their Valid-Until; the
# signatures are still checked.
BUILD_OPTIONS=(--variant=apt --aptopt='APT::Install-Recommends "false"'
  --aptopt='Acquire::Check-Valid-Until "false"')

usage() {
  sed -n '/^#   /s/^# //p' "$0" >&2
  exit 2
}

say() { echo "root.sh: $*" >&2; }
die() {
  say "$*"
  exit 1
}

# The tables: NAMES in order, SUITE[name], PACKAGES[name], TABLE[name] (the file naming it).
declare -a NAMES=()
declare -A SUITE=() PACKAGES=() TABLE=()
read_table() {   # read_table FILE
  local line name suite last=
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%#*}
    [ -n "${line//[[:space:]]/}" ] || continue
    if [[ $line == [[:space:]]* ]]; then
      [ -n "$last" ] || die "$1: a continued line before any root"
      PACKAGES[$last]+=" $line"
      continue
    fi
    IFS='|' read -r name suite line <<< "$line"
    name=${name//[[:space:]]/} suite=${suite//[[:space:]]/}
    if [ -z "$name" ] || [ -z "$suite" ]; then
      die "$1: want NAME | SUITE | PACKAGES...: $line"
    fi
    [ -z "${TABLE[$name]+set}" ] || die "$1: root '$name' is named in ${TABLE[$name]} too"
    NAMES+=("$name")
    TABLE[$name]=$1
    SUITE[$name]=$suite
    PACKAGES[$name]=$line
    last=$name
  done < "$1"
}

known() {
  [ -n "${SUITE[$1]+set}" ] || die "no root named '$1' in e2e/*/roots.txt (roots: ${NAMES[*]})"
}

# NAME-KEY: the packed file's name without its ending. The package order does not matter.
entry() {
  local key
  # shellcheck disable=SC2086  # the packages are words
  key=$({
    printf '%s\n' "${SUITE[$1]}" "${BUILD_OPTIONS[@]}"
    printf '%s\n' ${PACKAGES[$1]} | sort -u
  } | sha256sum)
  echo "$1-${key:0:16}"
}

# The main archive's URI in the machine's apt sources (deb822 first, then the one-line form).
mirror() {
  if [ -n "${TREVASSO_MIRROR:-}" ]; then
    echo "$TREVASSO_MIRROR"
    return
  fi
  local found=
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # A stanza of type deb with a suite that is a release itself (bookworm, not bookworm-security).
    found=$(awk 'BEGIN { RS = "" }
      {
        deb = release = 0; uri = ""
        n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
          m = split(lines[i], w, /[ \t]+/)
          for (j = 2; j <= m; j++) {
            if (w[1] == "Types:" && w[j] == "deb") deb = 1
            if (w[1] == "Suites:" && w[j] != "" && w[j] !~ /-/) release = 1
          }
          if (w[1] == "URIs:") uri = w[2]
        }
        if (deb && release && uri != "") { print uri; exit }
      }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$found" ] && [ -f /etc/apt/sources.list ]; then
    found=$(awk '$1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) !~ /-/) { print $i; exit }
      }' /etc/apt/sources.list)
  fi
  [ -n "$found" ] || die "no Debian mirror in the apt sources (/etc/apt/sources.list.d/debian.sources," \
    "/etc/apt/sources.list); set TREVASSO_MIRROR"
  echo "$found"
}

# Holds NAME's lock in the cache on file descriptor 9 until the script ends: one build, unpack
# or clean of a root at a time, across clones.
lock() {
  mkdir -p "$CACHE"
  exec 9> "$CACHE/$1.lock"
  if ! flock -n 9; then
    say "waiting for another prepare or clean of $1"
    flock 9
  fi
}

# Builds ENTRY's packed file: built and packed in a scratch folder, then renamed into place,
# so a killed build leaves no entry. The build runs in its own mount and process namespaces,
# ended with this script: no mounts or processes outlive it.
build() {
  local name=$1 entry=$2 scratch
  scratch=$CACHE/.build-$entry
  rm -rf --one-file-system "$scratch"
  mkdir -p "$scratch"
  local packages
  # shellcheck disable=SC2086  # the packages are words
  packages=$(printf '%s,' ${PACKAGES[$name]})
  say "building $name (${SUITE[$name]}): a few minutes, once"
  local start=$SECONDS mirror
  mirror=$(mirror)
  TMPDIR=$scratch setpriv --pdeathsig KILL unshare --mount --pid --fork --kill-child --mount-proc \
    mmdebstrap "${BUILD_OPTIONS[@]}" --include="${packages%,}" "${SUITE[$name]}" "$scratch/root" \
    "$mirror" >&2 || die "mmdebstrap failed for $name"
  tar --create --zstd --numeric-owner --file "$scratch/root.tar.zst" -C "$scratch/root" .
  mv "$scratch/root.tar.zst" "$CACHE/$entry.tar.zst"
  rm -rf --one-file-system "$scratch"
  say "built $name in $((SECONDS - start)) s: $(du -h "$CACHE/$entry.tar.zst" | cut -f1) packed"
}

# Is NAME unpacked from ENTRY, and no older than its packed file? The stamp inside the root is
# written last, so a root with it is whole.
unpacked() {
  local stamp=$UNPACKED/$1/.trevasso-root
  [ "$(cat "$stamp" 2> /dev/null)" = "$2" ] &&
    { [ ! -e "$CACHE/$2.tar.zst" ] || [ ! "$CACHE/$2.tar.zst" -nt "$stamp" ]; }
}

prepare() {
  local name=$1 entry start=$SECONDS
  entry=$(entry "$name")
  unpacked "$name" "$entry" && return
  lock "$name"
  if ! unpacked "$name" "$entry"; then
    [ -e "$CACHE/$entry.tar.zst" ] || build "$name" "$entry"
    local unpack=$SECONDS
    # Unpacked beside the old root and swapped in, so a root is always whole.
    local new=$UNPACKED/.$name.new old=$UNPACKED/.$name.old
    rm -rf --one-file-system "$new" "$old"
    mkdir -p "$new"
    tar --extract --zstd --numeric-owner --file "$CACHE/$entry.tar.zst" -C "$new"
    echo "$entry" > "$new/.trevasso-root"
    [ ! -e "$UNPACKED/$name" ] || mv "$UNPACKED/$name" "$old"
    mv "$new" "$UNPACKED/$name"
    rm -rf --one-file-system "$old"
    say "$name ready in $((SECONDS - start)) s (unpacked in $((SECONDS - unpack)) s)"
  fi
  exec 9>&-
}

# Prepares each root named in turn, each in a subshell of its own (a failed build ends only
# its own); says which failed.
prepare_each() {
  local name failed=() start=$SECONDS
  for name in "$@"; do
    (prepare "$name") || failed+=("$name")
  done
  say "$# roots prepared in $((SECONDS - start)) s ($*)"
  [ ${#failed[@]} -eq 0 ] || die "not ready: ${failed[*]}"
}

ready() {
  local entry
  entry=$(entry "$1")
  unpacked "$1" "$entry" && return
  if [ -e "$UNPACKED/$1/.trevasso-root" ]; then
    die "root $1 is out of date (its line or its packed copy changed): scripts/root.sh prepare $1"
  fi
  die "root $1 is not prepared (scripts/root.sh prepare $1; its build failed if the prepare stage tried)"
}

# Runs CMD in the root; TERM and HUP are passed on to CMD, so it can end cleanly. Should this
# script die, bwrap dies with it and kills CMD (--die-with-parent ties CMD to bwrap only).
run() {
  local name=$1 binds=()
  shift
  while [ $# -gt 0 ]; do
    case $1 in
      --bind | --ro-bind)
        [ $# -ge 3 ] || usage
        binds+=("$1" "$2" "$3")
        shift 3
        ;;
      --) shift; break ;;
      *) usage ;;
    esac
  done
  [ $# -gt 0 ] || usage
  prepare "$name"
  local pid
  INFO=$(mktemp)   # bwrap writes CMD's process id there
  trap 'rm -f "$INFO"' EXIT
  # /sys read-only: Wine reads the processors there. /run empty, as after a boot.
  setpriv --pdeathsig KILL bwrap --bind "$UNPACKED/$name" / --proc /proc --dev /dev \
    --ro-bind /sys /sys --bind /tmp /tmp --tmpfs /run --die-with-parent --info-fd 3 \
    "${binds[@]}" -- "$@" 3> "$INFO" 0<&0 &
  pid=$!
  local signalled rc
  pass_on() {
    signalled=1
    local child
    child=$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$INFO")
    kill "-$1" "${child:-$pid}" 2> /dev/null || true
  }
  trap 'pass_on TERM' TERM
  trap 'pass_on HUP' HUP
  while :; do
    signalled=
    rc=0
    wait "$pid" || rc=$?
    [ -n "$signalled" ] || break
  done
  return "$rc"
}

clean() {
  local name
  for name in "$@"; do
    lock "$name"
    rm -rf --one-file-system "${UNPACKED:?}/$name" "$UNPACKED/.$name.new" "$UNPACKED/.$name.old"
    # Keys are 16 characters: no other root's files match.
    rm -rf --one-file-system "$CACHE/$name-"????????????????.tar.zst "$CACHE/.build-$name-"????????????????
    exec 9>&-
    say "removed $name"
  done
}

list() {
  local name entry packed here
  for name in "${NAMES[@]}"; do
    entry=$(entry "$name")
    packed="not packed"
    [ ! -e "$CACHE/$entry.tar.zst" ] || packed="packed $(du -h "$CACHE/$entry.tar.zst" | cut -f1)"
    here="not unpacked"
    if unpacked "$name" "$entry"; then
      here="unpacked"
    elif [ -e "$UNPACKED/$name" ]; then
      here="unpacked, out of date"
    fi
    printf '%-14s %-8s %s, %s\n' "$name" "${SUITE[$name]}" "$packed" "$here"
  done
}

for table in "${TABLES[@]}"; do
  [ ! -e "$table" ] || read_table "$table"
done
case ${1:-} in
  list) list ;;
  path)
    [ $# -eq 2 ] || usage
    known "$2"
    echo "$UNPACKED/$2"
    ;;
  prepare)
    [ $# -ge 2 ] || usage
    if [ "$2" = --all ] || [ "$2" = --host ]; then
      hosts=("${@:3}")
      if [ "$2" = --all ]; then
        [ $# -eq 2 ] || usage
        # A host still under way, with its folders but no block in the list, builds no root here.
        mapfile -t hosts < <(python3 -B "$TOP/scripts/hosts.py" names)
      fi
      [ ${#hosts[@]} -gt 0 ] || usage
      roots=()
      for host in "${hosts[@]}"; do
        for name in "${NAMES[@]}"; do
          [ "${TABLE[$name]}" != "$TOP/e2e/$host/roots.txt" ] || roots+=("$name")
        done
      done
      [ ${#roots[@]} -eq 0 ] || prepare_each "${roots[@]}"
    elif [ $# -eq 2 ]; then
      known "$2"
      prepare "$2"
      echo "$UNPACKED/$2"
    else
      for name in "${@:2}"; do known "$name"; done
      prepare_each "${@:2}"
    fi
    ;;
  ready)
    [ $# -eq 2 ] || usage
    known "$2"
    ready "$2"
    ;;
  run)
    [ $# -ge 2 ] || usage
    known "$2"
    # Ends with its caller, as bwrap's --die-with-parent would, but by TERM, which run passes on.
    if [ -z "${TREVASSO_ROOT_TIED:-}" ]; then
      TREVASSO_ROOT_TIED=1 exec setpriv --pdeathsig TERM -- "$BASH" "$0" "$@"
    fi
    unset TREVASSO_ROOT_TIED
    run "${@:2}"
    ;;
  clean)
    shift
    [ $# -gt 0 ] || set -- "${NAMES[@]}"
    for name in "$@"; do known "$name"; done
    clean "$@"
    ;;
  *) usage ;;
esac
