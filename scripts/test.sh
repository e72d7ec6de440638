#!/usr/bin/env bash
# Runs every test: the style of every tracked file, the core's unit tests (with
# sanitizers), the command-line fuzzer for a bounded time, the checks of the Windows
# executables, the X11 program's Debian package, the GNOME Shell extension (its host
# under gjs, its WebAssembly module against the native rules), the reproducible
# release, the end-to-end scenarios of all three hosts on virtual multi-monitor
# desktops and a one-minute soak of each.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}

scripts/install-deps.sh core style fuzz windows x11 package release gnome-build gnome-run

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

echo "== Windows executables (i686 release, x86_64 for Wine)"
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
tests/check_executables.sh build/win32/trevasso.exe:i686 build/win64/trevasso.exe:x86_64

echo "== X11 program and its Debian package"
tests/check_package.sh

echo "== GNOME Shell extension: the module, the host under gjs, the module against the native rules"
cmake --preset gnome >/dev/null
cmake --build --preset gnome -j "$(nproc)"
ctest --preset gnome
bash tests/gnome/check_rules.sh

echo "== Reproducible release (two clones of HEAD)"
bash tests/check_release.sh

bash e2e/e2e.sh
bash e2e/soak.sh 1
