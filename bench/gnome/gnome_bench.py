#!/usr/bin/env python3
"""Measures the GNOME Shell extension in a headless gnome-shell of one version (e2e/gnome/shell.py:
a variant of the GNOME host, the extension installed from its dist/ zip as a user does), each
figure side by side in one run of one shell, and prints "key value" lines for scripts/bench.sh.

Usage: python3 -B -m bench.gnome.gnome_bench VARIANT IDLE_SECONDS MOVES REACTIONS   (from the top of the tree)

- cpu_*: the shell's CPU time (utime+stime of gnome-shell, all threads, /proc/PID/stat) over
  MOVES relative motions (RemoteDesktop) with the extension enabled and with it disabled, in
  16 alternating pairs of blocks so that drift of the machine falls on both. The motions zigzag
  inside the primary monitor (no jump either way) and are paced as a mouse reports them (500 a
  second, none waiting for the shell), so the shell draws as many frames either way: sent back
  to back, a block that took longer drew more frames, and the renderer's cost was counted as
  the extension's. Most of the whole process's time is the software renderer's threads
  (llvmpipe), which vary from run to run by more than the extension costs; main_*: the same for
  the shell's main thread alone, where its JavaScript and so the extension's handler run
  (schedstat), as the ratio of the sums and as the median of the 16 pairs' ratios (a block that
  a garbage collection or another program's burst fell into moves the first, not the second).
- handler_*: the extension's handler per motion, motions paced as above. Handlers of one signal
  run in the order they were connected: the test helper extension's counting handler is
  connected before the extension is enabled, a second one after it, and each motion's pair of
  GLib.get_monotonic_time() readings brackets the extension's handler (one tick: reading the
  pointer, the rules' tick (rules.js), no warp). The same bracket with the extension disabled
  (nothing between: the signal's own cost, passing from one JavaScript handler to the next) is
  given as bracket_empty_*, and round a bare handler that only calls global.get_pointer() (the
  least a handler of the extension's kind does) as bracket_reader_*.
- react_*: from the push onto the last column (the shell's position-invalidated for it, before
  the extension's handler) to the position-invalidated that reports the pointer on the
  neighbour (the warp's arrival), read from the helper's trace in the shell's clock.
- idle_*: IDLE_SECONDS at rest, the pointer still, enabled and IDLE_SECONDS disabled (each in
  alternating quarters): the extension's ticks, and the shell's CPU time.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

from e2e.common import ROOT
from e2e.gnome import shell

HELPER = shell.HELPER_JS
TICKS = f"{shell.TREVASSO_JS}.stateObj.ticks"
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS   # utime, stime


def main_thread_seconds(pid):
    """Time on a CPU of the shell's main thread, where its JavaScript (the extension's
    handler) runs, from schedstat (nanoseconds, not 10 ms clock ticks)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def set_enabled(sh, on):
    verb = "enableExtension" if on else "disableExtension"
    sh.eval(f"Main.extensionManager.{verb}('{shell.UUID}')")
    sh.await_true(f"{shell.TREVASSO_JS}?.state", f"the extension {'enabled' if on else 'disabled'}",
                  want=lambda state: (state == shell.STATE_RUNNING) == on)


PAIRS = 16
PERIOD_US = 2000    # 500 motions a second, a common report rate of a mouse


def zigzag(sh, count):
    """COUNT motions of +-7 pixels back and forth, paced as a mouse reports them; returns once
    the shell has processed them all."""
    sh.pace(count, 7, PERIOD_US)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def bracketed(sh, moves, name, out):
    """Moves MOVES times and puts the median and p95 of the helper's brackets into OUT as
    NAME_median_us and NAME_p95_us; returns how many there were."""
    zigzag(sh, moves)
    samples = sh.eval(f"{HELPER}.takeSamples()")
    out[f"{name}_median_us"] = f"{statistics.median(samples):.0f}"
    out[f"{name}_p95_us"] = percentile(samples, 0.95)
    return len(samples)


def main(variant, idle_seconds, moves, reactions):
    version = shell.VERSIONS[variant]
    if version.root:   # unpacked once (built first when the cache lacks it)
        subprocess.run(["bash", shell.ROOT_SH, "prepare", version.root], stdout=subprocess.DEVNULL, check=False)
    if why := shell.missing(version):
        sys.exit(f"gnome_bench.py: {variant} cannot run: {why}")
    work = tempfile.mkdtemp(prefix=f"bench.{variant}.", dir=os.path.join(ROOT, "build"))
    sh = shell.Shell(work, version)
    out = {}
    try:
        sh.start([(1920, 1080), (1920, 1080)])
        sh.apply([(0, 0, 1920, 1080, True), (1920, 0, 1920, 1080, False)])
        pid = sh.pid()
        sh.gsettings("set", shell.SCHEMA, "corners", "false")
        sh.gsettings("set", shell.SCHEMA, "lag", "0")
        sh.warp(960, 540)

        # CPU over the moves, enabled against disabled, in alternating pairs of blocks.
        spent = {True: [], False: []}
        main_thread = {True: [], False: []}
        for on in (False, True) * PAIRS:
            set_enabled(sh, on)
            sh.warp(960, 540)
            before, before_main = cpu_seconds(pid), main_thread_seconds(pid)
            zigzag(sh, moves // PAIRS)
            spent[on].append(cpu_seconds(pid) - before)
            main_thread[on].append(main_thread_seconds(pid) - before_main)
        out["cpu_on_s"] = f"{sum(spent[True]):.2f}"
        out["cpu_off_s"] = f"{sum(spent[False]):.2f}"
        out["cpu_ratio"] = f"{sum(spent[True]) / sum(spent[False]):.3f}"
        out["main_on_ms"] = f"{sum(main_thread[True]) * 1000:.0f}"
        out["main_off_ms"] = f"{sum(main_thread[False]) * 1000:.0f}"
        out["main_ratio"] = f"{sum(main_thread[True]) / sum(main_thread[False]):.3f}"
        pairs = list(zip(main_thread[True], main_thread[False]))
        out["main_pair_median"] = f"{statistics.median(a / b for a, b in pairs):.3f}"
        out["main_blocks_us"] = ",".join(f"{a * 1e6 / (moves // PAIRS):.0f}/{b * 1e6 / (moves // PAIRS):.0f}"
                                         for a, b in pairs)

        # The handler's own time, bracketed (the extension is enabled, after the helper).
        sh.eval(f"{HELPER}.timeAfter()")
        out["handler_samples"] = bracketed(sh, moves, "handler", out)
        set_enabled(sh, False)
        sh.eval(f"{HELPER}.takeSamples()")
        bracketed(sh, moves, "bracket_empty", out)
        sh.eval(f"{HELPER}.stopTiming()")
        # In the extension's place, a bare handler that only reads the pointer: what any handler
        # of its kind costs in this shell (a JavaScript handler and one call into the shell).
        sh.eval(f"{HELPER}.readPointer() && {HELPER}.timeAfter()")
        bracketed(sh, moves, "bracket_reader", out)
        sh.eval(f"{HELPER}.stopTiming()")

        # Reaction: a push onto the last column, to the pointer reported on the neighbour.
        set_enabled(sh, True)
        times, misses = [], 0
        for n in range(reactions):
            y = 100 + (n * 37) % 900
            sh.warp(1915, y)
            sh.eval(f"{HELPER}.trace(true)")
            sh.move_by(4, 0)
            trace = sh.eval(f"{HELPER}.traced")
            sh.eval(f"{HELPER}.trace(false)")
            pushed = next((t for t, x, _ in trace if x == 1919), None)
            arrived = next((t for t, x, _ in trace if x == 1920), None)
            if pushed is None or arrived is None:
                misses += 1
            else:
                times.append(arrived - pushed)
        out["react_median_us"] = f"{statistics.median(times):.0f}" if times else -1
        out["react_p95_us"] = percentile(times, 0.95) if times else -1
        out["react_misses"] = misses

        # At rest: the pointer still, enabled and disabled. The one wait for time: the
        # length of the measurement.
        sh.warp(960, 540)
        idle = {True: [0, 0.0], False: [0, 0.0]}
        windows = []
        # The shell is busy for a moment after the steps above (seen: 0.7 s of CPU in the
        # first 2 s): a first window at rest is not counted.
        time.sleep(idle_seconds / 4)
        for on in (False, True) * 4:
            set_enabled(sh, on)
            # Enabling has the engine compile the extension's code (its helper threads go on
            # for a moment): a cost of enabling, not of rest, so it is left out.
            time.sleep(idle_seconds / 16)
            ticks = sh.eval(TICKS)
            before = cpu_seconds(pid)
            time.sleep(idle_seconds / 4)
            windows.append(f"{'on' if on else 'off'}:{(cpu_seconds(pid) - before) * 1000:.0f}")
            idle[on][1] += cpu_seconds(pid) - before
            idle[on][0] += sh.eval(TICKS) - ticks
        out["idle_windows_ms"] = ",".join(windows)
        for on, key in ((True, "on"), (False, "off")):
            out[f"idle_ticks_{key}"] = idle[on][0]
            out[f"idle_cpu_{key}_ms"] = f"{idle[on][1] * 1000:.0f}"
        out["idle_cpu_ratio"] = (f"{float(out['idle_cpu_on_ms']) / float(out['idle_cpu_off_ms']):.3f}"
                                 if float(out["idle_cpu_off_ms"]) > 0 else "n/a")
        out["shell_version"] = sh.version_text.replace(" ", "_")
    finally:
        sh.close()
    for key, value in out.items():
        print(key, value)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: gnome_bench.py VARIANT IDLE_SECONDS MOVES REACTIONS")
    main(sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
