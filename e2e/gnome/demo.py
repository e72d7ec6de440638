#!/usr/bin/env python3
"""Shows the GNOME Shell extension's main job in a headless gnome-shell (e2e/gnome/shell.py):
two monitors side by side, the right one a row lower. Pushed right along the primary's top
row, the pointer is stuck at 1919,0 without the extension (nothing lies beside that row) and
carried onto the neighbour's top row, 1920,1, with it."""

import os
import sys
import tempfile

from e2e.gnome import shell

LAYOUT = [(0, 0, 1920, 1080, True), (1920, 1, 1920, 1080, False)]


def push_along_top_row(sh, *steps):
    line = f"  pointer at {point(sh)}"
    for dx in steps:
        sh.move_by(dx, 0)
        line += f", pushed {dx} right: {point(sh)}"
    print(line)


def point(sh):
    x, y, _ = sh.pointer()
    return f"{x},{y}"


def main():
    work = tempfile.mkdtemp(prefix="gnome-demo.", dir=os.path.join(shell.ROOT, "build"))
    sh = shell.Shell(work)
    try:
        sh.start([(1920, 1080)] * 2)
        sh.apply(LAYOUT)
        print(f"{sh.run('gnome-shell', '--version').strip()}, headless; monitors (Mutter's DisplayConfig): "
              "1920x1080+0+0 (primary) and 1920x1080+1920+1, one row lower")
        print("Without the extension:")
        sh.warp(1900, 0)
        push_along_top_row(sh, 10, 10, 10)
        print(f"  stuck at {point(sh)}")
        sh.warp(1900, 0)   # before the extension runs: it ticks on every move, warps too
        sh.eval(f"imports.ui.main.extensionManager.enableExtension('{shell.UUID}')")
        sh.await_true(f"{shell.TREVASSO_JS}?.state", "the extension enabled", want=lambda state: state == 1)
        print(f"With the extension ({os.path.relpath(shell.EXTENSION, shell.ROOT)}, enabled):")
        push_along_top_row(sh, 10, 10)
        print(f"  carried to {point(sh)}")
        return 0 if point(sh) == "1920,1" else 1
    finally:
        sh.close()


if __name__ == "__main__":
    sys.exit(main())
