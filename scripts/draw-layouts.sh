#!/usr/bin/env bash
# Redraws the layout pictures README.md shows (docs/layouts/*.svg) with the
# jump-map tool, each layout without and with `corners`. With --look it also
# takes a screenshot of each in headless Chromium (build/layout-shots/*.png),
# to be looked at the way a reader sees them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh core
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target trevasso-map >/dev/null

mkdir -p docs/layouts
draw() {   # draw NAME LAYOUT: the layout is one word per monitor
  local name=$1 monitors
  read -ra monitors <<<"$2"
  build/native/tools/trevasso-map "${monitors[@]}" -o "docs/layouts/$name.svg"
  build/native/tools/trevasso-map corners "${monitors[@]}" -o "docs/layouts/$name-corners.svg"
  echo "docs/layouts/$name.svg docs/layouts/$name-corners.svg"
}
draw laptop-below-right "2560x1440@0,0 1920x1200@1600,1440"
draw corner-only "1920x1080@0,0 1920x1080@1920,1080"
draw three-heights "1280x1024@-1280,56 1920x1080@0,0 1600x1200@1920,-60"
# docs/windows.md: a 150 % laptop with a 100 % monitor along its right edge, as a DPI-unaware
# program is given it and as trevasso.exe physical is.
for view in "unaware 1920x1200@0,0 1920x1080@2880,0" "physical 2880x1800@0,0 1920x1080@2880,0"; do
  read -ra words <<<"$view"
  build/native/tools/trevasso-map "${words[@]:1}" -o "docs/layouts/mixed-scaling-${words[0]}.svg"
  echo "docs/layouts/mixed-scaling-${words[0]}.svg"
done

if [ "${1:-}" = --look ]; then
  scripts/install-deps.sh chromium
  mkdir -p build/layout-shots
  profile=$(mktemp -d)
  trap 'rm -rf "$profile"' EXIT
  for svg in docs/layouts/*.svg; do
    png=build/layout-shots/$(basename "$svg" .svg).png
    chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
      --disable-background-networking --disable-component-update --disable-sync \
      --user-data-dir="$profile" --window-size=900,700 --screenshot="$PWD/$png" "file://$PWD/$svg" >/dev/null 2>&1
    echo "$png"
  done
fi
