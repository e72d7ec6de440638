#!/usr/bin/env bash
# The GNOME extension's rules (host/gnome/js/rules.js, the C++ of logic/ ported) answer like the
# native rules: rules.js under gjs (the shell's engine), loaded as GNOME 43/44 and as 45+ load
# it from the staged folders, and build/native/landing_oracle are asked the same questions and
# must answer alike, bit for bit (tests/gnome/rules_oracle.js says which). Some of them come
# from a random seed, printed on every run. Then it shows that it can fail: copies of rules.js
# with one deliberate fault each must answer differently.
# Usage: tests/gnome/check_rules.sh   (SEED=N asks the questions of an earlier run again)
# Builds the `gnome` preset and the native oracle. Prints TAP and "rules: N passed, M failed";
# exits 1 when a check failed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

oracle=build/native/landing_oracle
uuid=trevasso@trevasso.github.io
seed=${SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scripts/install-deps.sh core gnome-build gnome-run >/dev/null
{ cmake --preset gnome && cmake --build --preset gnome -j 2; } > "$work/gnome-build.log" 2>&1 ||
  { tail -n 20 "$work/gnome-build.log"; exit 1; }
{ cmake --preset native && cmake --build --preset native -j 2 --target landing_oracle; } > "$work/native-build.log" 2>&1 ||
  { tail -n 20 "$work/native-build.log"; exit 1; }

# The lags whose value one division in doubles misses, found natively; then every question.
echo 'lags apart | 3000' | "$oracle" > "$work/lags-apart.native"
gjs -m tests/gnome/rules_oracle.js questions "$seed" "$work" || exit 1
for questions in "$work"/*.questions; do
  "$oracle" < "$questions" > "${questions%.questions}.native"
done

gjs -m tests/gnome/rules_oracle.js check "$seed" "$work" "build/gnome/extension-43/$uuid" \
  "build/gnome/extension-45/$uuid" host/gnome/js/rules.js
