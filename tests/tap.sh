# shellcheck shell=bash
# The TAP report the static checks share (check_executables.sh, check_package.sh,
# check_release.sh): source it, run `check NAME COMMAND...` for each check, end with
# `tap_summary WHAT` (prints "WHAT: N passed, M failed" and fails when one failed).

tap_passed=0
tap_failed=0

# Runs COMMAND; "ok N - NAME", or "not ok N - NAME" followed by the start of what it printed.
check() {   # check NAME COMMAND...
  local name=$1 out
  shift
  out=$("$@" 2>&1)
  tap_result $? "$name" "$out"
}

# Reports a result found otherwise: tap_result STATUS NAME [DETAILS].
tap_result() {
  local n=$((tap_passed + tap_failed + 1))
  if [ "$1" -eq 0 ]; then
    tap_passed=$((tap_passed + 1)); echo "ok $n - $2"
  else
    tap_failed=$((tap_failed + 1)); echo "not ok $n - $2"
    [ -z "${3:-}" ] || head -n 20 <<<"$3" | sed 's/^/# /'
  fi
}

tap_summary() {
  echo "1..$((tap_passed + tap_failed))"
  echo "$1: $tap_passed passed, $tap_failed failed"
  [ "$tap_failed" -eq 0 ]
}

# The DLL names of a PE file's import table (one a line) are all DLLs every Windows has.
only_system_dlls() { ! grep -v -x -E 'GDI32.dll|KERNEL32.dll|USER32.dll|msvcrt.dll' <<<"$1"; }
