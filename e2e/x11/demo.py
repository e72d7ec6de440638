#!/usr/bin/env python3
"""Shows the X11 program's main job on a virtual desktop (Xorg with the dummy driver) whose two
monitors meet only at a corner: pushed right along the bottom row, the pointer is stuck at
1919,1079 without Trevasso and carried across with it. The pushes are XTest relative motions
made by the end-to-end helper (build/x11/e2e_x11_helper), which answers a push once the
program's tick that saw it is over: no waiting by the clock."""

import os
import signal
import subprocess
import sys

from e2e import xorg
from e2e.common import ROOT, end_process, table_layout
from e2e.line_helper import LineHelper

PROGRAM = os.path.join(ROOT, "build", "x11", "trevasso")
HELPER = os.path.join(ROOT, "build", "x11", "e2e_x11_helper")
ANSWER_SECONDS = 30   # a fuse: the helper's own waits end after 10 s


def push_along_bottom_row(helper, *steps):
    x, y = map(int, helper.ask("cursor", ANSWER_SECONDS).split())
    line = f"  pointer at {x},{y}"
    for dx in steps:
        x, y = map(int, helper.ask(f"move {x + dx} {y}", ANSWER_SECONDS).split())
        line += f", pushed {dx} right: {x},{y}"
    print(line)
    return f"{x},{y}"


def main():
    work = os.path.join(ROOT, "build", "x11-demo")
    os.makedirs(work, exist_ok=True)
    desk = xorg.Desktop(work)
    helper = program = None
    try:
        desk.arrange(table_layout("1920x1080@0,0 1920x1080@1920,1080"))
        with open(os.path.join(work, "helper.log"), "ab") as log:
            helper = LineHelper([HELPER, "serve"], desk.env, log)
        print(f"X11 desktop {desk.display}, monitors (xrandr): 1920x1080+0+0 and 1920x1080+1920+1080, "
              "touching at a corner")
        print("Without Trevasso:")
        helper.ask("park 1900 1079", ANSWER_SECONDS)
        print(f"  stuck at {push_along_bottom_row(helper, 10, 10, 10)}")

        helper.ask("park 1900 1079", ANSWER_SECONDS)   # a warp, before the program runs
        program = subprocess.Popen([PROGRAM], env=desk.env, stdin=subprocess.DEVNULL)
        helper.ask(f"watch {program.pid}", ANSWER_SECONDS)
        helper.ask("started", ANSWER_SECONDS)
        print(f"With Trevasso ({os.path.relpath(PROGRAM, ROOT)}, pid {program.pid}):")
        landed = push_along_bottom_row(helper, 10, 10)
        print(f"  carried to {landed}")
        program.send_signal(signal.SIGTERM)
        status = program.wait(10)
        program = None
        print(f"  stopped by SIGTERM, exit code {status}")
        return 0 if landed == "1920,1080" and status == 0 else 1
    finally:
        if program:
            end_process(program)
        if helper:
            helper.close()
        desk.stop()


if __name__ == "__main__":
    sys.exit(main())
