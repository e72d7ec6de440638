# shellcheck shell=bash
# Rows of the table scripts/bench.sh prints, for the benchmark scripts that source it (the
# core's part there, and each host's bench/NAME/bench.sh, whose standard output is its rows).
# A row is "what|figure|target|verdict"; a verdict MISSED makes scripts/bench.sh fail.

# One row: what, figure, target (- for none), verdict.
row() { printf '%s|%s|%s|%s\n' "$1" "$2" "${3:--}" "${4:-}"; }
# "ok" when VALUE is at most LIMIT, "MISSED" otherwise.
at_most() { python3 -c "import sys; print('ok' if float(sys.argv[1]) <= float(sys.argv[2]) else 'MISSED')" "$1" "$2"; }
# A row with a target: judged WHAT FIGURE TARGET VALUE LIMIT (VALUE at most LIMIT is ok).
judged() { row "$1" "$2" "$3" "$(at_most "$4" "$5")"; }
