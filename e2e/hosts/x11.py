"""The X11 host: build/x11/trevasso, native, on the shared Xorg desktop.

e2e_x11_helper (build/x11, e2e/x11/e2e_x11_helper.cpp) is the harness's hands: it moves
the pointer as a mouse does, with one XTest relative motion per move (never a warp: a warp
makes no raw motion, and the program is woken by raw motion only; the pointer is warped only
to park it before the program starts), starts the program and counts its ticks with the X
RECORD extension (one QueryPointer request per tick), without touching the program.

The X11 program reads the pointer when the mouse moves, not on a timer (only while a lag
withholds a jump does it tick every millisecond). So every count of its ticks first gives it
a motion of 0,0, which moves nothing but is raw motion (a mouse moved by less than a pixel),
and waits for the tick it brings: the count grows by one a call, the way an idle timer tick
reads the cursor on Windows.

The table's points are virtual-screen pixels (the primary at 0,0); the X server's are root
coordinates, the same shifted by the primary's origin in X (desktop.Desktop.origin).

Steps of its own (see e2e/scenarios.txt): start-ends, env:NAME=VALUE, unenv:NAME,
exit:N, running, signal:NAME, output:OUT,ERR, jumps:N, jump-by-itself, server-ends.
"""

import os
import time

import desktop
from desktop import Fault
from hosts._line_helper import LineHelper

NAME = "x11"

PROGRAM = "build/x11/trevasso"
HELPER = "build/x11/e2e_x11_helper"
ANSWER_SECONDS = 30        # a fuse: the helper's own waits end after 10 s


def missing(root):
    return " and ".join(p for p in (PROGRAM, HELPER) if not os.path.isfile(os.path.join(root, p)))


def make(desk, work, log):
    return X11Host(desk, work, log)


def start_helper(helper, program, env, stderr_path):
    """An e2e_x11_helper serving on the display of ENV."""
    with open(stderr_path, "ab") as stderr:
        return LineHelper([helper, "serve", program], env, stderr)


class X11Host:
    def __init__(self, desk, work, log):
        self.desk, self.work, self.log = desk, work, log
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        self.program = os.path.join(root, PROGRAM)
        self.helper_path = os.path.join(root, HELPER)
        self.helper = start_helper(self.helper_path, self.program, desk.env, os.path.join(work, "helper.log"))
        self.pid = None

    def ask(self, line):
        return self.helper.ask(line, ANSWER_SECONDS)

    def to_x(self, point):
        return point[0] + self.desk.origin[0], point[1] + self.desk.origin[1]

    def from_x(self, point):
        return point[0] - self.desk.origin[0], point[1] - self.desk.origin[1]

    # Layouts ------------------------------------------------------------------------

    def check_monitors(self, monitors):
        """The X server has the monitors, shifted into root coordinates."""
        want = desktop.monitor_list(monitors)
        seen = []
        for rect in self.ask("monitors").split():
            primary = rect.endswith("*")
            left, top, right, bottom = map(int, rect.rstrip("*").split(","))
            (left, top), (right, bottom) = self.from_x((left, top)), self.from_x((right, bottom))
            seen.append(f"{left},{top},{right},{bottom}{'*' if primary else ''}")
        if " ".join(sorted(seen)) != want:
            raise Fault(f"the X server has the monitors '{' '.join(sorted(seen))}', want '{want}'")

    def set_layout(self, monitors):
        self.desk.arrange(monitors)
        self.check_monitors(monitors)

    def change_layout(self, monitors):
        # The program reads the monitors on RandR's events, which reach it before the
        # motion of the next move or tick count: no wait here. Unlike Wine, it keeps no
        # offset from the primary's origin, so the whole layout may move in X.
        self.desk.arrange(monitors)
        self.check_monitors(monitors)

    # The program --------------------------------------------------------------------

    def start(self, word, words):
        """`start`: runs until stopped; `start-ends`: ends by itself (an error, --version),
        and reads no pointer."""
        if word == "start":
            self.pid = int(self.ask(f"start {words}".rstrip()))
            return True
        if word == "start-ends":
            self.pid = int(self.ask(f"launch {words}".rstrip()))
            return False
        raise Fault(f"the X11 host has no step '{word}'")

    def move(self, point):
        self.ask("move {} {}".format(*self.to_x(point)))

    def ticks(self):
        return int(self.ask("tick"))

    def cursor(self):
        return self.desk.cursor()

    def command(self, word, arg):
        if word == "output":
            want = arg.split(",")
            out, err, first = (self.ask("lines").split(" ", 2) + [""])[:3]
            if [out, err] != want:
                raise Fault(f"the program wrote {out} lines on stdout and {err} on stderr, want "
                            f"{want[0]} and {want[1]}; stderr begins: '{first}'")
            return first
        if word == "jumps":
            jumps = self.ask("jumps")
            if jumps != arg:
                raise Fault(f"the program jumped {jumps} times, want {arg}")
            return jumps
        if word == "server-ends":
            return self.server_ends()
        return self.ask(f"{word} {arg}".rstrip())

    def server_ends(self):
        """Starts the program on an X server of its own, ends that server, and wants the
        program to end with exit code 0, quietly."""
        folder = os.path.join(self.work, "own-server")
        xorg, display = desktop.start_xorg(folder)
        own = None
        try:
            own = start_helper(self.helper_path, self.program, dict(self.desk.env, DISPLAY=display),
                         os.path.join(folder, "helper.log"))
            own.ask("start", ANSWER_SECONDS)
            desktop.end_process(xorg)
            code = own.ask("exit 0", ANSWER_SECONDS)
            lines = own.ask("lines", ANSWER_SECONDS)
            if lines.split(" ")[:2] != ["0", "0"]:
                raise Fault(f"the program wrote when the server ended (stdout, stderr, first line): {lines}")
            return code
        finally:
            if own:
                own.close()
            desktop.end_process(xorg)

    def program_pid(self):
        if self.pid is None:
            raise Fault("no program was started")
        return self.pid

    def report(self):
        lines = [f"cursor {self.cursor()}, in X root coordinates {self.desk.pointer.position()}"]
        for what, command in (("monitors the X server has (root coordinates)", "monitors"),
                              ("the program's ticks", "seen")):
            try:
                lines.append(f"{what}: {self.helper.ask(command, 5)}")
            except Fault as e:
                lines.append(f"{what}: ({e})")
        lines.append(f"monitors set with xrandr: {desktop.layout_text(self.desk.monitors)}")
        return lines

    def stop(self):
        self.ask("stop")
        self.pid = None

    def close(self):
        if self.helper:
            self.helper.close()
            self.helper = None
