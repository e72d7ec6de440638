"""The soak (e2e/e2e.sh --soak MINUTES): on each variant that soaks, one program instance while
the driver makes random moves across the seams of random layouts, rearranging the monitors
every 30 s, and checks every landing against the project's own rules (e2e/rules.py). A soak at
a scaling (host/hosts.txt) draws the same layouts and puts them on that scaling's grid; one with
switch words (`with WORDS` in the list) starts the program with them after --words, and the
landings are asked of the rules with the same words. With --busy N, N busy loops at normal
priority run beside each soak, as a loaded machine (a CI machine of 2 cores with both busy)."""

import math
import os
import random
import subprocess
import sys
import time

from e2e import hosts
from e2e.common import Fault, Monitor, Skip, bounds, end_process, layout_text, resident_kb
from e2e.steps import TICKS_AFTER_MOVE, Run, fmt
from e2e.rules import Oracle
from e2e.xorg import SCREEN_HEIGHT, SCREEN_WIDTH

SIZES = [(1920, 1080), (1280, 1024), (1600, 900), (1024, 768), (2560, 1440), (1366, 768)]
# Widths left of and heights above the primary that a soak's layouts keep filled.
ANCHORS = [(0, 0), (1280, 0), (0, 1080), (1920, 1080)]
WARM_UP_MOVES = 200
RSS_GROWTH_KB = 1024
# A busy loop: spins at normal priority until ended by its pid, or until the driver that
# started it is gone (then its parent changes), so that no loop outlives a killed driver.
BUSY_LOOP = """import os, sys
driver = int(sys.argv[1])
while os.getppid() == driver:
    for _ in range(100000):
        pass
"""


def random_layout(rng, anchor):
    """2 to 4 monitors touching edge to edge (offset along it) or at a corner, no two overlapping.
    The primary keeps its origin in X only while the leftmost and topmost extents stay put, so
    ANCHOR (width left of the primary, height above it) is filled by a monitor of that size."""
    primary = Monitor(0, 0, *rng.choice(SIZES))
    monitors = [primary]
    left, above = anchor
    beside_top = 0
    if left:
        height = rng.choice([h for _, h in SIZES])
        beside_top = rng.randint(max(-above, -height + 1), primary.height - 1)
        monitors.append(Monitor(-left, beside_top, left, height))
    if above:
        width = rng.choice([w for w, _ in SIZES])
        # Left of the primary it would overlap the monitor beside it when that one reaches above it.
        lowest = 0 if beside_top < 0 else max(-left, -width + 1)
        monitors.append(Monitor(rng.randint(lowest, primary.width - 1), -above, width, above))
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
        l, t, r, b = bounds(monitors + [m])
        if not overlaps and inside and r - l <= SCREEN_WIDTH and b - t <= SCREEN_HEIGHT:
            monitors.append(m)
    return monitors


def on_grid(monitors, scale):
    """MONITORS, drawn in pixels at 100 %, as physical pixels at SCALE: every edge moved onto the
    grid of physical pixels that read as whole logical ones (at 150 %, 3 physical to 2 logical),
    where every pixel reads as one of its own monitor and the oracle's landings hold
    (e2e/oracle/landing.h). Edges that meet still meet."""
    common = math.gcd(scale, 100)
    physical, logical = scale // common, 100 // common

    def edge(v):
        return physical * (v // logical)
    return [Monitor(edge(m.left), edge(m.top), edge(m.right) - edge(m.left), edge(m.bottom) - edge(m.top), scale)
            for m in monitors]


def fillable(host, anchor, scale):
    """Whether HOST can show a layout whose monitors fill ANCHOR (a host whose monitors share one
    shape cannot fill a 1280-pixel-wide strip with any height the soak draws)."""
    left, above = anchor
    lefts = [Monitor(-left, 0, left, h) for _, h in SIZES] if left else [None]
    aboves = [Monitor(0, -above, w, above) for w, _ in SIZES] if above else [None]
    return any(host.accepts(on_grid([Monitor(0, 0, *size), *(m for m in (beside, over) if m)], scale))
               for size in SIZES for beside in lefts for over in aboves)


def draw(rng, anchor, scale, host):
    """A random layout at SCALE that fits the X screen and that HOST can show."""
    while True:
        monitors = on_grid(random_layout(rng, anchor), scale)
        left, top, right, bottom = bounds(monitors)
        if right - left <= SCREEN_WIDTH and bottom - top <= SCREEN_HEIGHT and host.accepts(monitors):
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


def park_point(monitors):
    """Where the soak starts afresh after a layout change: the middle of the primary monitor
    of MONITORS. A point taken from an earlier layout may lie on no monitor now, and the X
    server keeps a move there (a warp too) on the monitor the pointer is leaving."""
    primary = next(m for m in monitors if m.primary)
    return primary.left + primary.width // 2, primary.top + primary.height // 2


def start_busy(count):
    """COUNT busy loops, each a process of its own at the driver's priority."""
    loops = []
    try:
        for _ in range(count):
            loops.append(subprocess.Popen([sys.executable, "-c", BUSY_LOOP, str(os.getpid())],
                                          stdin=subprocess.DEVNULL))
    except OSError as e:
        end_busy(loops)
        raise Fault(f"cannot start a busy loop: {e}")
    return loops, time.monotonic()


def cpu_seconds(pid):
    """The processor time (user and system) process PID has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def end_busy(loops, since=None):
    """Ends LOOPS by their pids; the share of a core each had since SINCE, in percent."""
    shares = []
    for loop in loops:
        if since is not None and loop.poll() is None:
            shares.append(round(100 * cpu_seconds(loop.pid) / max(time.monotonic() - since, 1e-3)))
        end_process(loop)
    return shares


def soak(args, tap, adapters, runs):
    """Soaks each of RUNS (scripts/hosts.py's Soak: variant, scaling, switch words) on its adapter
    of ADAPTERS (variant name -> adapter) for args.soak minutes in turn."""
    seed = args.seed if args.seed is not None else random.randrange(1 << 32)
    rng = random.Random(seed)
    tap.detail(f"soak: {args.soak} min, seed {seed}, switch words '{args.words}'")
    if args.busy:
        tap.detail(f"under load: {args.busy} busy loops at nice {os.nice(0)} beside each soak, on "
                   f"{len(os.sched_getaffinity(0))} of the machine's {os.cpu_count()} cores (load average "
                   f"{os.getloadavg()[0]:.1f} before)")
    oracle = Oracle()
    try:
        for number, planned in enumerate(runs):
            variant, scale = planned.variant, planned.scale
            words = " ".join(w for w in (args.words, planned.words) if w)
            host = adapters[variant]
            name = str(planned)
            if not hosts.ready(tap, name, host, [[Monitor(0, 0, *size) for size in SIZES for _ in range(2)]]):
                continue
            anchor = rng.choice([a for a in ANCHORS if fillable(host, a, scale)])
            counts = dict(moves=0, jumps=0, layouts=0, mismatches=0, barred=0)
            failure, rss = [], {}
            run = Run(host)
            end = time.monotonic() + args.soak * 60
            monitors, busy, since = [], [], None
            try:
                if args.busy:
                    busy, since = start_busy(args.busy)
                monitors = draw(rng, anchor, scale, host)
                host.set_layout(monitors)
                counts["layouts"] = 1
                run.start("start", words)
                pid = host.program_pid()
                last = park_point(monitors)
                layout_since = time.monotonic()
                while time.monotonic() < end:
                    if time.monotonic() - layout_since >= args.layout_seconds:
                        monitors = draw(rng, anchor, scale, host)
                        host.change_layout(monitors)
                        run.wait_ticks(TICKS_AFTER_MOVE, "the layout change")
                        counts["layouts"] += 1
                        # The last landing may lie on a monitor that is gone: start afresh.
                        last = park_point(monitors)
                        run.move(last)
                        layout_since = time.monotonic()
                    point = random_point(rng, monitors)
                    if host.barred(monitors, last, point):
                        counts["barred"] += 1
                        continue
                    run.move(point)
                    landing = host.cursor()
                    want = oracle.landing(monitors, words, last, point)
                    counts["moves"] += 1
                    counts["jumps"] += landing != point
                    if landing != want:
                        counts["mismatches"] += 1
                        if counts["mismatches"] <= 10:
                            failure.append(f"monitors {layout_text(monitors)}: from {fmt(last)} to "
                                           f"{fmt(point)} landed on {fmt(landing)}, the rules say {fmt(want)}")
                    last = landing
                    if counts["moves"] == WARM_UP_MOVES:
                        rss["start"] = resident_kb(pid)
                host.command("running", "")
                rss["end"] = resident_kb(pid)
                rss.setdefault("start", rss["end"])
                if rss["end"] - rss["start"] > RSS_GROWTH_KB and not host.shares_process:
                    failure.append(f"resident memory grew from {rss['start']} kB to {rss['end']} kB")
            except (Fault, Skip) as e:   # a layout the host cannot show while it runs fails the soak
                failure.append(f"monitors {layout_text(monitors)}: {e.args[0]}")
                failure.extend(e.args[1] if len(e.args) > 1 else [])
            finally:
                shares = end_busy(busy, since)
            tap.result(not failure, f"{name}: soak", failure)
            tap.detail(f"{name} soak: {counts['moves']} moves, {counts['jumps']} jumps, {counts['layouts']} "
                       f"layouts, {counts['mismatches']} mismatches, {counts['barred']} moves left out as the "
                       f"host cannot make them, resident memory {rss.get('start', '?')} kB "
                       f"after {WARM_UP_MOVES} moves, {rss.get('end', '?')} kB at the end")
            if args.busy:
                tap.detail(f"{name} soak under load: the busy loops had {', '.join(f'{s} %' for s in shares)} of a "
                           f"core each, load average {os.getloadavg()[0]:.1f} at the end")
            host.stop()
            if variant not in (r.variant for r in runs[number + 1:]):
                host.close()   # the next variant may share its desktop
    finally:
        oracle.close()
