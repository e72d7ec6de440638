# shellcheck shell=bash
# What the Windows checks (check.sh, check_release.sh) ask of a PE file.

# The DLL names of a PE file's import table (one a line) are all DLLs every Windows has.
only_system_dlls() { ! grep -v -x -E 'GDI32.dll|KERNEL32.dll|USER32.dll|msvcrt.dll' <<<"$1"; }
