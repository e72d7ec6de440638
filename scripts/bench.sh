#!/usr/bin/env bash
# Measures Trevasso and prints a short table: time per tick and per rule case
# (Google Benchmark), instructions per tick in the program's own routines
# (callgrind), the allocation test, idle CPU time beside a bare 1 ms timer under
# Wine, and the size and imported DLLs of both Windows executables; for the X11
# program: idle cost, cost per motion event, reaction time and memory on a virtual
# X11 desktop; for the GNOME Shell extension: the shell's CPU over moves and at rest with and
# without it, its handler's time per move and its reaction time, in a headless gnome-shell.
# Installs the Debian packages it needs that are missing. Logs go to build/bench-report/.
# Exits 3 when a figure misses its target (the table is printed first).
# IDLE_SECONDS (default 20) sets the length of the idle CPU measurement.
set -euo pipefail
cd "$(dirname "$0")/.."

IDLE_SECONDS=${IDLE_SECONDS:-20}
report=build/bench-report
rows=$report/rows
jobs=$(nproc)

scripts/install-deps.sh core windows desktop bench x11 x11-test gnome-build gnome-run gnome-test
mkdir -p "$report"
: > "$rows"
missed=0
printf 'what|figure|target|\n' >> "$rows"

# One row of the table: what, figure, target, verdict.
row() { printf '%s|%s|%s|%s\n' "$1" "$2" "${3:--}" "${4:-}" >> "$rows"; }
at_most() { python3 -c "import sys; print('ok' if float(sys.argv[1]) <= float(sys.argv[2]) else 'MISSED')" "$1" "$2"; }
# A row with a target: judged WHAT FIGURE TARGET VALUE LIMIT (VALUE at most LIMIT is ok).
judged() {
  local verdict
  verdict=$(at_most "$4" "$5")
  [ "$verdict" = ok ] || missed=1
  row "$1" "$2" "$3" "$verdict"
}

echo "== Building (native benchmarks, native tests, Windows i686 and x86_64, X11, GNOME)"
for preset in bench native win32 win64 x11 gnome; do
  cmake --preset "$preset" > "$report/configure-$preset.log"
  cmake --build --preset "$preset" -j "$jobs" > "$report/build-$preset.log"
done
cmake --build --preset x11 -j "$jobs" --target e2e_x11_helper >> "$report/build-x11.log"

echo "== Time per call (Google Benchmark, median of 3)"
build/bench/bench/trevasso_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$report/benchmark.json" --benchmark_out_format=json > "$report/benchmark.log" 2>&1
python3 - "$report/benchmark.json" >> "$rows" <<'EOF'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        group, case = b["run_name"].split("/", 1)
        what = "Time per tick" if group == "Tick" else "Time per FindJumpTarget call"
        label = "Reset between ticks (part of the tick times)" if case == "ResetOnly" else f"{what}: {case}"
        print(f"{label}|{b['cpu_time']:.1f} ns|-|")
EOF

echo "== Instructions per tick (callgrind)"
ticks=100000
instructions_ok=0
python3 bench/count_instructions.py build/bench/bench/tick_count "$ticks" \
  > "$report/instructions.txt" 2> "$report/instructions-breakdown.txt" || instructions_ok=$?
if [ "$instructions_ok" -ne 0 ] && [ "$instructions_ok" -ne 3 ]; then
  cat "$report/instructions-breakdown.txt" >&2
  exit 1
fi
while read -r kind figure target verdict; do
  if [ "$kind" = Idle ]; then
    what="Instructions per tick: Idle (besides the cursor read)"
  else
    what="Instructions per tick: $kind"
  fi
  row "$what" "$figure" "<= $target" "$verdict"
  [ "$verdict" = ok ] || missed=1
done < "$report/instructions.txt"

echo "== Allocation test"
if ctest --preset native -R '^Allocation' > "$report/allocation.log" 2>&1; then
  row "Heap allocations in ticks after start-up" "0" "0" ok
else
  row "Heap allocations in ticks after start-up" "see allocation.log" "0" MISSED
  missed=1
fi

echo "== Footprint"
for arch in win32:i686 win64:x86_64; do
  preset=${arch%%:*} triplet=${arch#*:}-w64-mingw32
  exe=build/$preset/trevasso.exe
  row "$exe size" "$(stat -c %s "$exe") bytes" - ""
  imports=$("$triplet-objdump" -p "$exe" | awk '/DLL Name:/ {print $3}' | tr '\n' ' ')
  row "$exe imports" "${imports% }" - ""
done

echo "== Idle CPU beside the bare timer under Wine, ${IDLE_SECONDS} s"
read -r tp tb ratio tpn tbn nsratio < <(bench/idle_cpu.sh "$IDLE_SECONDS")
judged "Idle CPU trevasso.exe / bare timer (utime+stime)" "$ratio ($tp/$tb ticks)" "<= 1.10" "$ratio" 1.10
row "  the same from thread run times (schedstat)" \
  "$nsratio ($((tpn / 1000000))/$((tbn / 1000000)) ms)" - ""

echo "== X11 program on a virtual X11 desktop: ${IDLE_SECONDS} s idle, 2000 moves, 200 reactions"
declare -A x11=()
while read -r key value; do x11[$key]=$value; done < <(bench/x11/x11_bench.sh build/x11/trevasso "$IDLE_SECONDS" 2000 200)
judged "X11: wake-ups in ${IDLE_SECONDS} s, pointer at rest" "${x11[idle_wakeups]}" "0" "${x11[idle_wakeups]}" 0
judged "X11: CPU time in ${IDLE_SECONDS} s, pointer at rest (schedstat)" "${x11[idle_cpu_us]} us" "<= 1 ms" "${x11[idle_cpu_us]}" 1000
row "X11: CPU per motion event, program / X server's extra" \
  "$(awk -v a="${x11[host_ns_per_event]}" -v b="${x11[xorg_ns_per_event]}" 'BEGIN { printf "%.1f / %.1f us", a / 1000, b / 1000 }')" - ""
verdict=$(at_most "${x11[react_median_us]}" 1000)
if [ "$verdict" != ok ] || [ "${x11[react_misses]}" != 0 ]; then
  verdict=MISSED; missed=1
fi
row "X11: motion onto a corner to the pointer's arrival, median / p95" \
  "${x11[react_median_us]} / ${x11[react_p95_us]} us (${x11[react_misses]} missed)" "median <= 1 ms" "$verdict"
judged "X11: resident set / private part (RssAnon)" "${x11[rss_kb]} / ${x11[rss_anon_kb]} KB" "private <= 512 KB" "${x11[rss_anon_kb]}" 512
row "build/x11/trevasso size (not stripped; the .deb's is stripped)" "$(stat -c %s build/x11/trevasso) bytes" - ""

echo "== GNOME Shell extension in a headless gnome-shell: ${IDLE_SECONDS} s at rest each way, 2000 moves, 200 reactions"
declare -A gnome=()
python3 bench/gnome/gnome_bench.py "$IDLE_SECONDS" 2000 200 > "$report/gnome.txt"
while read -r key value; do gnome[$key]=$value; done < "$report/gnome.txt"
judged "GNOME: shell CPU over 2000 moves, extension on / off (utime+stime)" \
  "${gnome[cpu_ratio]} (${gnome[cpu_on_s]}/${gnome[cpu_off_s]} s)" "<= 1.10" "${gnome[cpu_ratio]}" 1.10
row "  the shell's main thread alone (schedstat), on / off" \
  "${gnome[main_ratio]} (${gnome[main_on_ms]}/${gnome[main_off_ms]} ms)" - ""
judged "GNOME: the extension's handler per move, median / p95" \
  "${gnome[handler_median_us]} / ${gnome[handler_p95_us]} us" "median <= 50 us" "${gnome[handler_median_us]}" 50
row "  the same bracket with nothing between, median / p95" \
  "${gnome[bracket_empty_median_us]} / ${gnome[bracket_empty_p95_us]} us" - ""
judged "GNOME: push onto a jump place to the pointer's arrival, median / p95" \
  "${gnome[react_median_us]} / ${gnome[react_p95_us]} us (${gnome[react_misses]} missed)" "none missed" "${gnome[react_misses]}" 0
judged "GNOME: ticks in ${IDLE_SECONDS} s, pointer at rest" "${gnome[idle_ticks_on]}" "0" "${gnome[idle_ticks_on]}" 0
row "GNOME: shell CPU in ${IDLE_SECONDS} s at rest, extension on / off" \
  "${gnome[idle_cpu_on_ms]} / ${gnome[idle_cpu_off_ms]} ms" - ""
row "GNOME version run" "${gnome[shell_version]//_/ }" - ""

echo
echo "Trevasso $(git rev-parse --short HEAD 2>/dev/null || echo '(no git)'), $(date -u +%Y-%m-%d)," \
  "$(nproc) x $(lscpu | sed -n 's/^Model name: *//p' | head -n 1)"
awk -F'|' '
  { w[NR] = $1; f[NR] = $2; t[NR] = $3; v[NR] = $4
    if (length($1) > a) a = length($1); if (length($2) > b) b = length($2); if (length($3) > c) c = length($3) }
  END { for (i = 1; i <= NR; i++) printf "%-" a "s  %-" b "s  %-" c "s  %s\n", w[i], f[i], t[i], v[i] }
' "$rows"

if [ "$missed" -ne 0 ]; then
  echo "A figure missed its target." >&2
  exit 3
fi
