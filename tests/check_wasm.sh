#!/usr/bin/env bash
# The GNOME extension's module answers like the native core: trevasso.wasm, run under gjs
# (the shell's engine), and build/native/landing_oracle are asked the same fixed set of
# questions (tests/gnome/wasm_oracle.js: every pixel near the corners and along the edges of
# six layouts, from eleven directions, with and without `corners`) and must answer alike.
# Then it shows that it can fail: a module built from a copy of logic/ with one probe moved
# must answer differently. Builds the `gnome` preset and the native oracle if needed.
# Usage: tests/check_wasm.sh [MODULE]   (default build/gnome/trevasso.wasm)
# Prints TAP and "wasm: N passed, M failed"; exits 1 when a check failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
root=$PWD

# shellcheck source=tests/tap.sh
source tests/tap.sh

module=${1:-build/gnome/trevasso.wasm}
oracle=build/native/landing_oracle
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scripts/install-deps.sh core gnome-build gnome-run >/dev/null
if [ $# -eq 0 ]; then
  { cmake --preset gnome && cmake --build --preset gnome -j 2; } > "$work/gnome-build.log" 2>&1 ||
    { tail -n 20 "$work/gnome-build.log"; exit 1; }
fi
{ cmake --preset native && cmake --build --preset native -j 2 --target landing_oracle; } > "$work/native-build.log" 2>&1 ||
  { tail -n 20 "$work/native-build.log"; exit 1; }

gjs -m tests/gnome/wasm_oracle.js questions > "$work/questions"
"$oracle" < "$work/questions" > "$work/native"

# answers_alike MODULE: the module's answers are the native oracle's, line by line; prints
# the first questions where they differ.
answers_alike() {
  gjs -m tests/gnome/wasm_oracle.js answers "$1" < "$work/questions" > "$work/answers" || return 1
  [ "$(wc -l < "$work/answers")" -eq "$(wc -l < "$work/questions")" ] || { echo "answer count differs"; return 1; }
  paste -d '|' "$work/questions" "$work/native" "$work/answers" |
    awk -F '|' '$5 != $6 && n++ < 8 { print "  " $1 "|" $2 "|" $3 "|" $4 " -> native " $5 ", wasm " $6 }
                END { if (n) print n " answers differ"; exit n > 0 }'
}

count=$(wc -l < "$work/questions")
errors=$(grep -c '^error' "$work/native")
check "the native oracle answers all $count questions (no errors: $errors)" test "$errors" -eq 0
check "$module answers the $count questions like the native oracle" answers_alike "$module"

# The same module with the top-left corner's diagonal probe moved by a pixel.
mutant() {
  mkdir -p "$work/logic"
  cp logic/*.h logic/*.cpp "$work/logic/"
  sed -i 's/return probe(L - M, T - M) ||/return probe(L - M, T - M - 1) ||/' "$work/logic/cursor.cpp"
  ! cmp -s logic/cursor.cpp "$work/logic/cursor.cpp" &&
    clang++ --target=wasm32-wasi -O2 -std=c++17 -nostdlib -fno-exceptions -fno-rtti -Wl,--no-entry \
      -I"$work/logic" "$work"/logic/{cursor,datetime,monitor_list}.cpp "$root/host/gnome/wasm_desktop.cpp" \
      "$(clang --target=wasm32-wasi -print-libgcc-file-name)" -o "$work/mutant.wasm"
}
differs() { ! answers_alike "$work/mutant.wasm"; }
check "a module with one probe moved is built" mutant
check "... and this check tells it apart" differs

tap_summary wasm
