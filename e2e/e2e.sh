#!/usr/bin/env bash
# Runs the end-to-end scenarios (e2e/driver.py), or with --soak MINUTES the soak (e2e/soak.py):
# installs what is missing, builds what the chosen hosts run (each host's e2e preset and
# targets, host/hosts.txt: all hosts, or those --host names) and the native oracle, and hands
# over to the driver, which runs every variant of them in one report.
#
# Usage: e2e/e2e.sh [--show] [--host NAME]... [TEXT]
#        e2e/e2e.sh --soak MINUTES [--host NAME]... [--words WORDS] [--seed N] [--busy N]
#   (every option is passed on to the driver: python3 -B -m e2e --help)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/hosts.sh

named=() soak=
args=("$@")
for i in "${!args[@]}"; do
  case "${args[$i]}" in
    --host) named+=("${args[$((i + 1))]:-}") ;;
    --host=*) named+=("${args[$i]#--host=}") ;;
    --soak) soak=${args[$((i + 1))]:-} ;;
    --soak=*) soak=${args[$i]#--soak=} ;;
  esac
done
mapfile -t hosts < <(if [ ${#named[@]} -gt 0 ]; then hosts_of "${named[@]}"; else hosts_names; fi)
[ ${#hosts[@]} -gt 0 ] || exit 2

read -r -a groups <<< "$(hosts_groups "${hosts[@]}")"
scripts/install-deps.sh core "${groups[@]}"
cmake --preset native > /dev/null
cmake --build --preset native -j "$(nproc)" --target landing_oracle > /dev/null
hosts_build_e2e "${hosts[@]}"
# The Debian roots their newer versions run in (e2e/HOST/roots.txt; ready at once when the test
# command prepared them early). One that cannot be prepared is its variants' failing skip.
scripts/root.sh prepare --host "${hosts[@]}" || true
if [ -n "$soak" ]; then
  echo "== End-to-end soak, $soak min a variant: random moves across the seams of random layouts"
else
  echo "== End-to-end scenarios on virtual multi-monitor desktops"
fi
exec python3 -B -m e2e "$@"
