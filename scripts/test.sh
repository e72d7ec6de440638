#!/usr/bin/env bash
# Runs every test: the style of every tracked file, the core's unit tests (with
# sanitizers), the command-line fuzzer for a bounded time, each host's own checks
# (tests/NAME/check.sh for every host of host/hosts.txt: its builds, executables,
# packages, its tests), the reproducible release, the end-to-end scenarios of every
# host's variants on virtual multi-monitor desktops and a one-minute soak of each.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/hosts.sh

FUZZ_SECONDS=${FUZZ_SECONDS:-60}

read -r -a groups <<< "$(hosts_groups "${HOSTS[@]}")"
scripts/install-deps.sh core style fuzz release "${groups[@]}"

echo "== Style (clang-format, shellcheck, flake8, line ends)"
bash tests/check_style.sh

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

bash e2e/e2e.sh
bash e2e/e2e.sh --soak 1
