# shellcheck shell=bash
# The hosts of host/hosts.txt for the bash scripts: source it from the top of the tree (the
# scripts cd there first). Every value comes from the list's one reader, scripts/hosts.py; a
# list it refuses stops the sourcing script with its `FILE:LINE: what is wrong`.
#
#   HOSTS                        every host, in the list's order (an array; hosts_names prints it)
#   hosts_get NAME KEY           the value of KEY ("presets", "e2e preset", ...) for host NAME,
#                                empty when its block leaves the key out
#   hosts_groups NAME...         the install-deps groups (to build and to test) of these hosts
#   hosts_build_groups NAME...   the same, to build and release them only
#   hosts_of NAME...             the hosts these host or variant names belong to, once each
#   hosts_build_e2e NAME...      builds what the end-to-end tests, demos and benchmarks of these
#                                hosts need (each host's e2e preset and targets, or its release
#                                files in dist/, from the work tree)

# The reader is Python: a fresh machine gets it first (scripts/install-deps.sh core holds it).
command -v python3 > /dev/null || scripts/install-deps.sh core > /dev/null || return 1

# The whole list, read once: every key of every host ("NAME/KEY" -> value, empty when left out).
HOSTS=()
declare -A HOSTS_VALUES=()
hosts_table=$(python3 -B scripts/hosts.py table) || return 1
while IFS=$'\t' read -r hosts_name hosts_key hosts_value; do
  [ "$hosts_key" != host ] || HOSTS+=("$hosts_name")
  HOSTS_VALUES["$hosts_name/$hosts_key"]=$hosts_value
done <<< "$hosts_table"
unset hosts_table hosts_name hosts_key hosts_value
hosts_names() { printf '%s\n' "${HOSTS[@]}"; }

hosts_get() {   # hosts_get NAME KEY
  if [ -z "${HOSTS_VALUES["$1/$2"]+listed}" ]; then
    echo "hosts.sh: no host $1 or no key '$2' in host/hosts.txt (hosts: ${HOSTS[*]})" >&2
    return 1
  fi
  echo "${HOSTS_VALUES["$1/$2"]}"
}

# The words of KEY... ("packages to build", ...) of the hosts named, each once, on one line.
hosts_words() {   # hosts_words NUMBER-OF-KEYS KEY... NAME...
  local -a keys=("${@:2:$1}")
  local -A seen=()
  local -a words=()
  local name key word value
  for name in "${@:$(($1 + 2))}"; do
    for key in "${keys[@]}"; do
      value=$(hosts_get "$name" "$key") || return 1
      for word in $value; do
        [ -n "${seen[$word]:-}" ] || words+=("$word")
        seen[$word]=1
      done
    done
  done
  echo "${words[*]}"
}

hosts_build_groups() { hosts_words 1 "packages to build" "$@"; }
hosts_groups() { hosts_words 2 "packages to build" "packages to test" "$@"; }

hosts_of() { python3 -B scripts/hosts.py of "$@"; }

hosts_build_e2e() {
  local name preset
  local -a targets
  for name in "$@"; do
    if [ "$(hosts_get "$name" "e2e release")" = yes ]; then
      scripts/release.sh --work-tree "$name" > /dev/null || return 1
      continue
    fi
    preset=$(hosts_get "$name" "e2e preset") || return 1
    [ -n "$preset" ] || continue   # nothing to build
    read -r -a targets <<< "$(hosts_get "$name" "e2e targets")" || return 1
    cmake --preset "$preset" > /dev/null || return 1
    cmake --build --preset "$preset" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"} > /dev/null || return 1
  done
}
