#!/usr/bin/env bash
# The KWin script's rules answer like the native rules. The script runs the GNOME extension's
# rules.js, but for the lag's exact conversion, which uses BigInt there and 16-bit limbs here
# (host/plasma/js/lag.js: Qt's JavaScript engine has no BigInt); host/plasma/make_script.py
# makes the copy. The copy is asked the questions of tests/gnome/rules_oracle.js under gjs,
# loaded as KWin loads it (a plain script) and as a module, against build/native/landing_oracle,
# bit for bit; then copies with one deliberate fault each must answer differently.
# Usage: tests/plasma/check_rules.sh   (SEED=N asks the questions of an earlier run again)
# Prints TAP and "rules: N passed, M failed"; exits 1 when a check failed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

oracle=build/native/landing_oracle
seed=${SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

scripts/install-deps.sh core gnome-run >/dev/null
{ cmake --preset native && cmake --build --preset native -j 2 --target landing_oracle; } > "$work/native-build.log" 2>&1 ||
  { tail -n 20 "$work/native-build.log"; exit 1; }

mkdir -p "$work/script" "$work/module"
python3 host/plasma/make_script.py host/gnome/js/rules.js host/plasma/js/lag.js host/plasma/js/host.js \
  "$work/script/rules.js" "$work/main.js" || exit 1
{ cat "$work/script/rules.js"; echo 'export {createRules};'; } > "$work/module/rules.js"

echo 'lags apart | 3000' | "$oracle" > "$work/lags-apart.native"
gjs -m tests/gnome/rules_oracle.js questions "$seed" "$work" || exit 1
for questions in "$work"/*.questions; do
  "$oracle" < "$questions" > "${questions%.questions}.native"
done

gjs -m tests/gnome/rules_oracle.js check "$seed" "$work" "$work/script" "$work/module" "$work/script/rules.js"
