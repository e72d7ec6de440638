"""Host adapters: one module in this folder per kind of program under test.

The driver (e2e/e2e.py) runs every scenario of e2e/scenarios.txt whose hosts column
names a host (or says `all`) against each host that is built. It knows nothing of
Wine or X11 clients: everything host-specific goes through the adapter below.

A module e2e/hosts/NAME.py is a host when it defines:

    NAME = "windows"
        The word for it in the scenarios' hosts column and in the report.
    def missing(root) -> str
        "" when the host's program and helpers are built under ROOT (the checkout),
        otherwise what is missing. The host is then left out with a TAP `# SKIP` line
        that says so, and the run fails: a host that is not built is not tested.
    def make(desktop, work, log) -> adapter
        DESKTOP is the running desktop.Desktop (e2e/desktop.py: an Xorg display shared by all
        hosts); WORK a folder of its own for logs and state (kept after a failure);
        LOG a function that prints one '# ' detail line.

The adapter is a plain object with these methods. Points are (x, y) tuples in the
table's virtual-screen pixels (the primary monitor at 0,0; others may be negative).
Every method raises desktop.Fault with what it saw when it cannot do its part. A
method called for a scenario may instead raise desktop.Skip with the reason when the host
cannot make what the scenario asks at all (not: failed to); the row is then reported as
`ok N - name # SKIP reason` and does not fail the run.

    set_layout(monitors)
        Arrange the monitors (a list of desktop.Monitor) for a scenario and return once
        the host's side sees them. No program runs. May restart the host's processes.
    change_layout(monitors)
        The same while the program runs (the primary keeps its origin); returns once
        the program's side of the desktop sees the new monitors.
    start(word, words) -> bool
        Park the cursor in the middle of the primary monitor, start the program with
        the switch WORDS (a string, "" for none) as the step WORD asks (`start`, or a
        variant the host knows, e.g. `start-minimised`, `start-box`), and return once
        it has started that way (for `start-box`: once its error box is shown).
        Returns whether the program now reads the cursor (the driver then waits for it).
    move(point)
        Move the cursor as a mouse would; return once the move is done on the host's
        side (the program's next cursor read sees it).
    ticks() -> int
        How many times the program has read the cursor so far: a count that only grows.
        The driver waits on it; after a move it goes on once this grew by two.
        A program that reads the cursor only when the mouse moves (x11.py) is given
        raw motion that moves nothing on each call, and the call returns after its read.
    ticks_at_rest() -> int (optional)
        The same count, without giving the program anything to read the cursor on (for
        no-ticks, on a host whose ticks() brings a read; without it, ticks() is used).
    cursor() -> point
        Where the pointer really is (for Wine and X11 alike: the X server's pointer).
    command(word, arg) -> str
        A host-specific step of the table (`windows`, `close form`, `exit 0`...): ARG is
        what followed the colon ("" for none). Returns the answer's text after "ok".
    program_pid() -> int
        The Linux process id of the program under test (its memory is read from /proc).
    report() -> list of str
        What each side sees now (cursor, monitors), for the report of a failed check.
    stop()
        End the program under test, if it runs; the host stays ready for the next one.
    close()
        End everything the adapter started, by process id; safe to call twice and on
        any path (failure, Ctrl-C, TERM).

Optional, for a host that cannot show every desktop (gnome: Mutter's virtual monitors are
sized when the shell starts, and it refuses some layouts):

    prepare(layouts)
        Called once before the rows (or the soak) with every layout they will use.
    skip(monitors, steps) -> str
        Why a shared row (hosts `all`) cannot run on this host, "" when it can; the row is
        then reported as `ok N - name # SKIP why`.
    accepts(monitors) -> bool, barred(monitors, start, end) -> bool
        For the soak: a layout it can show (else another is drawn), a move it cannot make as
        the rules see it (left out and counted).
    SHARES_PROCESS = True (module level)
        The program is part of a bigger process: the soak reports its memory, not judges it.

Steps the driver does itself with these calls: X,Y (move), =X,Y (check), start* (start),
layout:M/M (change_layout), ticks:N, no-ticks and lag-passed:MS (waits on ticks()).
Every other step WORD[:ARG] is command(WORD, ARG).
"""

import importlib
import os


def load_all():
    """The host modules in this folder, by name."""
    hosts = {}
    folder = os.path.dirname(os.path.abspath(__file__))
    for file in sorted(os.listdir(folder)):
        if file.endswith(".py") and not file.startswith("_"):
            module = importlib.import_module(f"hosts.{file[:-3]}")
            hosts[module.NAME] = module
    return hosts
