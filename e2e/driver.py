"""Runs the end-to-end scenarios of the tables (e2e/scenarios.txt, the shared rows, and each
host's e2e/NAME/scenarios.txt) against every variant of every host of host/hosts.txt, each
through its adapter (e2e/NAME/adapter.py), and reports in TAP. A variant that cannot run (not built, no
root) gets a '# SKIP' line and fails the run; --host picks hosts or variants on purpose. The
shared Xorg desktop is started only when a host that runs on it runs. With --soak it makes
random moves across the seams of random layouts instead (e2e/soak.py), and checks every
landing against the project's rules.

Usage: python3 -B -m e2e [--show] [--host NAME]... [TEXT]
       python3 -B -m e2e --soak MINUTES [--host NAME]... [--words WORDS] [--seed N] [--layout-seconds S] [--busy N]
  TEXT     run only the scenarios whose name contains it
  --show   print the monitors and the cursor after every step (as '# ' lines)
  NAME     a host (all its variants) or a variant
"""

import argparse
import copy
import os
import re
import shutil
import signal
import tempfile
import time

from e2e import hosts, soak, xorg
from e2e.common import ROOT, Fault, Monitor, Skip, layout_text, parse_scale, table_layout
from e2e.steps import Run, fmt, run_step
from e2e.tap import Tap
from scripts.hosts import Soak

SHARED_TABLE = os.path.join(ROOT, "e2e", "scenarios.txt")


class Stopped(Exception):
    """Ctrl-C or TERM: the run ends through its cleanup."""


class Scenario:
    def __init__(self, where, cells, by_variant):
        self.where = where
        self.name, hosts_cell, layout, words, steps = (" ".join(c.split()) for c in cells)
        self.hosts = hosts_cell.split(",")
        self.shared = "all" in self.hosts
        self.variants = set()
        for name in self.hosts:
            found = [v for v, entry in by_variant.items() if name in ("all", v, entry.name)]
            if not found:
                raise Fault(f"{where}: no host or variant '{name}' (host/hosts.txt)")
            self.variants.update(found)
        self.words = "" if words == "-" else words
        self.scale = None
        if layout.startswith("shared:"):
            # Every shared row once more at a scaling (at_scaling makes them).
            self.scale = parse_scale(layout[7:])
            if self.scale is None or steps.partition(":")[0] != "shared":
                raise Fault(f"{where}: 'shared:N%' as the monitors wants 'shared' or 'shared:TEXT' as the steps, "
                            f"N % a scaling")
            self.layout, self.steps, self.only = [], [], steps.partition(":")[2]
            return
        self.layout = table_layout(layout)
        self.steps = steps.split()
        if any(m.scale != 100 for monitors in self.layouts() for m in monitors):
            if cannot := sorted(v for v in self.variants if not by_variant[v].adapter.scales(v)):
                raise Fault(f"{where}: scaled monitors on {', '.join(cannot)}, which cannot show them")

    def layouts(self):
        """The layouts the row shows: its own and those its layout: steps change to."""
        return [self.layout] + [table_layout(step[7:]) for step in self.steps if step.startswith("layout:")]


NEAR_EDGE = 16   # pixels: a coordinate this near a monitor's edge keeps its distance from it when scaled


def scale_axis(coordinates, scale, where):
    """Where the edges at COORDINATES (one axis of a row's monitors) lie at SCALE, in physical
    pixels: each edge times the scaling, but an edge within NEAR_EDGE of the one before it keeps
    its distance from that one (a neighbour one row lower stays one row lower)."""
    mapped, before = {}, None
    for edge in sorted(set(coordinates)):
        if before is not None and edge - before <= NEAR_EDGE:
            mapped[edge] = mapped[before] + edge - before
        elif edge * scale % 100:
            raise Fault(f"{where}: the edge {edge} is no whole number of pixels at {scale} %")
        else:
            mapped[edge] = edge * scale // 100
        before = edge
    return mapped


def scale_coordinate(value, edges, scale):
    """VALUE on an axis whose edges lie at SCALE as EDGES says: within NEAR_EDGE of the nearest
    edge it keeps its distance from it (a last column stays the last, a neighbour's second row its
    second), farther away it is scaled, rounded down."""
    nearest = min(edges, key=lambda edge: abs(value - edge))
    if abs(value - nearest) <= NEAR_EDGE:
        return edges[nearest] + value - nearest
    return value * scale // 100


def at_scaling(shared, row, where):
    """The shared row SHARED once more as ROW ('shared:N%') asks: on ROW's variants, with ROW's
    switch words added, its monitors and points in physical pixels at that scaling. A program
    that works in physical pixels does there what it does in the shared row."""
    layouts = shared.layouts()
    xs = scale_axis([v for ms in layouts for m in ms for v in (m.left, m.right)], row.scale, where)
    ys = scale_axis([v for ms in layouts for m in ms for v in (m.top, m.bottom)], row.scale, where)

    def monitors(ms):
        scaled = []
        for m in ms:
            left, top = xs[m.left], ys[m.top]
            scaled.append(Monitor(left, top, xs[m.right] - left, ys[m.bottom] - top, row.scale))
        return scaled

    def step(text):
        if text.startswith("layout:"):
            return "layout:" + "/".join(map(str, monitors(table_layout(text[7:]))))
        if match := re.fullmatch(r"(=?)(-?\d+),(-?\d+)", text):
            x, y = int(match.group(2)), int(match.group(3))
            return f"{match.group(1)}{scale_coordinate(x, xs, row.scale)},{scale_coordinate(y, ys, row.scale)}"
        return text

    scenario = copy.copy(shared)
    scenario.where, scenario.name = where, f"{row.name}: {shared.name}"
    scenario.hosts, scenario.variants = row.hosts, row.variants
    scenario.words = " ".join(w for w in (shared.words, row.words) if w)
    scenario.layout, scenario.steps = monitors(shared.layout), [step(s) for s in shared.steps]
    return scenario


def read_table(path, by_variant, host=None):
    """The rows of one table. A host's own table (HOST given) may name only it or its variants."""
    scenarios = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            where = f"{os.path.relpath(path, ROOT)}:{number}"
            cells = line.split("|")
            if len(cells) != 5:
                raise Fault(f"{where}: {len(cells)} cells, want 5: name | hosts | monitors | words | steps")
            scenario = Scenario(where, cells, by_variant)
            if host and any(by_variant[v].name != host for v in scenario.variants):
                raise Fault(f"{where}: a row of the {host} host's table runs on other hosts")
            scenarios.append(scenario)
    return scenarios


def read_tables(entries, by_variant):
    """The shared rows, then each host's own, in the list's order; a host's 'shared:N%' row
    stands for every shared row once more at that scaling."""
    shared = read_table(SHARED_TABLE, by_variant)
    scenarios = list(shared)
    for entry in entries:
        path = os.path.join(ROOT, "e2e", entry.name, "scenarios.txt")
        if os.path.isfile(path):
            for row in read_table(path, by_variant, entry.name):
                if row.scale is None:
                    scenarios.append(row)
                    continue
                cannot = sorted(v for v in row.variants if row.scale != 100 and not by_variant[v].adapter.scales(v))
                if cannot:
                    raise Fault(f"{row.where}: scaled monitors on {', '.join(cannot)}, which cannot show them")
                scenarios += [at_scaling(s, row, row.where) for s in shared if row.only in s.name]
    return scenarios


def describe(step, words):
    if step.startswith("start"):
        return f"{step} the program {words}".rstrip()
    if step.startswith("="):
        return f"the cursor must be at {step[1:]}"
    if re.fullmatch(r"-?\d+,-?\d+", step):
        return f"move the cursor to {step}"
    return step


def run_scenarios(args, tap, adapters, scenarios):
    """Every row on each of ADAPTERS (variant name -> adapter) it runs on, one variant after
    the other."""
    scenarios = [s for s in scenarios if args.text in s.name]
    for variant, host in adapters.items():
        layout, began = None, time.monotonic()
        mine = [s for s in scenarios if variant in s.variants]
        if not hosts.ready(tap, variant, host, [monitors for s in mine for monitors in s.layouts()]):
            continue
        for scenario in mine:
            name = f"{variant}: {scenario.name}"
            # A shared row the host cannot run is reported with the reason, never dropped.
            if scenario.shared and (why := host.skip(scenario.layout, scenario.steps)):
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
                failure = [f"monitors {layout_text(scenario.layout)}: {e.args[0]}"]
            except Skip as e:
                skipped = f"monitors {layout_text(scenario.layout)}: {e.args[0]}"
            try:
                host.stop()
            except Fault as e:
                failure = (failure or []) + [f"ending the program: {e}"]
            # Set it afresh for the next row when this one changed it, or may have.
            if failure or skipped or any(step.startswith("layout:") for step in scenario.steps):
                layout = None
            if skipped and not failure:
                tap.skip(name, skipped)
            else:
                tap.result(not failure, name, failure or ())
        # Done with this variant: its desktop need not idle through the next ones' rows, and the
        # next variant may share it.
        host.close()
        tap.detail(f"{variant}: {len(mine)} rows in {time.monotonic() - began:.0f} s")


def soaks(adapters, by_variant):
    """The soaks (scripts/hosts.py's Soak: variant, scaling, switch words) of ADAPTERS: those the
    list names, and a variant named with --host that the list leaves out, unscaled and with no
    words of its own."""
    runs = [s for v in adapters for s in by_variant[v].soak if s.variant == v]
    return runs + [Soak(v) for v in adapters if v not in {s.variant for s in runs}]


def chosen_variants(args, entries, by_variant, parser):
    """The variants to run: all, or those --host names (a host's name: all its variants); for
    the soak, of those only the ones the list says soak, unless named on purpose."""
    known = set(by_variant) | {entry.name for entry in entries}
    if unknown := set(args.host or ()) - known:
        listed = ", ".join(f"{e.name} ({' '.join(e.variants)})" for e in entries)
        parser.error(f"no host or variant {', '.join(sorted(unknown))} (host/hosts.txt: {listed})")
    chosen = [v for v, entry in by_variant.items() if not args.host or {v, entry.name} & set(args.host)]
    if args.soak is not None:
        chosen = [v for v in chosen if v in {s.variant for s in by_variant[v].soak} or v in (args.host or ())]
    return chosen


def main():
    parser = argparse.ArgumentParser(prog="python3 -B -m e2e", description=__doc__.split("\n\n")[0])
    parser.add_argument("text", nargs="?", default="", help="run only the scenarios whose name contains it")
    parser.add_argument("--show", action="store_true", help="print the monitors and the cursor after every step")
    parser.add_argument("--host", action="append",
                        help="run only this host or variant (again for more); the others are left out, not skipped")
    parser.add_argument("--soak", type=float, metavar="MINUTES", help="random moves across seams instead")
    parser.add_argument("--words", default="",
                        help="the program's switch words in the soak (before those the list gives a soak)")
    parser.add_argument("--seed", type=int, help="the soak's random seed")
    parser.add_argument("--layout-seconds", type=float, default=30, help="the soak's time between layouts")
    parser.add_argument("--busy", type=int, default=0, metavar="N",
                        help="N busy loops at normal priority beside each soak, as a loaded machine")
    args = parser.parse_args()
    if args.busy and args.soak is None:
        parser.error("--busy loads the soak only: give --soak MINUTES too")
    entries = hosts.load()
    by_variant = hosts.variants(entries)
    scenarios = read_tables(entries, by_variant)
    chosen = chosen_variants(args, entries, by_variant, parser)

    # Ctrl-C and TERM end the run through the cleanup below (also when started in the
    # background, where the shell has told the process to ignore Ctrl-C).
    def stop(number, _frame):
        raise Stopped(number)
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    tap = Tap("e2e")
    os.makedirs(os.path.join(ROOT, "build"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="e2e.", dir=os.path.join(ROOT, "build"))
    desk, adapters, started = None, {}, time.monotonic()
    stopped_by = None
    try:
        runnable = []
        for variant in chosen:
            if why := by_variant[variant].adapter.missing(variant):
                tap.skip(f"host {variant}", why, fails=True)
            else:
                runnable.append(variant)
        if any(by_variant[v].desktop == "xorg" for v in runnable):
            desk = xorg.Desktop(os.path.join(work, "x"))
            tap.detail(f"the shared desktop on DISPLAY={desk.display}")
        for variant in runnable:
            entry = by_variant[variant]
            folder = os.path.join(work, variant)
            os.makedirs(folder)
            try:
                adapters[variant] = entry.adapter(variant, desk if entry.desktop == "xorg" else None, folder,
                                                  tap.detail)
            except Fault as e:   # that variant fails; the others run
                tap.result(False, f"{variant}: ready for its rows",
                           [e.args[0], *(e.args[1] if len(e.args) > 1 else [])])
        tap.detail(f"{', '.join(adapters) or 'nothing'} ready after {time.monotonic() - started:.0f} s")
        if args.soak is not None:
            soak.soak(args, tap, adapters, soaks(adapters, by_variant))
        else:
            run_scenarios(args, tap, adapters, scenarios)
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
        if tap.failed or tap.not_run or stopped_by:
            tap.detail(f"logs kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    tap.detail(f"took {time.monotonic() - started:.0f} s")
    status = tap.finish()
    return 128 + stopped_by if stopped_by else status
