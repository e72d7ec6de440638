#!/usr/bin/env python3
"""Instructions per timer tick in Trevasso's own routines, counted by callgrind.

Runs tick_count once per kind of tick with collection switched on only inside
CheckCursor, then takes the exclusive cost of every function that ran there:
the simulated desktop's operations (SimulatedDesktop::*, and the monitor-list
lookups MonitorAtPoint and RectOfMonitor they answer with) are the stand-in for
the system calls and are left out; everything else is CheckCursor and the
routines it calls or inlines. Prints one line per kind: name, own instructions
per tick, target, ok/MISSED; and the breakdown per function on stderr.
Exits 3 when a kind misses its target.

Usage: count_instructions.py TICK_COUNT_BINARY [TICKS]
"""
import os
import re
import subprocess
import sys
import tempfile

# Own instructions allowed per tick (the cursor read and the other desktop calls not included).
TARGETS = {
    "Idle": 25,
    "MovingInside": 300,
    "JumpAtEdge": 500,
    "JumpAtCornerDiagonal": 500,
    "JumpAtCornerThirdProbe": 500,
}

LINE = re.compile(r"^\s*([\d,]+)\s+(?:\([\d. ]+%\)\s+)?(\S.*?):(.*?)(?:\s+\[.*\])?$")


def exclusive_costs(out_file):
    """Function name -> exclusive instruction count, from callgrind_annotate."""
    text = subprocess.run(
        ["callgrind_annotate", "--inclusive=no", "--threshold=100", out_file],
        check=True, capture_output=True, text=True).stdout
    costs = {}
    in_table = False
    for line in text.splitlines():
        if "file:function" in line:
            in_table = True
            continue
        if not in_table:
            continue
        m = LINE.match(line)
        if m:
            costs[m.group(3)] = costs.get(m.group(3), 0) + int(m.group(1).replace(",", ""))
        elif line.startswith("---") and costs:
            break
    return costs


def desktops_work(function):
    return function.startswith(("SimulatedDesktop::", "MonitorAtPoint(", "RectOfMonitor("))


def count(binary, kind, ticks, workdir):
    out_file = os.path.join(workdir, f"callgrind.{kind}.out")
    run = subprocess.run(
        ["valgrind", "--tool=callgrind", "--collect-atstart=no",
         "--toggle-collect=CheckCursor*", f"--callgrind-out-file={out_file}",
         binary, kind, str(ticks)],
        check=True, capture_output=True, text=True)
    calls = run.stdout.strip()
    costs = exclusive_costs(out_file)
    own = {f: c for f, c in costs.items() if not desktops_work(f)}
    desktop = {f: c for f, c in costs.items() if desktops_work(f)}
    return sum(own.values()) / ticks, own, desktop, calls


def main():
    binary = sys.argv[1]
    ticks = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    missed = False
    with tempfile.TemporaryDirectory() as workdir:
        for kind, target in TARGETS.items():
            per_tick, own, desktop, calls = count(binary, kind, ticks, workdir)
            ok = per_tick <= target
            missed |= not ok
            print(f"{kind} {per_tick:.1f} {target} {'ok' if ok else 'MISSED'}")
            for name, cost in sorted(own.items(), key=lambda fc: -fc[1]):
                print(f"#   own     {cost / ticks:7.1f}  {name}", file=sys.stderr)
            for name, cost in sorted(desktop.items(), key=lambda fc: -fc[1]):
                print(f"#   desktop {cost / ticks:7.1f}  {name}", file=sys.stderr)
            print(f"#   {calls}", file=sys.stderr)
    return 3 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
