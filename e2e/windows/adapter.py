"""The Windows host: build/win64/trevasso.exe under 64-bit Wine (e2e/windows/wine.py), on the
shared Xorg desktop. Variants: windows-wine8, the machine's own Wine 8; windows-wine10, Wine 10
in the Debian root trixie-wine (e2e/windows/roots.txt), run through scripts/root.sh. Each has
a prefix of its own: the two wineservers do not speak the same protocol.

e2e_helper.exe (build/win64, a Wine process of its own) is the harness's hands inside
Wine: it moves the cursor with SetCursorPos (moving it with xdotool would leave Wine's own
record of the cursor behind), starts trevasso.exe, inspects its windows. It answers one
line per command; the command is the step word of the table.

Ticks are counted without touching the program: the prefix's RelayInclude limits Wine's
relay trace to user32.GetCursorPos, and only the program runs with WINEDEBUG=+relay (the
helper passes it on to the child alone), so its standard error, which goes to a file here,
gets one 'Call user32.GetCursorPos' line per cursor read: one per tick.

Scaling (windows-wine10 alone; Wine 8 gives every monitor 96 DPI and every process physical
pixels). The tables write physical pixels, each monitor with its scaling ("2880x1620@0,0:150%").
trevasso.exe is DPI-unaware, and Wine 10 gives it logical pixels, as Windows does; the helper is
per-monitor aware and works in physical ones. All monitors at one scaling: LogPixels (96 for
100 %), which Wine's desktop process reads when it starts, so a change restarts Wine. A scaled
primary at 0,0 beside unscaled monitors: Wine's emulation of mixed scaling, the primary's DPI
written into Wine's display cache by the helper (primary-dpi) after every layout change, which
every change wipes. Either is checked before a row runs: the DPIs and the monitors a
DPI-unaware program sees, from a new process and from the helper.
"""

import os
import shutil
import subprocess
import time

from e2e.common import ROOT, Fault, Monitor, bounds, layout_text, primary_of, table_layout
from e2e.adapter import Host
from e2e.line_helper import LineHelper
from e2e.windows import wine

PROGRAM = "build/win64/trevasso.exe"
HELPER = "build/win64/e2e_helper.exe"
TICK_LINE = b"Call user32.GetCursorPos"
ANSWER_SECONDS = 60        # a fuse: the first start in a fresh prefix is slow
SEE_SECONDS = 10           # a fuse for Wine to see a new layout

# Each variant's Wine: the version it must report, and the Debian root it runs in (None: the
# machine's own).
WINES = {"windows-wine8": ("wine-8.", None), "windows-wine10": ("wine-10.", "trixie-wine")}
ROOT_SCRIPT = os.path.join(ROOT, "scripts", "root.sh")
UNSCALED_DPI = 96
DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"


def inside(variant):
    """The words that run a command where VARIANT's Wine is (the tree bound at its own path)."""
    root = WINES[variant][1]
    return [ROOT_SCRIPT, "run", root, "--bind", ROOT, ROOT, "--"] if root else []


def dpi(scale):
    return UNSCALED_DPI * scale // 100


def logical(value, dpi_):
    """A physical coordinate as a DPI-unaware program reads it at DPI_: Wine's muldiv, rounded
    half away from zero (e2e/oracle/scaling.h)."""
    product = abs(value) * UNSCALED_DPI
    return (1 if value >= 0 else -1) * ((product + dpi_ // 2) // dpi_)


def sees(monitors):
    """The monitors a DPI-unaware program is given, each scaled by its own DPI, as monitor_list
    writes them."""
    seen = []
    for m in monitors:
        d = dpi(m.scale)
        left, top = logical(m.left, d), logical(m.top, d)
        seen.append(Monitor(left, top, logical(m.right, d) - left, logical(m.bottom, d) - top))
    return wine.monitor_list(seen)


class WindowsHost(Host):
    @classmethod
    def missing(cls, variant):
        if variant not in WINES:
            return f"no Wine for {variant} here"
        if absent := " and ".join(p for p in (PROGRAM, HELPER) if not os.path.isfile(os.path.join(ROOT, p))):
            return f"not built: {absent} missing"
        version, root = WINES[variant]
        if root:
            # Built on the first run (minutes), unpacked from the cache after that.
            prepared = subprocess.run([ROOT_SCRIPT, "prepare", root], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if prepared.returncode:
                last = (prepared.stderr.strip().splitlines() or ["no message"])[-1]
                return f"the Debian root {root} of its Wine cannot be prepared: {last}"
        try:
            answer = subprocess.run([*inside(variant), "wine", "--version"], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.strip()
        except OSError as e:
            answer = str(e)
        if not answer.startswith(version):
            return f"its Wine answers '{answer}' to --version, want {version}*"
        return ""

    @classmethod
    def scales(cls, variant):
        return variant == "windows-wine10"

    def __init__(self, variant, desk, work, log):
        super().__init__(variant, desk, work, log)
        self.program = os.path.join(ROOT, PROGRAM)
        self.helper_exe = os.path.join(ROOT, HELPER)
        self.prefix = os.path.join(work, "prefix")
        self.inside = inside(variant)
        self.log_pixels = UNSCALED_DPI     # a fresh prefix's
        try:
            self.wine = wine.wine_prefix(
                self.prefix, [("HKCU\\Software\\Wine\\Debug", "RelayInclude", "user32.GetCursorPos")], self.inside)
        except BaseException:   # also Ctrl-C: the prefix's wineserver must not outlive the run
            wine.wine_stop(wine.wine_env(self.prefix), self.inside)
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
        self.helper = LineHelper([*self.inside, "wine", self.helper_exe, "serve", wine.winpath(self.program)], env,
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

    def scaling(self, monitors):
        """(LogPixels, the primary's own DPI or None) for MONITORS; a Fault for scalings Wine
        cannot show."""
        scales = {m.scale for m in monitors}
        if scales == {100}:
            return UNSCALED_DPI, None
        if not self.scales(self.variant):
            raise Fault(f"{self.variant} gives every monitor 96 DPI: it cannot show {layout_text(monitors)}")
        if len(scales) == 1:
            return dpi(scales.pop()), None
        primary = primary_of(monitors)
        # Wine scales every monitor's rectangle about the origin: only the primary's stays where
        # Windows would put it.
        if primary.scale == 100 or any(m.scale != 100 for m in monitors if not m.primary):
            raise Fault(f"Wine's emulation of different scalings shows only a scaled primary (at 0,0) beside "
                        f"unscaled monitors, not {layout_text(monitors)}")
        return UNSCALED_DPI, dpi(primary.scale)

    def check_scaling(self, monitors, new_process):
        """Each monitor has its DPI, and a DPI-unaware program sees the monitors scaled by them:
        asked of the helper, and with NEW_PROCESS first of a new Wine process (a change of
        Wine's display cache reaches running processes once a new one has started)."""
        questions = ["monitors", "monitor-dpis", "monitors-unaware"]
        want_dpis = " ".join(sorted(f"{m.left},{m.top},{m.right},{m.bottom}={dpi(m.scale)}" for m in monitors))
        want_seen = sees(monitors)
        answers = []
        if new_process:
            answers.append(("a new Wine process", wine.wine_ask(self.helper_exe, questions, self.env, self.inside)))
        answers.append(("the helper", ["ok " + self.ask(question) for question in questions]))
        for who, lines in answers:
            rects, dpis, seen = ([a.split()[1:] if a.startswith("ok") else [] for a in lines] + [[]] * 3)[:3]
            got_dpis = " ".join(sorted(f"{r.rstrip('*')}={d}" for r, d in zip(rects, dpis)))
            if got_dpis != want_dpis or len(rects) != len(dpis):
                raise Fault(f"{who} is given the monitors and DPIs '{got_dpis}', want '{want_dpis}'")
            if " ".join(sorted(seen)) != want_seen:
                raise Fault(f"{who}, when DPI-unaware, is given the monitors '{' '.join(sorted(seen))}', "
                            f"want '{want_seen}'")

    def set_layout(self, monitors):
        log_pixels, primary_dpi = self.scaling(monitors)
        # A Wine process keeps the X-to-screen offset it started with, and its desktop process
        # the LogPixels.
        if self.desk.arrange(monitors) or log_pixels != self.log_pixels:
            self.stop_helper()
            wine.wine_stop(self.wine, self.inside)
        if log_pixels != self.log_pixels:
            with open(self.prefix + ".wineboot.log", "a") as log:
                wine.reg_add(self.wine, [(DESKTOP_KEY, "LogPixels", log_pixels, "REG_DWORD")], log, self.inside)
            wine.wine_stop(self.wine, self.inside)   # reg started a desktop process, which took the old one
            self.log_pixels = log_pixels
        seen_ok, seen = wine.check_wine_monitors(self.helper_exe, monitors, self.env, self.inside)
        if not seen_ok:
            raise Fault(f"Wine sees the monitors '{seen}', want '{wine.monitor_list(monitors)}'")
        if self.helper is None or not self.helper.running():
            self.start_helper()
        self.wait_for_clip(monitors)
        self.scale_monitors(monitors, primary_dpi)
        # The cursor reaches every monitor where the X server has it, the same place shifted.
        for m in monitors:
            self.move((m.left + m.width // 2, m.top + m.height // 2))

    def scale_monitors(self, monitors, primary_dpi):
        """Gives the primary its own DPI (mixed scaling) and checks the scaling Wine shows; on a
        Wine that cannot scale, nothing."""
        if primary_dpi:
            self.ask(f"primary-dpi {primary_dpi}")
        if self.scales(self.variant):
            self.check_scaling(monitors, new_process=bool(primary_dpi))

    def change_layout(self, monitors):
        log_pixels, primary_dpi = self.scaling(monitors)
        if log_pixels != self.log_pixels:
            raise Fault("the monitors' one scaling changes: Wine's desktop reads it when it starts, not while "
                        "the program runs")
        if self.desk.arrange(monitors):
            raise Fault("the primary's origin in X moved: not possible while Wine runs")
        want = wine.monitor_list(monitors)
        deadline = time.monotonic() + SEE_SECONDS
        while (seen := wine.sorted_monitors(self.ask("monitors"))) != want:
            if time.monotonic() > deadline:
                raise Fault(f"Wine did not see the new monitors '{want}' (it sees '{seen}')")
            time.sleep(0.05)
        self.wait_for_clip(monitors)
        self.scale_monitors(monitors, primary_dpi)
        # The X server moves the pointer while it rearranges the outputs (even off a
        # monitor that stays), and Wine learns of it only from its own moves: a later
        # SetCursorPos to the place Wine remembers would be skipped. GetCursorPos cannot
        # tell: once Wine's record is 100 ms old it answers with the X server's pointer.
        # So tell Wine where the pointer is, always, as a mouse would.
        self.move(self.cursor())

    # The program --------------------------------------------------------------------

    def start(self, word, words):
        if any(m.scale != 100 for m in self.desk.monitors):
            # The scaling the row wants is still there (the display cache holds a mixed one only
            # until the next layout change).
            self.check_scaling(self.desk.monitors, new_process=False)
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
        if word == "sees":
            want, seen = wine.monitor_list(table_layout(arg)), wine.sorted_monitors(self.ask("monitors-unaware"))
            if seen != want:
                raise Fault(f"a DPI-unaware program is given the monitors '{seen}', want '{want}'")
            return seen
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
        if self.scales(self.variant):
            for what, command in (("the cursor as a DPI-unaware program reads it", "cursor-unaware"),
                                  ("monitors a DPI-unaware program is given", "monitors-unaware"),
                                  ("each monitor's DPI, in the order Wine gives them", "monitor-dpis")):
                try:
                    lines.append(f"{what}: {self.ask(command, 5)}")
                except Fault as e:
                    lines.append(f"{what}: ({e})")
        lines.append(f"monitors a new Wine process sees: {wine.wine_monitors(self.helper_exe, self.env, self.inside)}")
        lines.append(f"monitors set with xrandr: {layout_text(self.desk.monitors)}")
        return lines

    def stop(self):
        if self.helper is not None and self.helper.running():
            self.ask("stop")
        if self.pressed:
            # Wine 8 and 10 keep reporting a button that SendInput pressed as down, even once
            # it was released (seen): a fresh wineserver starts with none.
            for button in sorted(self.pressed):
                self.ask(f"release {button}")
            self.pressed.clear()
            self.stop_helper()
            wine.wine_stop(self.wine, self.inside)
            self.set_layout(self.desk.monitors)

    def close(self):
        self.stop_helper()
        wine.wine_stop(self.wine, self.inside)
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
