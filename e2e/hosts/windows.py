"""The Windows host: build/win64/trevasso.exe under 64-bit Wine (e2e/windows/wine.py), on the
shared Xorg desktop. Variant: windows-wine8, the machine's own Wine.

e2e_helper.exe (build/win64, a Wine process of its own) is the harness's hands inside
Wine: it moves the cursor with SetCursorPos (moving it with xdotool would leave Wine's own
record of the cursor behind), starts trevasso.exe, inspects its windows. It answers one
line per command; the command is the step word of the table.

Ticks are counted without touching the program: the prefix's RelayInclude limits Wine's
relay trace to user32.GetCursorPos, and only the program runs with WINEDEBUG=+relay (the
helper passes it on to the child alone), so its standard error, which goes to a file here,
gets one 'Call user32.GetCursorPos' line per cursor read: one per tick.
"""

import os
import shutil
import time

from e2e.common import ROOT, Fault, bounds, layout_text, primary_of, table_layout
from e2e.hosts.base import Host
from e2e.line_helper import LineHelper
from e2e.windows import wine

PROGRAM = "build/win64/trevasso.exe"
HELPER = "build/win64/e2e_helper.exe"
TICK_LINE = b"Call user32.GetCursorPos"
ANSWER_SECONDS = 60        # a fuse: the first start in a fresh prefix is slow
SEE_SECONDS = 10           # a fuse for Wine to see a new layout
MONITOR_TRIES = 20


class WindowsHost(Host):
    @classmethod
    def missing(cls, variant):
        if variant != "windows-wine8":
            return f"no Wine for {variant} here"
        if absent := " and ".join(p for p in (PROGRAM, HELPER) if not os.path.isfile(os.path.join(ROOT, p))):
            return f"not built: {absent} missing"
        return ""

    def __init__(self, variant, desk, work, log):
        super().__init__(variant, desk, work, log)
        self.program = os.path.join(ROOT, PROGRAM)
        self.helper_exe = os.path.join(ROOT, HELPER)
        self.prefix = os.path.join(work, "prefix")
        try:
            self.wine = wine.wine_prefix(
                self.prefix, [("HKCU\\Software\\Wine\\Debug", "RelayInclude", "user32.GetCursorPos")])
        except BaseException:   # also Ctrl-C: the prefix's wineserver must not outlive the run
            wine.wine_stop(wine.wine_env(self.prefix))
            raise
        self.env = dict(desk.env, **self.wine)
        self.helper = None
        self.trace_path = os.path.join(work, "program-trace.log")
        self.trace_out = None
        self.trace_in = None
        self.trace_rest = b""
        self.tick_count = 0
        self.pressed = set()      # mouse buttons held down by a step

    # The helper ---------------------------------------------------------------------

    def start_helper(self):
        if self.trace_out is None:
            self.trace_out = open(self.trace_path, "ab")
            self.trace_in = open(self.trace_path, "rb")
        env = dict(self.env, E2E_PROGRAM_WINEDEBUG="-all,+relay")
        # The helper's standard error is the program's too: the trace is read from there.
        self.helper = LineHelper(["wine", self.helper_exe, "serve", wine.winpath(self.program)], env,
                                 self.trace_out)

    def stop_helper(self):
        if self.helper is None:
            return
        self.helper.close()
        self.helper = None

    def ask(self, line, seconds=ANSWER_SECONDS):
        """Sends one command; returns the answer's text after 'ok', or raises Fault."""
        if self.helper is None:
            raise Fault(f"the helper is not running (asked '{line}')")
        return self.helper.ask(line, seconds)

    # Layouts ------------------------------------------------------------------------

    def wait_for_clip(self, monitors):
        """Waits until Wine keeps the cursor inside all the monitors, not the old desktop:
        a jump onto a new monitor would stop at the old border."""
        want = ",".join(map(str, bounds(monitors)))
        deadline = time.monotonic() + SEE_SECONDS
        while (clip := self.ask("clip")) != want:
            if time.monotonic() > deadline:
                raise Fault(f"Wine keeps the cursor inside {clip}, want {want}")
            time.sleep(0.05)

    def set_layout(self, monitors):
        if self.desk.arrange(monitors):
            # A Wine process keeps the X-to-screen offset it started with.
            self.stop_helper()
            wine.wine_stop(self.wine)
        seen_ok, seen = wine.await_wine_monitors(self.helper_exe, MONITOR_TRIES, monitors, self.env)
        if not seen_ok:
            raise Fault(f"Wine sees the monitors '{seen}', want '{wine.monitor_list(monitors)}'")
        if self.helper is None or not self.helper.running():
            self.start_helper()
        self.wait_for_clip(monitors)
        # The cursor reaches every monitor where the X server has it, the same place shifted.
        for m in monitors:
            self.move((m.left + m.width // 2, m.top + m.height // 2))

    def change_layout(self, monitors):
        if self.desk.arrange(monitors):
            raise Fault("the primary's origin in X moved: not possible while Wine runs")
        want = wine.monitor_list(monitors)
        deadline = time.monotonic() + SEE_SECONDS
        while (seen := wine.sorted_monitors(self.ask("monitors"))) != want:
            if time.monotonic() > deadline:
                raise Fault(f"Wine did not see the new monitors '{want}' (it sees '{seen}')")
            time.sleep(0.05)
        self.wait_for_clip(monitors)
        # The X server moves the pointer while it rearranges the outputs (even off a
        # monitor that stays), and Wine learns of it only from its own moves: a later
        # SetCursorPos to the place Wine remembers would be skipped. GetCursorPos cannot
        # tell: once Wine's record is 100 ms old it answers with the X server's pointer.
        # So tell Wine where the pointer is, always, as a mouse would.
        self.move(self.cursor())

    # The program --------------------------------------------------------------------

    def start(self, word, words):
        primary = primary_of(self.desk.monitors)
        # Away from any edge, so the program's first tick does not jump.
        self.move((primary.width // 2, primary.height // 2))
        answer = self.ask(f"{word} {words}".rstrip())
        return answer != "box"

    def move(self, point):
        # The helper holds the program still until the X server has the pointer there
        # (see Move in e2e_helper.cpp): a condition to wait for, with a fuse.
        try:
            if self.ask(f"move {point[0]} {point[1]}") == "let go":
                self.log(f"the move to {point[0]},{point[1]} had to let the program go before it was over "
                         f"(it held a lock of Wine's); that move was not held")
            deadline = time.monotonic() + SEE_SECONDS
            while (at := self.cursor()) != tuple(point):
                if time.monotonic() > deadline:
                    raise Fault(f"the X server has the pointer at {at[0]},{at[1]}, not where it was moved to "
                                f"({point[0]},{point[1]})")
                time.sleep(0.001)
        finally:
            if self.helper is not None and self.helper.running():
                self.ask("release")

    def ticks(self):
        chunk = self.trace_in.read() if self.trace_in else b""
        if chunk:
            data = self.trace_rest + chunk
            complete = data.rfind(b"\n") + 1
            self.tick_count += data.count(TICK_LINE, 0, complete)
            self.trace_rest = data[complete:]
        return self.tick_count

    def cursor(self):
        return self.desk.cursor()

    def command(self, word, arg):
        if word == "buttons":
            down = self.ask("buttons") or "none"
            if down != arg.replace(",", " "):
                raise Fault(f"Wine has the buttons '{down}' down, want '{arg}' (the X server has "
                            f"'{self.desk.pointer.buttons() or 'none'}')")
            return down
        if word == "press":
            self.pressed.add(arg)
        return self.ask(f"{word} {arg}".rstrip())

    def program_pid(self):
        # The Linux process that runs a Windows program carries the command line it was
        # started with ("trevasso.exe WORDS" from the helper); the prefix tells ours from
        # one run by someone else on this machine.
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read().split(b"\0")[0]
                if command != b"trevasso.exe" and not command.endswith(b"\\trevasso.exe"):
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"WINEPREFIX={self.prefix}".encode() in f.read().split(b"\0"):
                        return int(pid)
            except OSError:
                continue
        raise Fault("no Linux process runs trevasso.exe in this prefix")

    def report(self):
        x, y = self.cursor()
        lines = [f"cursor in X: {x},{y}"]
        for what, command in (("cursor in Wine", "cursor"), ("monitors Wine gives the helper", "monitors"),
                              ("Wine keeps the cursor inside", "clip")):
            try:
                answer = self.ask(command, 5)
                lines.append(f"{what}: {answer.replace(' ', ',') if command == 'cursor' else answer}")
            except Fault as e:
                lines.append(f"{what}: ({e})")
        lines.append(f"monitors a new Wine process sees: {wine.wine_monitors(self.helper_exe, self.env)}")
        lines.append(f"monitors set with xrandr: {layout_text(self.desk.monitors)}")
        return lines

    def stop(self):
        if self.helper is not None and self.helper.running():
            self.ask("stop")
        if self.pressed:
            # Wine 8 keeps reporting a button that SendInput pressed as down, even once it
            # was released (seen): a fresh wineserver starts with none.
            for button in sorted(self.pressed):
                self.ask(f"release {button}")
            self.pressed.clear()
            self.stop_helper()
            wine.wine_stop(self.wine)
            self.set_layout(self.desk.monitors)

    def close(self):
        self.stop_helper()
        wine.wine_stop(self.wine)
        for f in (self.trace_in, self.trace_out):
            if f:
                f.close()
        self.trace_in = self.trace_out = None
        # The prefix is no log (its wineboot log lies beside it): it goes, also after a failure.
        shutil.rmtree(self.prefix, ignore_errors=True)

    def skip(self, monitors, steps):
        origin = bounds(monitors)[:2]
        for step in steps:
            if step.startswith("layout:") and bounds(table_layout(step[7:]))[:2] != origin:
                return ("the layout change moves the primary's origin in X (a monitor left of or above the "
                        "others), and a Wine process keeps the origin it started with")
        return ""


HOST = WindowsHost
