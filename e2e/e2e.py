#!/usr/bin/env python3
"""Runs the end-to-end scenarios of e2e/scenarios.txt against every host (e2e/hosts/: one
adapter per kind of program), on an Xorg server whose dummy outputs are arranged as
monitors, and reports in TAP. A host that is not built gets a '# SKIP' line and fails the
run; --host picks hosts on purpose. With --soak it makes random moves across the
seams of random layouts instead, and checks every landing against the project's rules.

Usage: e2e/e2e.py [--show] [--host NAME] [TEXT]
       e2e/e2e.py --soak MINUTES [--host NAME] [--words WORDS] [--seed N] [--layout-seconds S]
  TEXT     run only the scenarios whose name contains it
  --show   print the monitors and the cursor after every step (as '# ' lines)

Nothing waits by the clock: after each move, start or layout change the driver goes on
once the program has read the cursor twice since (so its first read saw the new position,
and what that tick did is over). A check reads the position once. There are no retries: a
scenario fails on its first failed check and says what each side saw.
"""

import argparse
import importlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The modules beside this one are imported only once bytecode writing is off, so that no
# __pycache__ lands in the checkout.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
desktop = importlib.import_module("desktop")
hosts = importlib.import_module("hosts")
Fault, Monitor, Skip = desktop.Fault, desktop.Monitor, desktop.Skip

ROOT = desktop.ROOT
TABLE = os.path.join(ROOT, "e2e", "scenarios.txt")
ORACLE = os.path.join(ROOT, "build", "native", "landing_oracle")

TICKS_AFTER_MOVE = 2
TICK_FUSE_SECONDS = 10      # only a fuse: ticks come every 10 to 50 ms
NO_TICK_TICKS = 50          # how many of its slowest ticks a program must stay silent for
NO_TICK_MIN_SECONDS = 1.0
LAG_MARGIN_SECONDS = 0.05   # the program's clock counts whole milliseconds


class Stopped(Exception):
    """Ctrl-C or TERM: the run ends through its cleanup."""


class Run:
    """One program run on one host: the tick synchronisation and what the steps share."""

    slowest_tick = 0.0   # seconds, over the whole run of the driver: the program's own pace

    def __init__(self, host):
        self.host = host
        self.ticking = False
        self.last_move = None     # (point, when it was sent)
        self.jump = None          # (when the move that made it was sent, when it was seen)

    def wait_ticks(self, count, after):
        """Waits until the program has read the cursor COUNT times more than it had when
        the driver took the count (right after the action AFTER was done)."""
        if not self.ticking:
            return
        start = time.monotonic()
        base = self.host.ticks()
        while (seen := self.host.ticks() - base) < count:
            if time.monotonic() - start > TICK_FUSE_SECONDS:
                raise Fault(f"the program read the cursor {seen} times in {TICK_FUSE_SECONDS} s after {after}, "
                            f"want {count}")
            time.sleep(0.002)
        Run.slowest_tick = max(Run.slowest_tick, (time.monotonic() - start) / count)

    def move(self, point):
        self.last_move = (point, time.monotonic())
        self.host.move(point)
        self.wait_ticks(TICKS_AFTER_MOVE, f"the move to {fmt(point)}")

    def start(self, word, words):
        self.ticking = self.host.start(word, words)
        self.wait_ticks(TICKS_AFTER_MOVE, f"'{word}'")

    def check(self, point):
        at = self.host.cursor()
        if at != point:
            raise Fault(f"the cursor is at {fmt(at)}, want {fmt(point)}", self.host.report())
        if self.last_move and point != self.last_move[0]:
            self.jump = (self.last_move[1], time.monotonic())

    def lag_passed(self, ms):
        """Checks that the steps since the last jump seen took less than MS (so a jump they
        saw withheld was withheld by the lag), then waits until MS have passed since that
        jump, and for ticks. The one wait for time in the harness: the program's lag is
        the thing being tested."""
        if self.jump is None:
            raise Fault("no jump seen before: nothing to measure the lag from")
        checked = time.monotonic() - self.jump[0]
        if checked * 1000 >= ms:
            raise Fault(f"the steps since the jump took {checked * 1000:.0f} ms, not less than the lag of {ms} ms: "
                        f"they cannot tell a withheld jump (a stalled machine)")
        time.sleep(max(0.0, self.jump[1] + ms / 1000 + LAG_MARGIN_SECONDS - time.monotonic()))
        self.wait_ticks(TICKS_AFTER_MOVE, f"{ms} ms")

    def no_ticks(self):
        """The program reads the cursor no more: no tick while it would have ticked
        NO_TICK_TICKS times at the slowest pace seen so far (at least NO_TICK_MIN_SECONDS).
        An absence has no event to wait for: this is an observation window, not a wait
        for something to happen."""
        count = getattr(self.host, "ticks_at_rest", self.host.ticks)
        base = count()
        window = min(TICK_FUSE_SECONDS, max(NO_TICK_MIN_SECONDS, NO_TICK_TICKS * self.slowest_tick))
        time.sleep(window)
        if (seen := count() - base) != 0:
            raise Fault(f"the program read the cursor {seen} times in {window:.1f} s")
        self.ticking = False


def fmt(point):
    return f"{point[0]},{point[1]}"


def parse_point(text):
    match = re.fullmatch(r"(-?\d+),(-?\d+)", text)
    if not match:
        raise Fault(f"not a point: '{text}'")
    return int(match.group(1)), int(match.group(2))


def run_step(run, step, words):
    """One step of the table (the words are explained at the top of scenarios.txt)."""
    word, _, arg = step.partition(":")
    if re.fullmatch(r"-?\d+,-?\d+", step):
        run.move(parse_point(step))
    elif step.startswith("="):
        run.check(parse_point(step[1:]))
    elif word.startswith("start"):
        run.start(word, words)
    elif word == "layout":
        run.host.change_layout(desktop.parse_layout(arg))
        run.wait_ticks(TICKS_AFTER_MOVE, "the layout change")
    elif word == "ticks":
        run.wait_ticks(int(arg), "an idle moment")
    elif word == "no-ticks":
        run.no_ticks()
    elif word == "lag-passed":
        run.lag_passed(int(arg))
    else:
        run.host.command(word, arg)


class Scenario:
    def __init__(self, line_number, cells):
        self.line = line_number
        self.name, hosts_cell, layout, words, steps = (" ".join(c.split()) for c in cells)
        self.hosts = hosts_cell.split(",")
        self.layout = desktop.parse_layout(layout)
        self.words = "" if words == "-" else words
        self.steps = steps.split()

    def runs_on(self, host):
        return "all" in self.hosts or host in self.hosts


def read_table(path):
    scenarios = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cells = line.split("|")
            if len(cells) != 5:
                raise Fault(f"{path}:{number}: {len(cells)} cells, want 5: name | hosts | monitors | words | steps")
            scenarios.append(Scenario(number, cells))
    return scenarios


class Tap:
    """The report: 'ok N - name' / 'not ok N - name' / 'ok N - name # SKIP why', details as
    '# ' lines."""

    def __init__(self):
        self.passed = self.failed = self.skipped = 0
        self.hosts_not_built = []

    def count(self):
        return self.passed + self.failed + self.skipped

    def detail(self, text):
        for line in str(text).splitlines():
            print(f"# {line}", flush=True)

    def result(self, ok, name, details=()):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(f"{'ok' if ok else 'not ok'} {self.count()} - {name}", flush=True)
        for line in details:
            self.detail(f"  {line}")

    def skip(self, name, why):
        self.skipped += 1
        print(f"ok {self.count()} - {name} # SKIP {why}", flush=True)

    def host_not_built(self, name, why):
        """A host left out: skipped in TAP's terms, but the run fails (see closing())."""
        self.hosts_not_built.append(name)
        self.skip(f"host {name}", f"not built: {why} missing")

    def closing(self):
        line = f"e2e: {self.passed} passed, {self.failed} failed"
        if self.skipped:
            line += f", {self.skipped} skipped"
        if self.hosts_not_built:
            line += f"; FAILED: not built, so not tested: {', '.join(self.hosts_not_built)}"
        return line


def describe(step, words):
    if step.startswith("start"):
        return f"{step} the program {words}".rstrip()
    if step.startswith("="):
        return f"the cursor must be at {step[1:]}"
    if re.fullmatch(r"-?\d+,-?\d+", step):
        return f"move the cursor to {step}"
    return step


def run_scenarios(args, tap, adapters):
    scenarios = [s for s in read_table(TABLE) if args.text in s.name]
    for host_name, host in adapters.items():
        layout = None
        mine = [s for s in scenarios if s.runs_on(host_name)]
        if hasattr(host, "prepare"):
            # A host whose monitors are fixed when it starts (gnome) starts once for all of them.
            host.prepare([s.layout for s in mine] + [desktop.parse_layout(step[7:]) for s in mine
                                                     for step in s.steps if step.startswith("layout:")])
        for scenario in mine:
            name = f"{host_name}: {scenario.name}"
            # A shared row the host cannot run is reported with the reason, never dropped.
            shared = "all" in scenario.hosts
            if shared and hasattr(host, "skip") and (why := host.skip(scenario.layout, scenario.steps)):
                tap.skip(name, why)
                continue
            run = Run(host)
            failure = skipped = None
            try:
                if scenario.layout != layout:
                    layout = None
                    host.set_layout(scenario.layout)
                    layout = scenario.layout
                    if args.show:
                        for line in host.report():
                            tap.detail(line)
                if args.show:
                    tap.detail(f"{scenario.name} (switch words: {scenario.words or '-'})")
                for n, step in enumerate(scenario.steps, 1):
                    try:
                        run_step(run, step, scenario.words)
                    except Fault as e:
                        failure = [f"step {n} '{step}': {e.args[0]}", *(e.args[1] if len(e.args) > 1 else [])]
                        break
                    except Skip as e:
                        skipped = f"step {n} '{step}': {e.args[0]}"
                        break
                    if args.show:
                        tap.detail(f"  {describe(step, scenario.words):45} -> cursor at {fmt(host.cursor())}")
            except Fault as e:
                failure = [f"monitors {desktop.layout_text(scenario.layout)}: {e.args[0]}"]
            except Skip as e:
                skipped = f"monitors {desktop.layout_text(scenario.layout)}: {e.args[0]}"
            try:
                host.stop()
            except Fault as e:
                failure = (failure or []) + [f"ending the program: {e}"]
            if failure or skipped:
                layout = None   # set it afresh: the scenario may have left it changed
            if skipped and not failure:
                tap.skip(name, skipped)
            else:
                tap.result(not failure, name, failure or ())


# The soak ----------------------------------------------------------------------------

SIZES = [(1920, 1080), (1280, 1024), (1600, 900), (1024, 768), (2560, 1440), (1366, 768)]
WARM_UP_MOVES = 200
RSS_GROWTH_KB = 1024


def random_layout(rng, anchor):
    """2 to 4 monitors touching edge to edge (offset along it) or at a corner. The primary
    keeps its origin in X only while the leftmost and topmost extents stay put, so ANCHOR
    (width left of the primary, height above it) is filled by a monitor of that size."""
    primary = Monitor(0, 0, *rng.choice(SIZES))
    monitors = [primary]
    left, above = anchor
    if left:
        height = rng.choice([h for _, h in SIZES])
        monitors.append(Monitor(-left, rng.randint(max(-above, -height + 1), primary.height - 1), left, height))
    if above:
        width = rng.choice([w for w, _ in SIZES])
        monitors.append(Monitor(rng.randint(max(-left, -width + 1), primary.width - 1), -above, width, above))
    for _ in range(200):
        if len(monitors) >= rng.randint(2, 4):
            break
        base = rng.choice(monitors)
        width, height = rng.choice(SIZES)
        side = rng.choice("lrtbc")
        if side == "l":
            m = Monitor(base.left - width, rng.randint(base.top - height + 1, base.bottom - 1), width, height)
        elif side == "r":
            m = Monitor(base.right, rng.randint(base.top - height + 1, base.bottom - 1), width, height)
        elif side == "t":
            m = Monitor(rng.randint(base.left - width + 1, base.right - 1), base.top - height, width, height)
        elif side == "b":
            m = Monitor(rng.randint(base.left - width + 1, base.right - 1), base.bottom, width, height)
        else:   # touching a corner only
            x = rng.choice([base.left - width, base.right])
            y = rng.choice([base.top - height, base.bottom])
            m = Monitor(x, y, width, height)
        overlaps = any(m.left < o.right and o.left < m.right and m.top < o.bottom and o.top < m.bottom
                       for o in monitors)
        inside = m.left >= -left and m.top >= -above
        l, t, r, b = desktop.bounds(monitors + [m])
        if not overlaps and inside and r - l <= desktop.SCREEN_WIDTH and b - t <= desktop.SCREEN_HEIGHT:
            monitors.append(m)
    return monitors


def seams(monitors):
    """Where two monitors touch: (monitor, neighbour, axis, the shared span widened by two
    pixels at each end), axis 'x' for a vertical seam (side by side), 'y' for a horizontal one."""
    found = []
    for m in monitors:
        for o in monitors:
            if m.right == o.left and m.top <= o.bottom and o.top <= m.bottom:
                found.append((m, o, "x", (max(m.top, o.top) - 2, min(m.bottom, o.bottom) + 1)))
            if m.bottom == o.top and m.left <= o.right and o.left <= m.right:
                found.append((m, o, "y", (max(m.left, o.left) - 2, min(m.right, o.right) + 1)))
    return found


def random_point(rng, monitors):
    """A pixel on a monitor, mostly on or up to two pixels beside a seam between two
    monitors (often at the ends of the shared span), otherwise near any edge or corner."""
    def inset():
        return rng.choice([0, 0, 0, 1, 2])

    touching = seams(monitors)
    if touching and rng.random() < 0.8:
        m, o, axis, (low, high) = rng.choice(touching)
        along = rng.choice([low, low + 1, low + 2, high - 2, high - 1, high, rng.randint(low, high)])
        across = rng.choice([m.right - 1 - inset(), o.left + inset()] if axis == "x"
                            else [m.bottom - 1 - inset(), o.top + inset()])
        point = (across, along) if axis == "x" else (along, across)
        if any(n.holds(*point) for n in monitors):
            return point
    m = rng.choice(monitors)
    xs = [m.left + inset(), m.right - 1 - inset()]
    ys = [m.top + inset(), m.bottom - 1 - inset()]
    if rng.random() < 0.4:
        return rng.choice(xs), rng.choice(ys)
    if rng.random() < 0.5:
        return rng.choice(xs), rng.randint(m.top, m.bottom - 1)
    return rng.randint(m.left, m.right - 1), rng.choice(ys)


class Oracle:
    """The project's own rules, asked natively: layout, words, last position, position -> landing."""

    def __init__(self, path):
        if not os.path.isfile(path):
            raise Fault(f"{path} is missing; build the native preset")
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def landing(self, monitors, words, last, point):
        self.process.stdin.write(f"{desktop.layout_text(monitors)} | {words} | {fmt(last)} | {fmt(point)}\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not re.fullmatch(r"-?\d+,-?\d+", answer):
            raise Fault(f"the oracle answered '{answer}'")
        return parse_point(answer)

    def close(self):
        desktop.end_process(self.process)


def park_point(monitors):
    """Where the soak starts afresh after a layout change: the middle of the primary monitor
    of MONITORS. A point taken from an earlier layout may lie on no monitor now, and the X
    server keeps a move there (a warp too) on the monitor the pointer is leaving."""
    primary = next(m for m in monitors if m.primary)
    return primary.left + primary.width // 2, primary.top + primary.height // 2


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Fault(f"no VmRSS for process {pid}")


def soak(args, tap, adapters):
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    tap.detail(f"soak: {args.soak} min, seed {seed}, switch words '{args.words}'")
    oracle = Oracle(ORACLE)
    try:
        for host_name, host in adapters.items():
            if hasattr(host, "prepare"):
                host.prepare([[Monitor(0, 0, *size) for size in SIZES for _ in range(2)]])
            # A host that cannot show every layout (gnome: only monitors joined by edges) gets
            # another random one instead.
            accepts = getattr(host, "accepts", lambda monitors: True)
            # ... and may leave out moves it cannot make as the rules see them (gnome: the top
            # bar's barrier, which the extension respects on purpose).
            barred = getattr(host, "barred", lambda monitors, start, end: False)
            anchor = rng.choice([(0, 0), (1280, 0), (0, 1080), (1920, 1080)])
            counts = dict(moves=0, jumps=0, layouts=0, mismatches=0, barred=0)
            failure, rss = [], {}
            run = Run(host)
            end = time.monotonic() + args.soak * 60
            monitors = random_layout(rng, anchor)
            try:
                while not accepts(monitors):
                    monitors = random_layout(rng, anchor)
                host.set_layout(monitors)
                counts["layouts"] = 1
                run.start("start", args.words)
                pid = host.program_pid()
                last = park_point(monitors)
                layout_since = time.monotonic()
                while time.monotonic() < end:
                    if time.monotonic() - layout_since >= args.layout_seconds:
                        while not accepts(monitors := random_layout(rng, anchor)):
                            pass
                        host.change_layout(monitors)
                        run.wait_ticks(TICKS_AFTER_MOVE, "the layout change")
                        counts["layouts"] += 1
                        # The last landing may lie on a monitor that is gone: start afresh.
                        last = park_point(monitors)
                        run.move(last)
                        layout_since = time.monotonic()
                    point = random_point(rng, monitors)
                    if barred(monitors, last, point):
                        counts["barred"] += 1
                        continue
                    run.move(point)
                    landing = host.cursor()
                    want = oracle.landing(monitors, args.words, last, point)
                    counts["moves"] += 1
                    counts["jumps"] += landing != point
                    if landing != want:
                        counts["mismatches"] += 1
                        if counts["mismatches"] <= 10:
                            failure.append(f"monitors {desktop.layout_text(monitors)}: from {fmt(last)} to "
                                           f"{fmt(point)} landed on {fmt(landing)}, the rules say {fmt(want)}")
                    last = landing
                    if counts["moves"] == WARM_UP_MOVES:
                        rss["start"] = resident_kb(pid)
                host.command("running", "")
                rss["end"] = resident_kb(pid)
                rss.setdefault("start", rss["end"])
                shared = getattr(hosts.load_all()[host_name], "SHARES_PROCESS", False)
                if rss["end"] - rss["start"] > RSS_GROWTH_KB and not shared:
                    failure.append(f"resident memory grew from {rss['start']} kB to {rss['end']} kB")
            except Fault as e:
                failure.append(f"monitors {desktop.layout_text(monitors)}: {e.args[0]}")
                failure.extend(e.args[1] if len(e.args) > 1 else [])
            tap.result(not failure, f"{host_name}: soak", failure)
            tap.detail(f"{host_name} soak: {counts['moves']} moves, {counts['jumps']} jumps, {counts['layouts']} "
                       f"layouts, {counts['mismatches']} mismatches, {counts['barred']} moves left out at the "
                       f"top bar's barrier, resident memory {rss.get('start', '?')} kB "
                       f"after {WARM_UP_MOVES} moves, {rss.get('end', '?')} kB at the end")
            host.stop()
    finally:
        oracle.close()


# Main ----------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("text", nargs="?", default="", help="run only the scenarios whose name contains it")
    parser.add_argument("--show", action="store_true", help="print the monitors and the cursor after every step")
    parser.add_argument("--host", action="append",
                        help="run only on this host (again for more); the others are left out, not skipped")
    parser.add_argument("--soak", type=float, metavar="MINUTES", help="random moves across seams instead")
    parser.add_argument("--words", default="", help="the program's switch words in the soak")
    parser.add_argument("--seed", type=int, help="the soak's random seed")
    parser.add_argument("--layout-seconds", type=float, default=30, help="the soak's time between layouts")
    args = parser.parse_args()
    known = hosts.load_all()
    if unknown := set(args.host or ()) - set(known):
        parser.error(f"no host {', '.join(sorted(unknown))} (hosts: {', '.join(known)})")

    # Ctrl-C and TERM end the run through the cleanup below (also when started in the
    # background, where the shell has told the process to ignore Ctrl-C).
    def stop(number, _frame):
        raise Stopped(number)
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    tap = Tap()
    os.makedirs(os.path.join(ROOT, "build"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="e2e.", dir=os.path.join(ROOT, "build"))
    desk, adapters, started = None, {}, time.monotonic()
    stopped_by = None
    try:
        desk = desktop.Desktop(os.path.join(work, "x"))
        for name, module in known.items():
            if args.host and name not in args.host:
                continue   # left out on purpose: not a skip
            if why := module.missing(ROOT):
                tap.host_not_built(name, why)
                continue
            folder = os.path.join(work, name)
            os.makedirs(folder)
            adapters[name] = module.make(desk, folder, tap.detail)
        tap.detail(f"desktop on DISPLAY={desk.display}, hosts {', '.join(adapters) or 'none'} ready after "
                   f"{time.monotonic() - started:.0f} s")
        if args.soak is not None:
            soak(args, tap, adapters)
        else:
            run_scenarios(args, tap, adapters)
    except Fault as e:
        tap.result(False, "the desktop", [e.args[0]])
    except Stopped as e:
        stopped_by = e.args[0]
        tap.detail(f"stopped by {signal.Signals(stopped_by).name}")
    finally:
        # A second Ctrl-C must not cut the cleanup short.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        for host in adapters.values():
            try:
                host.close()
            except Exception as e:   # go on cleaning up whatever failed
                tap.detail(f"cleanup: {e}")
        if desk:
            desk.stop()
        if tap.failed or stopped_by:
            tap.detail(f"logs kept in {work}")
            for name in adapters:
                shutil.rmtree(os.path.join(work, name, "prefix"), ignore_errors=True)
        else:
            shutil.rmtree(work, ignore_errors=True)
    tap.detail(f"took {time.monotonic() - started:.0f} s")
    print(f"1..{tap.count()}")
    print(tap.closing(), flush=True)
    if stopped_by:
        return 128 + stopped_by
    return 0 if tap.failed == 0 and tap.passed > 0 and not tap.hosts_not_built else 1


if __name__ == "__main__":
    sys.exit(main())
