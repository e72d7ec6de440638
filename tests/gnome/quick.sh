#!/usr/bin/env bash
# The GNOME extension's quick loop: its JavaScript tests straight from host/gnome/js/, without
# CMake, in seconds. Stages both extension folders in a folder of mktemp's as the build does
# (host/gnome/CMakeLists.txt: the 43/44 files as they stand, the 45+ ones with the export line
# of host/gnome/es_module.cmake, the schema compiled), then runs the host's tests
# (host_test.js), the entries' (entry_test.js, with Mutter's typelibs) and the rules against the
# native ones (rules_oracle.js without the deliberate faults; build/native/landing_oracle as the
# last native build left it). The whole proof is tests/gnome/check_rules.sh; ctest --preset
# gnome runs the same tests on the build's folders.
# Usage: tests/gnome/quick.sh [--no-rules]   (SEED=N asks the rules the questions of an earlier
#   run again; --no-rules leaves the rules out, which take most of the time)
# Prints each test's TAP; exits 1 when one failed.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

rules=1
case "${1:-}" in
  '') ;;
  --no-rules) rules= ;;
  *) echo "usage: tests/gnome/quick.sh [--no-rules]" >&2; exit 2 ;;
esac
uuid=trevasso@trevasso.github.io
js=host/gnome/js
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for variant in 43 45; do
  stage=$work/extension-$variant/$uuid
  mkdir -p "$stage/schemas"
  cp "$js/extension-$variant.js" "$stage/extension.js"
  cp "$js/prefs-$variant.js" "$stage/prefs.js"
  # What the entries read of it; the release's versions and address are the build's.
  sed -e "s|@TREVASSO_GNOME_UUID@|$uuid|" -e 's|@TREVASSO_GNOME_SCHEMA@|org.gnome.shell.extensions.trevasso|' \
    -e 's|@[A-Z0-9_]*@||' host/gnome/metadata.json.in > "$stage/metadata.json"
  for file in rules host settingsPage; do
    if [ "$variant" = 43 ]; then
      cp "$js/$file.js" "$stage/"
    else
      names=$(sed -n 's|^/\* exported \(.*\) \*/$|\1|p' "$js/$file.js")
      { cat "$js/$file.js"; printf '\nexport {%s};\n' "$names"; } > "$stage/$file.js"
    fi
  done
  cp host/gnome/schemas/*.gschema.xml "$stage/schemas/"
  glib-compile-schemas --strict "$stage/schemas" || exit 1
done
stages=("$work/extension-43/$uuid" "$work/extension-45/$uuid")

status=0
gjs -m tests/gnome/host_test.js "${stages[@]}" || status=1

typelibs=(/usr/lib/*/mutter-*/Meta-*.typelib)
if [ -e "${typelibs[0]}" ]; then
  for part in extensions prefs; do
    GI_TYPELIB_PATH=$(dirname "${typelibs[0]}") gjs -m tests/gnome/entry_test.js "${stages[@]}" "$part" || status=1
  done
else
  echo "# the entries' tests left out: no Mutter typelibs (scripts/install-deps.sh gnome-run)"
fi

oracle=build/native/landing_oracle
if [ -z "$rules" ]; then
  :
elif [ -x "$oracle" ]; then
  seed=${SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
  mkdir "$work/rules"
  echo 'lags apart | 3000' | "$oracle" > "$work/rules/lags-apart.native"
  gjs -m tests/gnome/rules_oracle.js questions "$seed" "$work/rules" || exit 1
  for questions in "$work"/rules/*.questions; do
    "$oracle" < "$questions" > "${questions%.questions}.native"
  done
  gjs -m tests/gnome/rules_oracle.js check "$seed" "$work/rules" "${stages[@]}" "$js/rules.js" --no-faults || status=1
else
  echo "# the rules' check left out: no $oracle (cmake --preset native && cmake --build --preset native" \
    "--target landing_oracle)"
fi
exit "$status"
