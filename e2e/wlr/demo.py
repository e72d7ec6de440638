"""What the wlr host is for, on this machine's sway 1.7 headless (no root needed): the same
pushes with sway alone and with trevasso-wlr, each case in a sway of its own.

Usage: python3 -B e2e/wlr/demo.py PROGRAM [VARIANT]   (e2e/wlr/demo.sh unpacks the .deb for it)
"""

import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

from e2e.wlr import compositor, trace  # noqa: E402

SIDE_BY_SIDE = [(0, 0, 1920, 1080), (1920, 0, 1920, 1080)]
CORNER_ONLY = [(0, 0, 1920, 1080), (1920, 1080, 1920, 1080)]
# name, layout, where the pointer starts, the pushes (one relative motion each)
CASES = [
    ("corner-only seam, slow push right along the bottom row", CORNER_ONLY, (1917, 1079), [(1, 0)] * 3),
    ("corner-only seam, slow push down the last column", CORNER_ONLY, (1919, 1077), [(0, 1)] * 3),
    ("corner-only seam, one fast push of 10", CORNER_ONLY, (1915, 1079), [(10, 0)]),
    ("top corner of a seam, slow push up", SIDE_BY_SIDE, (1919, 2), [(0, -1)] * 3),
    ("middle of a seam, slow push right", SIDE_BY_SIDE, (1917, 500), [(1, 0)] * 3),
]


def run(kind, program, case, with_program, work):
    name, layout, start, pushes = case
    s = compositor.Session(work, kind)
    process = None
    try:
        s.start(layout)
        if kind.program != "sway":
            s.apply(layout + [None] * (compositor.OUTPUTS - len(layout)))
        s.outputs()
        s.ask(f"place {start[0]} {start[1]}")
        seen_by = None
        if with_program:
            # Its connection's trace tells where the pointer is on its own surfaces (e2e/wlr/trace.py).
            argv = ["sh", "-c", 'echo $$; exec "$0" "$@" >&2', program]
            process = subprocess.Popen(s.inside(argv), env=dict(s.env, WAYLAND_DEBUG="client"),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       start_new_session=True)
            pid = int(process.stdout.readline())
            seen_by = trace.ProgramTrace(process.stderr, open(os.path.join(work, "program.stderr"), "wb"))
            s.ask(f"program {pid}")
            s.ask("settle")
        seen = []
        for dx, dy in pushes:
            s.ask(f"move {dx} {dy}")
            at = s.ask("where")
            if at == "none":
                at = "%d %d" % seen_by.pointer() if seen_by and seen_by.pointer() else s.ask("look")
            seen.append(at.replace(" ", ","))
        return f"{start[0]},{start[1]} -> " + " -> ".join(seen)
    finally:
        if process:
            os.kill(pid, signal.SIGTERM)
            process.wait(10)
            seen_by.close()
        s.close()


def main():
    program = sys.argv[1]
    variant = sys.argv[2] if len(sys.argv) > 2 else "wlr-sway17"
    kind = compositor.KINDS[variant]
    compositor.build_hands()
    with tempfile.TemporaryDirectory() as work:
        first = compositor.Session(os.path.join(work, "version"), kind)
        print(f"{first.version_text}, headless; each push is one relative motion of a virtual pointer")
        first.close()
        for number, case in enumerate(CASES):
            print(f"{case[0]}:")
            for with_program in (False, True):
                where = run(kind, program, case, with_program, os.path.join(work, f"{number}-{with_program}"))
                print(f"  {'with Trevasso' if with_program else 'sway alone':14} {where}")


if __name__ == "__main__":
    main()
