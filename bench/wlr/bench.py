"""The wlr host's benchmark for one compositor (bench/wlr/bench.sh runs it for each): beside the
compositor alone, over the same moves, in sessions without and with trevasso-wlr (PAIRS pairs
in turn, as the machine's load drifts; the median of the pairs' ratios is judged):
- the compositor's CPU time (every thread's, /proc/PID/task/*/schedstat) over MOVES one-pixel moves
  of the virtual pointer, each awaited (a round trip of the hands, and with the program its
  settle), along the last column beside the neighbour, never onto a covered corner;
- the program's wake-ups (voluntary context switches) over those moves and at rest for REST s;
- the reaction: from a push at a seam's corner (which the compositor swallows) to the hands'
  eyes seeing the pointer on the neighbour, REACTIONS times.
Prints `key value` lines.

With --instructions, instead: the compositor's instructions (valgrind's callgrind, this machine's
valgrind lent to a root) in four sessions, without and with the program, over 0 and MOVES moves;
the difference of the two is the moves' own, whatever the machine's load.

Usage: python3 -B bench/wlr/bench.py VARIANT PROGRAM MOVES PAIRS REACTIONS REST WORK
       python3 -B bench/wlr/bench.py --instructions VARIANT PROGRAM MOVES WORK
"""

import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

from e2e.wlr import compositor  # noqa: E402

LAYOUT = [(0, 0, 1920, 1080), (1920, 0, 1920, 1080)]   # side by side
# The seam's top corner: a push up there is the program's to carry (the compositor swallows it) to
# the neighbour's second row, a pixel the program does not cover, where the eyes see the arrival.
CORNER, PUSH, NEIGHBOUR = (1919, 0), (0, -1), (1920, 1)
WARMUP = 500   # moves before the measured ones: some 40 ms, more than two frames at 60 Hz


def descendant(pid, name):
    """The process called NAME among PID and its descendants (a compositor inside its root)."""
    wanted, found = {pid}, True
    while found:
        found = False
        for stat in glob.glob("/proc/[0-9]*/stat"):
            try:
                with open(stat) as f:
                    text = f.read()
            except OSError:
                continue
            child, parent = int(stat.split("/")[2]), int(text.rsplit(")", 1)[1].split()[1])
            if parent in wanted and child not in wanted:
                wanted.add(child)
                found = True
    for child in wanted:
        try:
            with open(f"/proc/{child}/comm") as f:
                if f.read().strip() == name:
                    return child
        except OSError:
            pass
    raise SystemExit(f"bench: no process {name} under {pid}")


def cpu_ns(pid):
    """Every thread's time on a processor so far, in nanoseconds (schedstat)."""
    total = 0
    for stat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        with open(stat) as f:
            total += int(f.read().split()[0])
    return total


def path(moves):
    """MOVES one-pixel steps: along the last column towards the corner and back, and along the
    bottom row, stopping two pixels short of the corner (no covered pixel is reached)."""
    steps, y, dy = [], 1000, 1
    for n in range(moves):
        if y + dy > 1076 or y + dy < 1000:
            dy = -dy
        steps.append((0, dy))
        y += dy
    return steps


VALGRIND = ["/usr/bin/valgrind", "/usr/bin/valgrind.bin", "/usr/libexec/valgrind"]


def session(variant, program, moves, reactions, rest, work, with_program, counted=None):
    """One session's figures; under callgrind when COUNTED (its output file; no CPU time then)."""
    kind = compositor.KINDS[variant]
    binds = [w for p in VALGRIND for w in ("--ro-bind", p, p)] if counted and kind.root else []
    wrap = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={counted}"] if counted else []
    s = compositor.Session(work, kind, binds, wrap)
    figures = {}
    try:
        s.start(LAYOUT)
        if kind.program != "sway":
            s.apply(LAYOUT + [None] * (compositor.OUTPUTS - len(LAYOUT)))
        s.outputs()
        comp = None if counted else descendant(s.process.pid, kind.program)
        s.ask("place 1919 1000")
        process = None
        if with_program:
            argv = ["sh", "-c", 'echo $$; exec "$0" "$@"', program]
            process = subprocess.Popen(s.inside(argv), env=s.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            pid = int(process.stdout.readline())
            s.ask(f"program {pid}")
            s.ask("settle")
            woke = int(s.ask("wakeups"))
        # Unmeasured moves first: what the program's start left the compositor to do is not the
        # moves' (wayfire composites its outputs anew once the covers are mapped).
        steps = path(WARMUP + moves)
        for dx, dy in steps[:WARMUP]:
            s.ask(f"move {dx} {dy}")
        before = cpu_ns(comp) if comp else 0
        for dx, dy in steps[WARMUP:]:
            s.ask(f"move {dx} {dy}")
        figures["cpu_ns"] = cpu_ns(comp) - before if comp else 0
        if with_program:
            figures["moving_wakeups"] = int(s.ask("wakeups")) - woke
            times = []
            for _ in range(reactions):
                s.ask(f"place {CORNER[0]} {CORNER[1]}")
                times.append(int(s.ask(f"time {PUSH[0]} {PUSH[1]} {NEIGHBOUR[0]} {NEIGHBOUR[1]}")))
            figures["reactions_us"] = times
            s.ask("place 960 540")
            woke = int(s.ask("wakeups"))
            time.sleep(rest)   # the measurement at rest: a span of time is what is measured
            figures["rest_wakeups"] = int(s.ask("wakeups")) - woke
            os.kill(pid, signal.SIGTERM)
            process.wait(10)
    finally:
        s.close()
    return figures


def instructions(variant, program, moves, work):
    """The compositor's instructions over MOVES moves, without and with the program: each the
    difference of a session with the moves and one without (the same start and end)."""
    folder = tempfile.mkdtemp(prefix="trevasso-callgrind.")   # the compositor (uid 1000) writes there
    os.chmod(folder, 0o1777)
    counts = {}
    try:
        for with_program in (False, True):
            for n in (0, moves):
                out = os.path.join(folder, f"{int(with_program)}-{n}")
                session(variant, program, n, 0, 0, os.path.join(work, f"counted-{int(with_program)}-{n}"),
                        with_program, out)
                with open(out) as f:
                    counts[with_program, n] = sum(int(line.split()[1]) for line in f if line.startswith("totals:"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    alone, host = (counts[w, moves] - counts[w, 0] for w in (False, True))
    print("instructions_off", alone)
    print("instructions_on", host)
    print("instructions_ratio", f"{host / alone:.4f}")
    print("instructions_per_move_extra", f"{(host - alone) / moves:.0f}")


def main():
    if sys.argv[1] == "--instructions":
        variant, program, moves, work = sys.argv[2:]
        compositor.build_hands()
        instructions(variant, program, int(moves), work)
        return
    variant, program, moves, pairs, reactions, rest, work = sys.argv[1:]
    moves, pairs, reactions, rest = int(moves), int(pairs), int(reactions), float(rest)
    compositor.build_hands()
    ratios, on, off = [], [], []
    last = {}
    for pair in range(1, pairs + 1):
        final = pair == pairs
        # In turn which of the two comes first, so that neither always follows the other's end.
        first, second = (False, True) if pair % 2 else (True, False)
        taken = {}
        for with_program in (first, second):
            taken[with_program] = session(variant, program, moves, reactions if final and with_program else 0,
                                          rest if final and with_program else 0,
                                          os.path.join(work, f"{'host' if with_program else 'alone'}-{pair}"),
                                          with_program)
        alone, host = taken[False], taken[True]
        off.append(alone["cpu_ns"])
        on.append(host["cpu_ns"])
        ratios.append(host["cpu_ns"] / alone["cpu_ns"])
        last = host
    reactions_ms = sorted(t / 1000 for t in last["reactions_us"])
    print("cpu_ratio", f"{statistics.median(ratios):.3f}")
    print("cpu_ratios", ",".join(f"{r:.3f}" for r in ratios))
    print("cpu_ratio_alone_first", f"{statistics.median(ratios[0::2]):.3f}")
    print("cpu_ratio_host_first", f"{statistics.median(ratios[1::2]):.3f}")
    print("cpu_on_ms", "/".join(f"{v / 1e6:.0f}" for v in on))
    print("cpu_off_ms", "/".join(f"{v / 1e6:.0f}" for v in off))
    print("moving_wakeups", last["moving_wakeups"])
    print("rest_wakeups", last["rest_wakeups"])
    print("react_median_ms", f"{statistics.median(reactions_ms):.2f}")
    print("react_p95_ms", f"{reactions_ms[max(0, int(len(reactions_ms) * 0.95) - 1)]:.2f}")
    print("react_count", len(reactions_ms))


if __name__ == "__main__":
    main()
