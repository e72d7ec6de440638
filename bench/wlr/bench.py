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

Usage: python3 -B bench/wlr/bench.py VARIANT PROGRAM MOVES PAIRS REACTIONS REST WORK
"""

import glob
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

from e2e.wlr import compositor  # noqa: E402

LAYOUT = [(0, 0, 1920, 1080), (1920, 0, 1920, 1080)]   # side by side
# The seam's top corner: a push up there is the program's to carry (the compositor swallows it) to
# the neighbour's second row, a pixel the program does not cover, where the eyes see the arrival.
CORNER, PUSH, NEIGHBOUR = (1919, 0), (0, -1), (1920, 1)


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


def session(variant, program, moves, reactions, rest, work, with_program):
    kind = compositor.KINDS[variant]
    s = compositor.Session(work, kind)
    figures = {}
    try:
        s.start(LAYOUT)
        if kind.program != "sway":
            s.apply(LAYOUT + [None] * (compositor.OUTPUTS - len(LAYOUT)))
        s.outputs()
        comp = descendant(s.process.pid, kind.program)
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
        before = cpu_ns(comp)
        for dx, dy in path(moves):
            s.ask(f"move {dx} {dy}")
        figures["cpu_ns"] = cpu_ns(comp) - before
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


def main():
    variant, program, moves, pairs, reactions, rest, work = sys.argv[1:]
    moves, pairs, reactions, rest = int(moves), int(pairs), int(reactions), float(rest)
    compositor.build_hands()
    ratios, on, off = [], [], []
    last = {}
    for pair in range(1, pairs + 1):
        final = pair == pairs
        alone = session(variant, program, moves, 0, 0, os.path.join(work, f"alone-{pair}"), False)
        host = session(variant, program, moves, reactions if final else 0, rest if final else 0,
                       os.path.join(work, f"host-{pair}"), True)
        off.append(alone["cpu_ns"])
        on.append(host["cpu_ns"])
        ratios.append(host["cpu_ns"] / alone["cpu_ns"])
        last = host
    reactions_ms = sorted(t / 1000 for t in last["reactions_us"])
    print("cpu_ratio", f"{statistics.median(ratios):.3f}")
    print("cpu_ratios", ",".join(f"{r:.3f}" for r in ratios))
    print("cpu_on_ms", "/".join(f"{v / 1e6:.0f}" for v in on))
    print("cpu_off_ms", "/".join(f"{v / 1e6:.0f}" for v in off))
    print("moving_wakeups", last["moving_wakeups"])
    print("rest_wakeups", last["rest_wakeups"])
    print("react_median_ms", f"{statistics.median(reactions_ms):.2f}")
    print("react_p95_ms", f"{reactions_ms[max(0, int(len(reactions_ms) * 0.95) - 1)]:.2f}")
    print("react_count", len(reactions_ms))


if __name__ == "__main__":
    main()
