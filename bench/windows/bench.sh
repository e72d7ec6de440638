#!/usr/bin/env bash
# The Windows host's rows of scripts/bench.sh's table: the size and imported DLLs of both
# executables, and idle CPU time beside a bare 1 ms timer under Wine (bench/windows/idle_cpu.sh).
# Usage: bench/windows/bench.sh REPORT_DIR   (IDLE_SECONDS, default 20: the idle measurement)
# Builds what it measures; its logs go to REPORT_DIR.
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/rows.sh

report=$1
IDLE_SECONDS=${IDLE_SECONDS:-20}
for preset in win32 win64; do
  cmake --preset "$preset" > "$report/configure-$preset.log"
  cmake --build --preset "$preset" -j "$(nproc)" > "$report/build-$preset.log"
done

for arch in win32:i686 win64:x86_64; do
  preset=${arch%%:*} triplet=${arch#*:}-w64-mingw32
  exe=build/$preset/trevasso.exe
  row "$exe size" "$(stat -c %s "$exe") bytes" - ""
  imports=$("$triplet-objdump" -p "$exe" | awk '/DLL Name:/ {print $3}' | tr '\n' ' ')
  row "$exe imports" "${imports% }" - ""
done

echo "== Idle CPU beside the bare timer under Wine, ${IDLE_SECONDS} s" >&2
read -r tp tb ratio tpn tbn nsratio < <(bench/windows/idle_cpu.sh "$IDLE_SECONDS")
judged "Idle CPU trevasso.exe / bare timer (utime+stime)" "$ratio ($tp/$tb ticks)" "<= 1.10" "$ratio" 1.10
row "  the same from thread run times (schedstat)" \
  "$nsratio ($((tpn / 1000000))/$((tbn / 1000000)) ms)" - ""
