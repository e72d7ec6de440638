"""The Plasma host: Trevasso's KWin script and its helper, installed from the release's .deb, in a
headless KWin on Wayland with virtual outputs (e2e/plasma/kwin.py), not on the shared Xorg
desktop. Each variant is one KWin in a Debian root (kwin.VERSIONS): plasma63 KWin 6.3 (trixie),
plasma67 KWin 6.7 (forky).

KWin's virtual outputs all have the size KWin starts with: before the first row the driver tells
the adapter every layout its rows use (prepare), and KWin starts with outputs of the size that
lets most of their monitors be shown, the others being outputs scaled by the ratio of the sizes
(so only monitors of the same shape: 1920x1080 beside 1280x720, never beside 1280x1024). Layouts
are applied with kscreen-doctor, outputs the layout does not name are off. The table's layout is
shifted so that its top-left is KWin's 0,0, and points with it. KWin's barriers are off (kwinrc
[EdgeBarrier] 0, CornerBarrier false) unless a row's barriers step says otherwise (KWin then
starts anew).

The pointer moves by libei relative motion (e2e/plasma/hands.cpp) and is read from a KWin script
of the harness's (e2e/plasma/probe.js). The script ticks on KWin's pointer moves, and a motion of
0,0 is none to KWin: so a tick here is the hands' settle, the moment KWin and the helper have done
everything the motions sent so far bring about (the script's tick on each, its call to the
helper, the helper's placing and KWin's move of the pointer); ticks() waits for one and counts it.

`start` writes the settings the row's switch words give (as the project's command-line reader
reads them: the oracle, e2e/rules.py) into kwinrc's [Script-trevasso], turns the script on as
System Settings does and waits for its "Trevasso: running" in KWin's log; `stop` turns it off
and waits for the helper to end. Steps of its own (see e2e/plasma/scenarios.txt): barriers:on,
barriers:off, warned:WHAT, unwarned:WHAT, late:MS, settings:WORDS, enabled-as:HOW, stop-helper,
disable, running, bus-matches.

Shared rows KWin cannot lay out are reported as skips with the reason (skip()).
"""

import os
import re
import select
import signal
import time
from fractions import Fraction

from e2e import rules
from e2e.adapter import Host
from e2e.common import Fault, bounds, layout_text, primary_of, table_layout
from e2e.plasma import kwin

# KWin's scales are multiples of 1/120 (the Wayland fractional-scale protocol's unit); a monitor
# larger than the outputs' size would need one below 1, which the harness does not ask for.
SCALE_UNIT = 120
MOST_OUTPUTS = 4           # the soak's random layouts have at most four monitors
END_FUSE_SECONDS = 10
# What the script says in KWin's log, for warned:WHAT.
WARNINGS = {"barriers": "Trevasso: KWin held a jump"}
# How start turns the script on (enabled-as:HOW): kwinrc's [Plugins] trevassoEnabled=true or =on
# in the user's kwinrc, or =true in the system-wide one (XDG_CONFIG_DIRS) and none in the user's.
ENABLED_AS = ("true", "on", "system-wide")


def scale_between(base, size):
    """The scale that shows an output of BASE pixels as a monitor of SIZE, None when none can."""
    scale = Fraction(base[0], size[0])
    if Fraction(base[1], size[1]) != scale or scale < 1 or (scale * SCALE_UNIT).denominator != 1:
        return None
    return scale


def base_for(sizes):
    """Of SIZES, the output size that shows the most of them (the largest on a tie)."""
    return max(sizes, key=lambda base: (sum(scale_between(base, s) is not None for s in sizes), base[0] * base[1]))


class PlasmaHost(Host):
    # The program under test is a script in KWin: the soak reports KWin's memory, not judges it.
    shares_process = True

    @classmethod
    def missing(cls, variant):
        if variant not in kwin.VERSIONS:
            return f"no KWin is known for {variant} (e2e/plasma/kwin.py's VERSIONS)"
        if why := rules.missing():
            return f"not built: {why} missing"
        return kwin.missing(kwin.VERSIONS[variant])

    def __init__(self, variant, desk, work, log):
        super().__init__(variant, desk, work, log)
        self.oracle = rules.Oracle()
        try:
            self.kwin = kwin.Session(os.path.join(work, "kwin"), kwin.VERSIONS[variant])
        except BaseException:
            self.oracle.close()
            raise
        self.base, self.outputs = (1920, 1080), 2
        self.origin = (0, 0)
        self.monitors, self.row_layout = [], []
        self.running = False
        self.barriers = "off"
        self.settled = 0
        self.enabled_as = "true"
        self.late_ms = 0

    # Layouts ------------------------------------------------------------------------

    def prepare(self, layouts):
        """Starts KWin with outputs of the size that shows most of LAYOUTS' monitors, as many as
        the largest of them has (at most MOST_OUTPUTS: a row that needs more starts KWin again)."""
        self.base = base_for(sorted({(m.width, m.height) for layout in layouts for m in layout}))
        self.outputs = max(2, min(MOST_OUTPUTS, max(len(layout) for layout in layouts)))
        self.start_kwin()

    def start_kwin(self):
        self.log(f"kwin_wayland starts with {self.outputs} virtual outputs of {self.base[0]}x{self.base[1]}")
        self.kwin.start(self.outputs, self.base)
        self.log(f"{self.kwin.version_text} in {self.kwin.version.root}: trevasso-kwin installed from "
                 f"{os.path.relpath(kwin.deb_path(), kwin.ROOT)}")
        self.monitors = []

    def unshown(self, monitors):
        """The first of MONITORS KWin's outputs cannot show, None when it shows them all."""
        return next((m for m in monitors if m.scale != 100 or scale_between(self.base, (m.width, m.height)) is None),
                    None)

    def accepts(self, monitors):
        return self.unshown(monitors) is None and len(monitors) <= self.outputs

    def skip(self, monitors, steps):
        for layout in [monitors] + [table_layout(s[7:]) for s in steps if s.startswith("layout:")]:
            if odd := self.unshown(layout):
                return (f"KWin's virtual outputs are all {self.base[0]}x{self.base[1]} pixels (kwin_wayland "
                        f"--virtual) and a scale keeps their shape, so {layout_text(layout)} cannot have "
                        f"{odd.width}x{odd.height}; the plasma rows with a 1280x720 monitor (scale 1.5) run it "
                        f"so")
        return ""

    def place(self, monitors):
        if self.unshown(monitors) is not None:
            raise Fault(f"KWin cannot show {layout_text(monitors)} with outputs of {self.base[0]}x{self.base[1]}")
        if len(monitors) > self.outputs:
            if self.running:
                raise Fault(f"{layout_text(monitors)} needs more than KWin's {self.outputs} outputs while it runs")
            self.outputs = len(monitors)
            self.start_kwin()
        left, top, _, _ = bounds(monitors)
        self.origin = (-left, -top)
        placed = [(m.left + self.origin[0], m.top + self.origin[1],
                   scale_between(self.base, (m.width, m.height))) for m in monitors]
        self.kwin.apply(placed + [None] * (self.outputs - len(monitors)))
        # As the scripts see them: KWin told them of the change before kscreen-doctor ended.
        want = sorted((m.left + self.origin[0], m.top + self.origin[1], m.width, m.height) for m in monitors)
        if (seen := sorted(self.kwin.outputs_now())) != want:
            raise Fault(f"KWin's scripts see outputs {seen} (x, y, width, height), want {want}")
        self.monitors = list(monitors)
        if self.running:
            self.await_helper("after the layout change")

    def await_helper(self, after):
        """Checks that the helper can place the pointer, once KWin and the helper have settled:
        KWin hands the helper a new absolute device, resumed at once, when the outputs change,
        and the helper's Sync is answered after it read that."""
        self.kwin.settle()
        if (ready := self.kwin.helper_ready()) != "yes":
            raise Fault(f"the helper cannot place the pointer {after}: {ready}")

    def set_layout(self, monitors):
        if self.running:
            raise Fault("a layout is set for a scenario while the script runs")
        self.row_layout = list(monitors)
        if self.monitors != list(monitors):
            self.place(monitors)
        self.park()

    def change_layout(self, monitors):
        self.place(monitors)

    def park(self):
        primary = primary_of(self.monitors)
        self.move((primary.left + primary.width // 2, primary.top + primary.height // 2))

    def to_kwin(self, point):
        return point[0] + self.origin[0], point[1] + self.origin[1]

    def from_kwin(self, point):
        return point[0] - self.origin[0], point[1] - self.origin[1]

    # The script ---------------------------------------------------------------------

    def start(self, word, words):
        if word != "start":
            raise Fault(f"the Plasma host has no step '{word}'")
        self.park()
        settings = self.oracle.settings(words)
        self.kwin.set_config("Script-trevasso", CornersOnly=settings["corners"], Lag=settings["lag"])
        if self.enabled_as == "system-wide":
            self.kwin.set_config("Plugins", system_wide=True, trevassoEnabled="true")
            self.kwin.set_config("Plugins", trevassoEnabled=None)
        else:
            self.kwin.set_config("Plugins", trevassoEnabled=self.enabled_as)
        self.kwin.pass_log()
        self.kwin.scripting("start")
        said = self.kwin.for_log("Trevasso: ")
        if "Trevasso: running" not in said:
            raise Fault(f"the script did not start: {said}")
        self.running = True
        self.kwin.helper_taking_part(True)
        self.await_helper("after the script started")
        return True

    def disable(self):
        """Turns the script off as System Settings does; returns once it is unloaded and its
        helper has ended by itself."""
        helper = self.kwin.pid_of(kwin.HELPER_NAME)
        self.kwin.set_config("Plugins", trevassoEnabled="false")
        self.kwin.scripting("start")
        self.kwin.helper_taking_part(False)
        self.running = False
        if helper is not None and not self.ended(helper):
            raise Fault(f"the helper (process {helper}) still runs {END_FUSE_SECONDS} s after the script was "
                        f"turned off")
        if self.kwin.scripting("isScriptLoaded", "trevasso") != "(false,)":
            raise Fault("KWin still has the script loaded after it was turned off")

    def ended(self, pid):
        """Whether process PID ends within END_FUSE_SECONDS (a fuse; its pidfd turns readable)."""
        try:
            pidfd = os.pidfd_open(pid)
        except OSError:
            return True
        try:
            return bool(select.select([pidfd], [], [], END_FUSE_SECONDS)[0])
        finally:
            os.close(pidfd)

    def move(self, point):
        if self.late_ms:
            self.move_late(point)
            return
        x, y = self.kwin.settle()
        tx, ty = self.to_kwin(point)
        if (tx, ty) == (x, y) and self.running and self.inland(point):
            # A motion of 0,0 is none to KWin, so the script would not see the pointer here, and
            # after a layout change (KWin may have put the pointer here itself, before the script
            # had the new monitors) it has not: a pixel away and back, off every edge, where no
            # jump can come of it, as the rules see it.
            self.kwin.move_by(1, 0)
            self.kwin.move_by(-1, 0)
            return
        self.kwin.move_by(tx - x, ty - y)

    def move_late(self, point):
        """A move whose Place (if it brings one) reaches the helper late_ms after it was sent: the
        helper stopped, the move settled without it (the script has called Place by then), the
        time let pass (the lateness is what is tested), the helper let go on and settled."""
        helper = self.kwin.pid_of(kwin.HELPER_NAME)
        if helper is None:
            raise Fault("late: the helper does not run")
        x, y = self.kwin.settle()
        os.kill(helper, signal.SIGSTOP)
        try:
            self.kwin.helper_taking_part(False)
            tx, ty = self.to_kwin(point)
            self.kwin.move_by(tx - x, ty - y)
            # Not a wait on the program (the settles before and after are): the Place's age is
            # what the row tests, and only the clock can give it one.
            time.sleep(self.late_ms / 1000)
        finally:
            os.kill(helper, signal.SIGCONT)
            self.kwin.helper_taking_part(True)
            self.late_ms = 0
        self.kwin.settle()

    def settings(self, arg):
        """settings:WORDS (switch words, comma-separated, or -): the script's settings changed in
        kwinrc while it runs, as its configuration page writes them; goes on once the script has
        started again with them, its helper still the same process."""
        helper = self.kwin.pid_of(kwin.HELPER_NAME)
        settings = self.oracle.settings([] if arg == "-" else arg.split(","))
        self.kwin.pass_log()
        self.kwin.set_config("Script-trevasso", CornersOnly=settings["corners"], Lag=settings["lag"])
        said = self.kwin.for_log("Trevasso: ")
        if "Trevasso: running" not in said:
            raise Fault(f"the script did not start again with its new settings: {said}")
        self.await_helper("after the settings changed")
        if (now := self.kwin.pid_of(kwin.HELPER_NAME)) != helper:
            raise Fault(f"the helper was process {helper} before the settings changed and is {now} after")

    def bus_matches(self):
        """Checks that the helper's NameOwnerChanged match rules on the bus all name KWin (arg0):
        the bus then wakes it for no other client (dbus-daemon's Debug.Stats lists every rule)."""
        bus = ["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m"]
        owner = self.kwin.run(*bus, "org.freedesktop.DBus.GetNameOwner", kwin.HELPER_NAME).strip()
        unique = owner.split("'")[1]
        listed = self.kwin.run(*bus, "org.freedesktop.DBus.Debug.Stats.GetAllMatchRules")
        start = listed.find(f"'{unique}': ")
        if start < 0:
            raise Fault(f"the bus lists no match rules of the helper ({unique})")
        rules_text = listed[start:listed.find("]", start)]
        # gdbus quotes a string holding single quotes with double ones, as every rule does.
        ours = re.findall(r'"([^"]*NameOwnerChanged[^"]*)"', rules_text)
        if not ours or any("arg0='org.kde.KWin'" not in r for r in ours):
            raise Fault(f"the helper's NameOwnerChanged match rules: {ours or rules_text}")
        return ""

    def inland(self, point):
        """Whether POINT and the pixel right of it lie two pixels or more inside every monitor that
        holds either (a soak's layout may have monitors that overlap: a pixel well inside one can
        be on another's edge, where the nudge would make a jump)."""
        x, y = point
        holding = [m for m in self.monitors if m.left <= x + 1 and x < m.right and m.top <= y < m.bottom]
        return bool(holding) and all(m.left + 2 <= x <= m.right - 4 and m.top + 2 <= y <= m.bottom - 3
                                     for m in holding)

    def ticks(self):
        self.kwin.settle()
        self.settled += 1
        return self.settled

    def ticks_at_rest(self):
        raise Fault("the script ticks only on KWin's pointer moves, and KWin shows no count of them: "
                    "no-ticks cannot be observed on Plasma")

    def cursor(self):
        return self.from_kwin(self.kwin.settle())

    def command(self, word, arg):
        if word == "barriers":
            # KWin reads them again 200 ms after it is told to (Workspace's reconfigure timer),
            # with nothing to show when: so KWin starts anew with them, before the script does.
            # On: KWin's defaults (EdgeBarrier=100, CornerBarrier=true), a user's who never
            # opened System Settings' Screen Edges page.
            if arg not in ("on", "off"):
                raise Fault(f"barriers:{arg}: want on or off")
            if self.running:
                raise Fault("barriers: is a step before start")
            if arg == "off":
                self.kwin.set_config("EdgeBarrier", EdgeBarrier="0", CornerBarrier="false")
            else:
                self.kwin.drop_config("EdgeBarrier")
            self.barriers = arg
            layout = self.monitors
            self.start_kwin()
            self.place(layout)
            self.park()
            return ""
        if word in ("warned", "unwarned"):
            if arg not in WARNINGS:
                raise Fault(f"{word}:{arg}: the harness knows no such warning ({', '.join(WARNINGS)})")
            if word == "warned":
                return self.kwin.for_log(WARNINGS[arg])
            self.kwin.mark_log()
            if said := self.kwin.log_lines(WARNINGS[arg]):
                raise Fault(f"the script warned: {said[-1]}")
            return ""
        if word == "bus-matches":
            return self.bus_matches()
        if word == "late":
            self.late_ms = int(arg)
            return ""
        if word == "settings":
            self.settings(arg)
            return ""
        if word == "enabled-as":
            if arg not in ENABLED_AS or self.running:
                raise Fault(f"enabled-as:{arg}: a step before start, one of {', '.join(ENABLED_AS)}")
            self.enabled_as = arg
            return ""
        if word == "stop-helper":
            helper = self.kwin.pid_of(kwin.HELPER_NAME)
            if helper is None:
                raise Fault("the helper does not run")
            os.kill(helper, signal.SIGTERM)
            if not self.ended(helper):
                raise Fault(f"the helper (process {helper}) still runs {END_FUSE_SECONDS} s after TERM")
            return ""
        if word == "disable":
            self.disable()
            return ""
        if word == "running":
            if self.kwin.scripting("isScriptLoaded", "trevasso") != "(true,)":
                raise Fault("KWin has not the script loaded")
            if (ready := self.kwin.helper_ready()) != "yes":
                raise Fault(f"the helper cannot place the pointer: {ready}")
            return ""
        raise Fault(f"the Plasma host has no step '{word}'")

    def program_pid(self):
        return self.kwin.kwin_pid

    def report(self):
        lines = []
        try:
            x, y = self.kwin.settle()
            lines.append(f"cursor {self.from_kwin((x, y))}, in KWin's coordinates {x},{y}")
            lines.append("KWin's outputs (name, enabled, x, y, pixels, scale): " + "; ".join(
                f"{o['name']} {o['enabled']} {o['pos']['x']},{o['pos']['y']} {o['size']['width']}x"
                f"{o['size']['height']} {o['scale']}" for o in self.kwin.screens()))
            lines.append(f"the helper: {self.kwin.helper_ready()}")
        except Fault as e:
            lines.append(f"KWin: ({e})")
        lines.append(f"monitors set: {layout_text(self.monitors)}, origin in KWin {self.origin}; "
                     f"barriers {self.barriers}")
        lines += [f"KWin's log: {line}" for line in self.kwin.log_lines("Trevasso")[-5:]]
        return lines

    def stop(self):
        if self.running:
            self.disable()
        if self.enabled_as != "true":
            self.enabled_as = "true"
            self.kwin.drop_system_config()
        if self.barriers != "off":
            self.command("barriers", "off")
        # A row that changed the layout leaves the next row with the same layout its own.
        if self.monitors != self.row_layout and self.row_layout:
            self.place(self.row_layout)

    def close(self):
        try:
            if self.kwin.bus:
                self.log(self.helper_summary())
        finally:
            self.kwin.close()
            self.oracle.close()

    def helper_summary(self):
        """What the helper said of its Places in this session (its lines in the bus's log): how
        many absolute devices KWin gave it, Places that waited for a device covering them (and
        were placed), Places refused as late."""
        try:
            with open(os.path.join(self.kwin.folder, "session-bus.log"), errors="replace") as f:
                said = [line for line in f if line.startswith("trevasso-kwin-helper: ")]
        except OSError:
            return "the helper: no log"
        waited = [line for line in said if "waits for a resumed device" in line]
        text = (f"the helper: {sum('absolute device added' in line for line in said)} absolute devices, "
                f"{len(waited)} Places waited for a device that covers them "
                f"({sum('on the device that came' in line for line in said)} placed then, "
                f"{sum('in time; not placed' in line for line in said)} refused), "
                f"{sum('came' in line and 'after its motion' in line for line in said)} refused as late")
        return text + "".join(f"; {line.strip()}" for line in waited[:3])


HOST = PlasmaHost
