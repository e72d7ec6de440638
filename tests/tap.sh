# shellcheck shell=bash
# The TAP report of the shell checks (the hosts' tests/NAME/check.sh, check_release.sh,
# check_style.sh): source it, run `check NAME COMMAND...` for each check, end with
# `tap_summary WHAT`. Every reporter of the project prints this shape (Python: e2e/tap.py;
# JavaScript: the tap.js of the JavaScript tests):
#
#   ok N - name
#   not ok N - name
#   # what was seen             (detail lines, after a failure)
#   ok N - name # SKIP why
#   1..N
#   WHAT: P passed, F failed[, S skipped][; FAILED: not run: NAME, ...]
#
# A skip that must not pass unnoticed (something required that cannot run) is named at the
# end of the summary and fails the run. The exit status is 1 when a check failed, such a
# skip was made, or none passed.

tap_passed=0
tap_failed=0
tap_skipped=0
tap_not_run=()

# Runs COMMAND; "ok N - NAME", or "not ok N - NAME" followed by the start of what it printed.
check() {   # check NAME COMMAND...
  local name=$1 out
  shift
  out=$("$@" 2>&1)
  tap_result $? "$name" "$out"
}

# Reports a result found otherwise: tap_result STATUS NAME [DETAILS].
tap_result() {
  local n=$((tap_passed + tap_failed + tap_skipped + 1))
  if [ "$1" -eq 0 ]; then
    tap_passed=$((tap_passed + 1)); echo "ok $n - $2"
  else
    tap_failed=$((tap_failed + 1)); echo "not ok $n - $2"
    [ -z "${3:-}" ] || head -n 20 <<<"$3" | sed 's/^/# /'
  fi
}

# A check that cannot run here: tap_skip NAME WHY [fails] ("fails": the run fails for it).
tap_skip() {
  tap_skipped=$((tap_skipped + 1))
  echo "ok $((tap_passed + tap_failed + tap_skipped)) - $1 # SKIP $2"
  [ "${3:-}" != fails ] || tap_not_run+=("$1")
}

tap_summary() {
  local line="$1: $tap_passed passed, $tap_failed failed" not_run
  [ "$tap_skipped" -eq 0 ] || line+=", $tap_skipped skipped"
  if [ ${#tap_not_run[@]} -gt 0 ]; then
    not_run=$(printf ', %s' "${tap_not_run[@]}")
    line+="; FAILED: not run: ${not_run:2}"
  fi
  echo "1..$((tap_passed + tap_failed + tap_skipped))"
  echo "$line"
  [ "$tap_failed" -eq 0 ] && [ ${#tap_not_run[@]} -eq 0 ] && [ "$tap_passed" -gt 0 ]
}
