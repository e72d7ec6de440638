#!/usr/bin/env bash
# Measures Trevasso and prints a short table: time per tick and per rule case
# (Google Benchmark), instructions per tick in the program's own routines
# (callgrind) and the allocation test; then each host's own rows (bench/NAME/bench.sh
# for every host of host/hosts.txt: its size, its cost at rest and per move, its
# reaction time and memory on its desktop).
# Installs the Debian packages it needs that are missing. Logs go to build/bench-report/.
# Exits 3 when a figure misses its target (the table is printed first).
# IDLE_SECONDS (default 20) sets the length of the idle CPU measurements.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/hosts.sh
source bench/rows.sh

export IDLE_SECONDS=${IDLE_SECONDS:-20}
report=build/bench-report
rows=$report/rows
jobs=$(nproc)

read -r -a groups <<< "$(hosts_groups "${HOSTS[@]}")"
scripts/install-deps.sh core bench "${groups[@]}"
mkdir -p "$report"
row what figure target "" > "$rows"

echo "== Building (native benchmarks, native tests)"
for preset in bench native; do
  cmake --preset "$preset" > "$report/configure-$preset.log"
  cmake --build --preset "$preset" -j "$jobs" > "$report/build-$preset.log"
done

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
done < "$report/instructions.txt" >> "$rows"

echo "== Allocation test"
if ctest --preset native -R '^Allocation' > "$report/allocation.log" 2>&1; then
  row "Heap allocations in ticks after start-up" "0" "0" ok
else
  row "Heap allocations in ticks after start-up" "see allocation.log" "0" MISSED
fi >> "$rows"

for host in "${HOSTS[@]}"; do
  echo "== Host $host (bench/$host/bench.sh)"
  bash "bench/$host/bench.sh" "$report" >> "$rows"
done

echo
echo "Trevasso $(git rev-parse --short HEAD 2>/dev/null || echo '(no git)'), $(date -u +%Y-%m-%d)," \
  "$(nproc) x $(lscpu | sed -n 's/^Model name: *//p' | head -n 1)"
awk -F'|' '
  { w[NR] = $1; f[NR] = $2; t[NR] = $3; v[NR] = $4
    if (length($1) > a) a = length($1); if (length($2) > b) b = length($2); if (length($3) > c) c = length($3) }
  END { for (i = 1; i <= NR; i++) printf "%-" a "s  %-" b "s  %-" c "s  %s\n", w[i], f[i], t[i], v[i] }
' "$rows"

if cut -d '|' -f 4 "$rows" | grep -q -x MISSED; then
  echo "A figure missed its target." >&2
  exit 3
fi
