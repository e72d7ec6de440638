#!/usr/bin/env bash
# Builds Trevasso (every preset of every host of host/hosts.txt) and shows its main job on
# each host's virtual multi-monitor desktop (e2e/NAME/demo.sh): the pointer pushed across a
# seam, where it is stuck without Trevasso and carried across with it.
# Usage: scripts/run.sh [HOST...]   only these hosts (names of host/hosts.txt), in a few minutes
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/hosts.sh

hosts=("$@")
[ ${#hosts[@]} -gt 0 ] || hosts=("${HOSTS[@]}")
for host in "${hosts[@]}"; do hosts_get "$host" host > /dev/null; done
read -r -a groups <<< "$(hosts_groups "${hosts[@]}")"
scripts/install-deps.sh core "${groups[@]}"
for host in "${hosts[@]}"; do
  for preset in $(hosts_get "$host" presets); do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
  done
done

for host in "${hosts[@]}"; do
  echo "== Host $host (e2e/$host/demo.sh)"
  bash "e2e/$host/demo.sh"
done
