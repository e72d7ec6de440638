# shellcheck shell=bash
# The hosts of host/hosts.txt for the bash scripts: source it from the top of the tree (the
# scripts cd there first). The columns are explained at the top of that file.
#
#   HOSTS                        every host, in the list's order (an array; hosts_names prints it)
#   hosts_cell NAME COLUMN       one cell of a host's line (COLUMN by its name in the list)
#   hosts_groups NAME...         the install-deps groups (build and test) of these hosts
#   hosts_build_groups NAME...   the same, to build and release them only
#   hosts_of NAME...             the hosts these host or variant names belong to, once each
#   hosts_build_e2e NAME...      builds what the end-to-end tests, demos and benchmarks of these
#                                hosts need (each host's e2e preset and targets, or its release
#                                files in dist/, from the work tree)

HOSTS_LIST=host/hosts.txt
HOSTS_COLUMNS=(name presets e2e build test desktop variants soak)

# The host lines, comments left out, cells trimmed and their spaces single: "name|...|soak".
hosts_lines() {
  awk -F'|' '/^[a-z]/ {
    line = ""
    for (i = 1; i <= NF; i++) { gsub(/^ +| +$/, "", $i); gsub(/ +/, " ", $i); line = line (i > 1 ? "|" : "") $i }
    print line
  }' "$HOSTS_LIST"
}

mapfile -t HOSTS < <(hosts_lines | cut -d '|' -f 1)
hosts_names() { printf '%s\n' "${HOSTS[@]}"; }

hosts_cell() {   # hosts_cell NAME COLUMN
  local i
  for i in "${!HOSTS_COLUMNS[@]}"; do
    if [ "${HOSTS_COLUMNS[$i]}" = "$2" ]; then
      hosts_lines | awk -F'|' -v name="$1" -v column=$((i + 1)) '$1 == name { print $column; found = 1 }
        END { exit !found }' && return 0
      echo "hosts.sh: no host $1 in $HOSTS_LIST" >&2
      return 1
    fi
  done
  echo "hosts.sh: no column $2 in $HOSTS_LIST" >&2
  return 1
}

# The cells of COLUMN... of the hosts named, as one list of words, each once.
hosts_words() {   # hosts_words "COLUMN..." NAME...
  local columns=$1 name column
  shift
  for name in "$@"; do
    for column in $columns; do hosts_cell "$name" "$column" || return 1; done
  done | tr ' ' '\n' | awk '!seen[$0]++' | paste -sd ' '
}

hosts_build_groups() { hosts_words build "$@"; }
hosts_groups() { hosts_words "build test" "$@"; }

hosts_of() {
  local name line found
  for name in "$@"; do
    found=
    while IFS='|' read -r -a line; do
      if [ "${line[0]}" = "$name" ] || [[ " ${line[6]} " == *" $name "* ]]; then
        found=${line[0]}
        break
      fi
    done < <(hosts_lines)
    if [ -z "$found" ]; then
      echo "hosts.sh: no host or variant $name in $HOSTS_LIST (hosts: $(hosts_names | paste -sd ' '))" >&2
      return 1
    fi
    echo "$found"
  done | awk '!seen[$0]++'
}

hosts_build_e2e() {
  local name e2e preset
  local -a targets
  for name in "$@"; do
    e2e=$(hosts_cell "$name" e2e) || return 1
    [ -n "$e2e" ] || continue   # nothing to build
    if [ "$e2e" = dist ]; then
      scripts/release.sh --work-tree "$name" > /dev/null || return 1
      continue
    fi
    preset=${e2e%%:*}
    targets=()
    [ "$preset" = "$e2e" ] || IFS=',' read -r -a targets <<< "${e2e#*:}"
    cmake --preset "$preset" > /dev/null || return 1
    cmake --build --preset "$preset" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"} > /dev/null || return 1
  done
}
