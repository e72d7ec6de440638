"""The adapter of a host: what the end-to-end driver asks of every kind of program under test.

The driver (e2e/driver.py) knows nothing of any desktop or program: everything
host-specific goes through an adapter, a subclass of Host in e2e/NAME/adapter.py (NAME as in
host/hosts.txt), which the module names as HOST. One adapter is made for each variant of the
host that runs (its name passed in), after missing() found nothing missing.

Points are (x, y) tuples in the table's virtual-screen pixels (the primary monitor at 0,0;
others may be negative); monitors are lists of common.Monitor. Every method raises
common.Fault with what it saw when it cannot do its part. A method called for a scenario may
instead raise common.Skip with the reason when the host cannot make what the scenario asks at
all (not: failed to); the row is then reported as `ok N - name # SKIP reason` and does not fail
the run.

The steps the driver makes itself with these calls: X,Y (move), =X,Y (check), start* (start),
layout:M/M (change_layout), ticks:N, no-ticks and lag-passed:MS (wait on ticks()). Every other
step WORD[:ARG] is command(WORD, ARG).
"""


class Host:
    # The program is part of a bigger process (an extension in a shell): the soak reports that
    # process's memory instead of judging it.
    shares_process = False

    def __init__(self, variant, desktop, work, log):
        """VARIANT is the variant's name (host/hosts.txt); DESKTOP the shared xorg.Desktop for a
        host whose desktop is `xorg` in the list, None for one that starts its own; WORK a folder
        of its own for logs and state (kept after a failure); LOG a function that prints one
        '# ' detail line."""
        self.variant, self.desk, self.work, self.log = variant, desktop, work, log

    @classmethod
    def missing(cls, variant):
        """Why VARIANT cannot run here ("not built: FILE missing", a missing root...), "" when it
        can. It is then reported as `ok N - host VARIANT # SKIP why`, and the run fails: a
        variant that is not run is not tested."""
        return ""

    @classmethod
    def scales(cls, variant):
        """Whether VARIANT shows monitors at a scaling other than 100 % (a monitor word's ":150%",
        physical pixels). A row or soak asking it of one that does not is refused when the
        tables and the list are read."""
        return False

    # What every host does -----------------------------------------------------------------

    def set_layout(self, monitors):
        """Arrange the monitors for a scenario and return once the host's side sees them. No
        program runs. May restart the host's processes."""
        raise NotImplementedError

    def change_layout(self, monitors):
        """The same while the program runs (the primary keeps its origin); returns once the
        program's side of the desktop sees the new monitors."""
        raise NotImplementedError

    def start(self, word, words):
        """Park the cursor in the middle of the primary monitor, start the program with the
        switch WORDS (a string, "" for none) as the step WORD asks (`start`, or a form the host
        knows: `start-minimised`, `start-box`...), and return once it has started that way.
        Returns whether the program now reads the cursor (the driver then waits for it)."""
        raise NotImplementedError

    def move(self, point):
        """Move the cursor as a mouse would; return once the move is done on the host's side
        (the program's next cursor read sees it)."""
        raise NotImplementedError

    def ticks(self):
        """How many times the program has read the cursor so far: a count that only grows. The
        driver waits on it; after a move it goes on once this grew by two. A program that reads
        the cursor only when the mouse moves is given motion that moves nothing on each call,
        and the call returns after the read it brings."""
        raise NotImplementedError

    def cursor(self):
        """Where the pointer really is."""
        raise NotImplementedError

    def command(self, word, arg):
        """A step of the host's own (`windows`, `close:form`, `exit:0`...): ARG is what followed
        the colon ("" for none). Returns the answer's text."""
        raise NotImplementedError

    def program_pid(self):
        """The Linux process id of the program under test (its memory is read from /proc)."""
        raise NotImplementedError

    def report(self):
        """What each side sees now (cursor, monitors), lines for the report of a failed check."""
        raise NotImplementedError

    def stop(self):
        """End the program under test, if it runs; the host stays ready for the next one."""
        raise NotImplementedError

    def close(self):
        """End everything the adapter started, by process id: called once the variant's rows or
        soak are over (another variant may share its desktop), and again at the end; safe to
        call twice and on any path (failure, Ctrl-C, TERM)."""
        raise NotImplementedError

    # Hooks: what a host does only when it must (by default: nothing) -----------------------

    def prepare(self, layouts):
        """Called once before the rows (or the soak) with every layout they will use (a host
        whose monitors are fixed when its desktop starts starts it once for all of them)."""

    def skip(self, monitors, steps):
        """Why a shared row (MONITORS, its STEPS) cannot run on this host, "" when it can; the
        row is then reported as `ok N - name # SKIP why`."""
        return ""

    def ticks_at_rest(self):
        """The tick count without giving the program anything to read the cursor on (for
        no-ticks, on a host whose ticks() brings a read)."""
        return self.ticks()

    def accepts(self, monitors):
        """For the soak: whether the host can show MONITORS (otherwise another layout is drawn)."""
        return True

    def barred(self, monitors, start, end):
        """For the soak: whether the move from START to END is one the host cannot make as the
        rules see it (left out, and counted)."""
        return False
