#!/usr/bin/env bash
# The Windows host's checks in the test command: builds both executables (preset win32, the
# i686 release users get; win64, the x86_64 build that runs under Wine here) and checks them
# statically: PE machine and subsystem, imports limited to DLLs every Windows has, the
# resources (manifest, version block, main icon), and no DPI awareness but what `physical` asks for. The version they must
# carry is the one CMake wrote beside each executable (version.txt in the build folder, from
# project()).
# Reports in TAP ("ok N - name", "not ok N - name"), ending with "windows: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2

# shellcheck source=tests/tap.sh
source tests/tap.sh
# shellcheck source=tests/windows/pe.sh
source tests/windows/pe.sh

build() { cmake --preset "$1" > /dev/null && cmake --build --preset "$1" -j "$(nproc)" > /dev/null; }
has() { grep -q -F -- "$2" <<<"$1"; }
has_line() { grep -q -x -F -- "$2" <<<"$1"; }
lacks() { ! grep -q -i -E -- "$2" <<<"$1"; }

for preset in win32 win64; do
  check "the $preset preset builds" build "$preset"
done

for target in build/win32/trevasso.exe:i686 build/win64/trevasso.exe:x86_64; do
  exe=${target%%:*}
  arch=${target##*:}
  label="$(basename "$(dirname "$exe")")/$(basename "$exe")"
  case "$arch" in
    i686)   format=pei-i386 ;;
    x86_64) format=pei-x86-64 ;;
    *) echo "unknown architecture $arch" >&2; exit 2 ;;
  esac
  if [ ! -f "$exe" ]; then
    tap_result 1 "$label: missing"; continue
  fi
  version=$(cat "$(dirname "$exe")/version.txt")
  headers=$("$arch-w64-mingw32-objdump" -p "$exe")
  dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers")
  manifest=$(wrestool -x --raw -t24 "$exe")
  version_block=$("$arch-w64-mingw32-windres" -i "$exe" -O rc)
  icons=$(wrestool -x -t14 -n MAINICON "$exe" | icotool -l -)

  check "$label: machine $format" has "$headers" "file format $format"
  check "$label: GUI subsystem" has "$headers" "(Windows GUI)"
  check "$label: imports KERNEL32.dll" has "$dlls" KERNEL32.dll
  check "$label: imports USER32.dll" has "$dlls" USER32.dll
  check "$label: imports only KERNEL32.dll, USER32.dll, GDI32.dll, msvcrt.dll" only_system_dlls "$dlls"
  check "$label: manifest depends on Common-Controls 6.0.0.0" \
    grep -q -E 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest"
  check "$label: manifest asks for asInvoker without uiAccess" \
    has "$manifest" '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
  for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
            4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
            8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    check "$label: manifest supports OS {$os}" has "$manifest" "{$os}"
  done
  check "$label: manifest declares no DPI awareness" lacks "$manifest" '<dpiAware|<dpiAwareness'
  # At run time only with `physical`: the three calls that make the process per-monitor aware
  # (or system aware) and the four that read the awareness back are looked up by name then, and
  # none is imported, so the program starts where they are missing and a start without the word
  # never reaches them.
  check "$label: names only the calls that make it per-monitor aware with physical, and read it back" \
    test "$(strings -a "$exe" | grep -i 'DpiAware' | LC_ALL=C sort | tr '\n' ' ')" \
    = 'GetAwarenessFromDpiAwarenessContext GetProcessDpiAwareness GetThreadDpiAwarenessContext IsProcessDPIAware '\
'SetProcessDPIAware SetProcessDpiAwareness SetProcessDpiAwarenessContext '
  check "$label: imports no call that changes its DPI awareness" lacks "$headers" 'DpiAware'
  check "$label: manifest names the program version $version" \
    has "$manifest" "<assemblyIdentity type=\"win32\" name=\"Trevasso\" version=\"$version\""
  for value in FileDescription:Trevasso ProductName:Trevasso FileVersion:"$version" ProductVersion:"$version"; do
    check "$label: version block has ${value%%:*} ${value#*:}" \
      has "$version_block" "VALUE \"${value%%:*}\", \"${value#*:}\""
  done
  for number in FILEVERSION PRODUCTVERSION; do
    check "$label: version block has $number ${version//./, }" has_line "$version_block" " $number ${version//./, }"
  done
  check "$label: main icon is one 16 x 16 image" \
    test "$(grep -c -- '--icon' <<<"$icons")-$(grep -c -- '--width=16 --height=16' <<<"$icons")" = 1-1
done

tap_summary windows
