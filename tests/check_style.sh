#!/usr/bin/env bash
# The tree's style, file by file over everything git tracks: C++ as .clang-format
# lays it out, shell scripts clean under shellcheck (sources followed), Python clean
# under flake8 with 120 columns, JavaScript clean under ESLint as
# tests/lint/eslint.config.js configures it (node and the pinned ESLint installed when
# missing), and every text file with LF line ends, no trailing blanks and a final
# newline (.editorconfig). TAP output; ends with "style: N passed, M failed" and exits
# 1 when a check failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2

# shellcheck source=tests/tap.sh
source tests/tap.sh

tracked=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] && tracked+=("$file")   # a file deleted in the work tree is not checked
done < <(git ls-files -z)
if [ ${#tracked[@]} -eq 0 ]; then
  echo "check_style: no tracked files; run it in a git checkout" >&2
  exit 2
fi

# Scripts are known by their ending or, without one, by the interpreter on the first line.
shell_line='^#!.*(/|env )(ba|da)?sh([[:space:]]|$)'
python_line='^#!.*(/|env )python3?([[:space:]]|$)'
first_line() { head -n 1 -- "$1" 2>/dev/null; }
is_shell() { [[ $1 == *.sh ]] || { [[ $1 != *.* ]] && [[ $(first_line "$1") =~ $shell_line ]]; }; }
is_python() { [[ $1 == *.py ]] || { [[ $1 != *.* ]] && [[ $(first_line "$1") =~ $python_line ]]; }; }
is_javascript() { [[ $1 == *.js || $1 == *.mjs ]]; }

# ESLint runs once over all the JavaScript (a run per file would start node each time); its
# findings are then told file by file. A status above 1 is ESLint's own failure, which every
# file shares.
javascript=()
for file in "${tracked[@]}"; do
  is_javascript "$file" && javascript+=("$file")
done
if [ ${#javascript[@]} -gt 0 ]; then
  scripts/install-deps.sh eslint >&2
  eslint_findings=$(tests/lint/node_modules/.bin/eslint --config tests/lint/eslint.config.js --no-warn-ignored \
                    --format tests/lint/line_formatter.js -- "${javascript[@]}" 2>&1)
  eslint_status=$?
fi
eslint_clean() {   # eslint_clean FILE: prints ESLint's findings in FILE, fails when there are any
  [ "$eslint_status" -le 1 ] || { echo "$eslint_findings"; return 1; }
  ! awk -v file="$1:" 'index($0, file) == 1 { print; found = 1 } END { exit !found }' <<<"$eslint_findings"
}

# Every text file (binary ones left out): LF only, no blank at a line's end, a
# newline at the end. Prints the offending lines, and the files without the newline.
text_files_clean() {
  local file clean=0
  for file in "$@"; do
    grep -q -I '' -- "$file" || continue   # binary or empty
    grep -n -H -E $'\r|[ \t]$' -- "$file" && clean=1
    [ -z "$(tail -c 1 -- "$file")" ] || { echo "$file: no newline at the end"; clean=1; }
  done
  return "$clean"
}

for file in "${tracked[@]}"; do
  case "$file" in
    *.cpp | *.h) check "clang-format: $file" clang-format --dry-run --Werror -- "$file" ;;
  esac
  if is_shell "$file"; then
    check "shellcheck: $file" shellcheck -x -- "$file"
  elif is_python "$file"; then
    check "flake8: $file" flake8 --max-line-length 120 -- "$file"
  elif is_javascript "$file"; then
    check "eslint: $file" eslint_clean "$file"
  fi
done
check "text files: LF line ends, no trailing blanks, a newline at the end" text_files_clean "${tracked[@]}"

tap_summary style
