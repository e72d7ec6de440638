#!/usr/bin/env bash
# Runs every test: the style of every tracked file, the reader of the list of hosts, the
# core's unit tests (with sanitizers), the command-line fuzzer for a bounded time, each host's own checks
# (tests/NAME/check.sh for every host of host/hosts.txt: its builds, executables,
# packages, its tests), the reproducible release, the end-to-end scenarios of every
# host's variants on virtual multi-monitor desktops and a one-minute soak of each, and one more
# of x11 with two busy loops beside it (a 2-core machine with both cores busy). The Debian
# roots the hosts' newer versions run in are prepared from the start, in the background.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/hosts.sh

FUZZ_SECONDS=${FUZZ_SECONDS:-60}

read -r -a groups <<< "$(hosts_groups "${HOSTS[@]}")"
scripts/install-deps.sh core style fuzz release "${groups[@]}"

# Every root of every host's table (e2e/HOST/roots.txt): a first build takes minutes, mostly
# download and dpkg, so it runs beside the stages below and the end-to-end stage waits for it;
# from the cache it takes seconds. A root that fails shows there as its variants' skips, which
# fail the run.
mkdir -p build
roots_log=build/roots-prepare.log
scripts/root.sh prepare --all > "$roots_log" 2>&1 &
roots_pid=$!
trap 'kill "$roots_pid" 2> /dev/null || true' EXIT

echo "== Style (clang-format, shellcheck, flake8, line ends)"
bash tests/check_style.sh

echo "== The list of hosts: its one reader (scripts/hosts.py) on good and malformed lists"
python3 -B tests/hosts_test.py

echo "== Unit tests (address and undefined-behaviour sanitizers)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)"
ctest --preset native -j "$(nproc)"

echo "== Command-line fuzzer, ${FUZZ_SECONDS} s"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
corpus=build/fuzz/corpus
mkdir -p "$corpus"
for seed in '"C:\Tools\x.exe" -lag 250 corners' 'x -lag 2147483648' '-LAG 00250 /Corners'; do
  printf '%s' "$seed" | iconv -f UTF-8 -t UTF-16LE > "$corpus/seed-$(printf '%s' "$seed" | md5sum | cut -c1-8)"
done
build/fuzz/tests/fuzz/command_line_fuzzer -max_total_time="$FUZZ_SECONDS" -max_len=1024 \
  -dict=tests/fuzz/command_line.dict -print_final_stats=1 "$corpus" 2>&1 | tail -n 12

for host in "${HOSTS[@]}"; do
  echo "== Host $host: its builds and checks (tests/$host/check.sh)"
  bash "tests/$host/check.sh"
done

echo "== Reproducible release (two clones of HEAD)"
bash tests/check_release.sh

echo "== Debian roots (scripts/root.sh prepare --all, begun at the start; its log: $roots_log)"
roots_status=0
wait "$roots_pid" || roots_status=$?
trap - EXIT
grep '^root.sh:' "$roots_log" || true
if [ "$roots_status" -ne 0 ]; then
  tail -n 20 "$roots_log"
  echo "Not every root is ready (the end of the log above): their variants are skipped, and the run fails"
fi

bash e2e/e2e.sh
bash e2e/e2e.sh --soak 1
bash e2e/e2e.sh --soak 1 --busy 2 --host x11
