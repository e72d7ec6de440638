"""The wlr host: trevasso-wlr, installed from the release's .deb (dpkg-deb -x into the work
folder), on a headless wlroots compositor of its own per variant (e2e/wlr/compositor.py):
wlr-sway17 this machine's sway 1.7, wlr-sway112 sway 1.12 and wlr-labwc labwc 0.20 (root
forky-plasma), wlr-wayfire wayfire 0.10 (root sid-gnome). Not on the shared Xorg desktop.

Each compositor starts with four headless outputs; a layout is applied by wlr-randr, outputs it
does not name off. The table's layout is shifted so that its top-left is the compositor's 0,0,
and points with it. The pointer moves by zwlr_virtual_pointer_v1 relative motion and is read by
the harness's hands (e2e/wlr/hands.cpp).

A tick is the hands' settle: the compositor has handled everything sent so far and the program
sleeps in poll() with nothing unread on its sockets either way, still so after two more round
trips (the compositor has nothing more for it). no-ticks counts the program's wake-ups (its
voluntary context switches).

A wlroots compositor carries the pointer over an edge beside a neighbour by itself, on the push
after the one that reached the edge, and the program covers no such pixel (its surfaces would
steal the clicks there): so where the rules jump on arrival at a pixel the program does not
cover, or where the delta of the arriving motion went to the surface the pointer came from, a
move is followed by one more push of a pixel the same way, into the edge, when the pointer is
not already where the rules land (see e2e/wlr/README.md: which rows, and why). The log counts
them at the end of each row.

Own steps (e2e/wlr/scenarios.txt): push:DX,DY, window:N, click, clicks:N, lock, unwindow,
lacks:COMPOSITOR, running.
"""

import glob
import os
import signal
import subprocess

from e2e import rules
from e2e.adapter import Host
from e2e.common import ROOT, Fault, bounds, layout_text, primary_of, project_version
from e2e.wlr import compositor, trace

PROGRAM = "trevasso-wlr"
END_FUSE_SECONDS = 10
# A program to try instead of the package's (a build of the work tree, while it has no package).
TRY_PROGRAM = "TREVASSO_WLR_PROGRAM"


def deb_path():
    """The trevasso-wlr package in dist/ (scripts/release.sh --work-tree wlr makes it)."""
    found = sorted(glob.glob(os.path.join(ROOT, "dist", f"trevasso-wlr_{project_version()}_*.deb")))
    return found[-1] if found else os.path.join(ROOT, "dist", f"trevasso-wlr_{project_version()}_amd64.deb")


def shares_edge(m, n):
    """Whether monitors M and N touch along an edge longer than a pixel (not at a corner only)."""
    side = (m.right == n.left or n.right == m.left) and min(m.bottom, n.bottom) - max(m.top, n.top) > 1
    stacked = (m.bottom == n.top or n.bottom == m.top) and min(m.right, n.right) - max(m.left, n.left) > 1
    return side or stacked


def carried_corner(monitors, point):
    """Whether POINT is a monitor's corner from which every push of a pixel with a part into its
    edges ends on another monitor (the compositor carries each one itself)."""
    m = next((m for m in monitors if m.holds(*point)), None)
    if m is None:
        return False
    x, y = point
    left, right, top, bottom = x == m.left, x == m.right - 1, y == m.top, y == m.bottom - 1
    if not (left or right) or not (top or bottom):
        return False
    pushes = [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)
              if (dx < 0 and left) or (dx > 0 and right) or (dy < 0 and top) or (dy > 0 and bottom)]
    return all(any(n is not m and n.holds(x + dx, y + dy) for n in monitors) for dx, dy in pushes)


def sign(value):
    return (value > 0) - (value < 0)


class WlrHost(Host):
    @classmethod
    def missing(cls, variant):
        if variant not in compositor.KINDS:
            return f"no compositor is known for {variant} (e2e/wlr/compositor.py's KINDS)"
        if why := rules.missing():
            return f"not built: {why} missing"
        if not os.path.isfile(deb_path()) and not os.environ.get(TRY_PROGRAM):
            return f"{os.path.relpath(deb_path(), ROOT)} missing (scripts/release.sh --work-tree wlr)"
        return compositor.missing(compositor.KINDS[variant])

    def __init__(self, variant, desk, work, log):
        super().__init__(variant, desk, work, log)
        compositor.build_hands()
        if os.environ.get(TRY_PROGRAM):
            self.program_path = os.path.abspath(os.environ[TRY_PROGRAM])
        else:
            unpacked = os.path.join(work, "deb")
            subprocess.run(["dpkg-deb", "-x", deb_path(), unpacked], check=True)
            self.program_path = os.path.join(unpacked, "usr", "bin", PROGRAM)
        self.oracle = rules.Oracle()
        try:
            self.session = compositor.Session(os.path.join(work, "compositor"), compositor.KINDS[variant])
        except BaseException:
            self.oracle.close()
            raise
        self.origin = (0, 0)
        self.monitors, self.row_layout = [], []
        self.program = None
        self.trace = None
        self.pid = None
        self.words = ""
        self.settled = 0
        self.pushes = 0           # moves followed by one more push, in this program run
        self.pushed = []          # the first few of them

    # Layouts ------------------------------------------------------------------------

    def prepare(self, layouts):
        self.session.start()
        where = f" in {self.session.kind.root}" if self.session.kind.root else ""
        source = (f"{PROGRAM} from {os.environ[TRY_PROGRAM]} ({TRY_PROGRAM})" if os.environ.get(TRY_PROGRAM)
                  else f"{PROGRAM} installed from {os.path.relpath(deb_path(), ROOT)}")
        self.log(f"{self.session.version_text}{where}: {source}")

    def accepts(self, monitors):
        return len(monitors) <= compositor.OUTPUTS

    def skip(self, monitors, steps):
        beside = any(shares_edge(m, n) for m in monitors for n in monitors)
        if beside and any(s.startswith("lag-passed") for s in steps):
            return ("the compositor carries the pointer over an edge beside a neighbour by itself, which no lag "
                    "holds back (the program covers no such pixel: its surfaces would steal the clicks there)")
        return ""

    def barred(self, monitors, start, end):
        """Moves the rules see otherwise than a wlroots compositor lets any program make them:
        - onto a corner where the rules jump on arrival but every push on from it is the
          compositor's to carry (a monitor lies beyond it each way): the program covers no such
          pixel, and the compositor carries the pointer where its nearest-point rule says;
        - carried over an edge that the compositor crosses itself (one more push, as the rows do),
          onto a pixel where the rules would jump again: the compositor's crossing is a motion,
          after which the program rightly asks the rules once more, where the rules see one jump
          whose landing is not looked at again."""
        if "lag" in self.words.split():
            return False
        want = self.oracle.landing(monitors, self.words, start, end)
        if want == end:
            return False
        if carried_corner(monitors, end):
            return True
        return self.oracle.landing(monitors, self.words, end, want) != want

    def place(self, monitors):
        if len(monitors) > compositor.OUTPUTS:
            raise Fault(f"{layout_text(monitors)} needs more than the compositor's {compositor.OUTPUTS} outputs")
        left, top, _, _ = bounds(monitors)
        self.origin = (-left, -top)
        placed = [(m.left + self.origin[0], m.top + self.origin[1], m.width, m.height) for m in monitors]
        if self.session.kind.program == "sway" and not self.program:
            self.session.start(placed)
        elif self.session.kind.program == "sway":
            self.session.apply(placed)
        else:
            self.session.apply(placed + [None] * (compositor.OUTPUTS - len(monitors)))
        want = sorted(placed)
        if (seen := sorted(self.session.outputs().values())) != want:
            raise Fault(f"xdg-output tells outputs {seen} (x, y, width, height), want {want}")
        self.monitors = list(monitors)

    def set_layout(self, monitors):
        if self.program:
            raise Fault("a layout is set for a scenario while the program runs")
        self.row_layout = list(monitors)
        if self.monitors != list(monitors):
            self.place(monitors)
        self.park()

    def change_layout(self, monitors):
        self.place(monitors)

    def park(self):
        primary = primary_of(self.monitors)
        x, y = self.to_wlr((primary.left + primary.width // 2, primary.top + primary.height // 2))
        self.session.ask(f"place {x} {y}")

    def to_wlr(self, point):
        return point[0] + self.origin[0], point[1] + self.origin[1]

    def from_wlr(self, point):
        return point[0] - self.origin[0], point[1] - self.origin[1]

    # The program --------------------------------------------------------------------

    def start(self, word, words):
        if word != "start":
            raise Fault(f"the wlr host has no step '{word}'")
        self.park()
        self.words = words
        self.program = self.launch(self.session, words)
        self.pid = self.launched_pid
        self.session.ask(f"program {self.pid}")
        self.session.ask("settle")
        if self.program.poll() is not None:
            raise Fault(f"{PROGRAM} ended at its start with {self.program.returncode}: {self.said()}")
        return True

    def launch(self, session, words, traced=True):
        """Starts the program on SESSION's compositor; its standard output's first line is its
        process id (inside a root too: the roots share this machine's process ids). TRACED: with
        WAYLAND_DEBUG=client, its standard error read by a ProgramTrace (e2e/wlr/trace.py), and
        written to program.stderr as it is read."""
        log = open(os.path.join(self.work, "program.stderr"), "wb")
        argv = ["sh", "-c", 'echo $$; exec "$0" "$@" >&2', self.program_path, *words.split()]
        env = dict(session.env, WAYLAND_DEBUG="client") if traced else session.env
        process = subprocess.Popen(session.inside(argv), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE if traced else log, start_new_session=True)
        line = process.stdout.readline()
        process.stdout.close()
        if traced:
            self.trace = trace.ProgramTrace(process.stderr, log)
        else:
            log.close()
        if not line.strip().isdigit():
            process.wait()
            raise Fault(f"{PROGRAM} did not start: {self.said()}")
        self.launched_pid = int(line)
        return process

    def said(self):
        """The program's last lines of its own (its connection's trace left out)."""
        if self.trace:
            self.trace.drain()
        try:
            with open(os.path.join(self.work, "program.stderr"), errors="replace") as f:
                lines = [line for line in f.read().splitlines() if line.strip() and not trace.STAMP.match(line)]
            return " / ".join(lines[-3:])
        except OSError:
            return "(nothing)"

    def where(self):
        """Where the pointer is (compositor coordinates): seen by the hands, or on a surface of the
        program's, as the compositor tells the program; a look of the hands' only with no program."""
        seen = self.session.ask("where")
        if seen == "none" and self.program and self.trace and self.trace.pointer() is None:
            # On no surface at all: one was mapped under the resting pointer, which sway 1.12 gives
            # it only at the next motion. A motion of nothing, as any next motion of a hand.
            self.session.ask("nudge")
            seen = self.session.ask("where")
        if seen != "none":
            x, y = seen.split()
            return int(x), int(y)
        if self.program and self.trace and (at := self.trace.pointer()) is not None:
            return at
        if self.program:
            raise Fault("the pointer is on no surface of the hands' and, as the program's trace tells, on none of "
                        "the program's", self.report_without_cursor())
        x, y = self.session.ask("look").split()
        return int(x), int(y)

    def move(self, point):
        x, y = self.where()
        tx, ty = self.to_wlr(point)
        dx, dy = tx - x, ty - y
        if (dx, dy) != (0, 0):
            self.session.ask(f"move {dx} {dy}")
        if not self.program or (dx, dy) == (0, 0):
            return
        if "lag" in self.words.split():
            return   # a lag makes the landing depend on the time: the rows with one push themselves
        last = self.from_wlr((x, y))
        want = self.oracle.landing(self.monitors, self.words, last, point)
        if want == point:
            return
        if self.where() == self.to_wlr(want):
            return
        if push := self.push_once_more(point, want, dx, dy):
            self.pushes += 1
            if len(self.pushed) < 3:
                self.pushed.append(f"{push[0]},{push[1]} at {point[0]},{point[1]}")
            self.session.ask(f"move {push[0]} {push[1]}")

    def push_once_more(self, point, want, dx, dy):
        """The push of a pixel that follows a move of DX,DY onto POINT, an edge pixel where the
        rules land on WANT: into the edges the move pushed into; at a corner only the parts of
        it the compositor swallows (a part with a monitor beyond is the compositor's to carry,
        and the program cannot act on it), when there are such. After a slide along an edge
        beside a neighbour (no corner), a push across it, towards the neighbour. None when POINT
        is on no edge."""
        m = next((m for m in self.monitors if m.holds(*point)), None)
        if m is None:
            return None
        x, y = point
        right, left, bottom, top = x == m.right - 1, x == m.left, y == m.bottom - 1, y == m.top
        px = sign(dx) if (dx > 0 and right) or (dx < 0 and left) else 0
        py = sign(dy) if (dy > 0 and bottom) or (dy < 0 and top) else 0
        if px or py:
            def beyond(ax, ay):
                return any(n.holds(x + ax, y + ay) for n in self.monitors)
            swallowed = (px if px and not beyond(px, 0) else 0, py if py and not beyond(0, py) else 0)
            return swallowed if swallowed != (0, 0) else (px, py)
        if (right or left) and (bottom or top):
            return None
        px = sign(want[0] - x) if (right and want[0] > x) or (left and want[0] < x) else 0
        py = sign(want[1] - y) if (bottom and want[1] > y) or (top and want[1] < y) else 0
        return (px, py) if (px, py) != (0, 0) else None

    def ticks(self):
        self.session.ask("settle")
        self.settled += 1
        return self.settled

    def ticks_at_rest(self):
        return int(self.session.ask("wakeups"))

    def cursor(self):
        return self.from_wlr(self.where())

    def command(self, word, arg):
        if word == "push":
            dx, dy = (int(v) for v in arg.split(","))
            self.session.ask(f"move {dx} {dy}")
            return ""
        if word == "window":
            number = int(arg or "1")
            name = self.output_name(number)
            return self.session.ask(f"window {name}")
        if word == "click":
            return self.session.ask("button")
        if word == "clicks":
            if (got := self.session.ask("clicks")) != arg:
                raise Fault(f"the window had {got} clicks, want {arg}", self.report())
            return got
        if word == "lock":
            return self.session.ask("lock")
        if word == "unwindow":
            return self.session.ask("unwindow")
        if word == "running":
            if not self.program or self.program.poll() is not None:
                raise Fault(f"{PROGRAM} is not running: {self.said()}")
            return ""
        if word == "lacks":
            return self.lacks(arg)
        raise Fault(f"the wlr host has no step '{word}'")

    def output_name(self, number):
        """The compositor's name of the table's monitor NUMBER (1: the first the row names)."""
        if not 1 <= number <= len(self.monitors):
            raise Fault(f"no monitor {number} in {layout_text(self.monitors)}")
        return f"HEADLESS-{number}"

    def lacks(self, arg):
        """The program started on a compositor that lacks what it needs (Weston): one line naming
        what is missing, exit code 1. ARG: the compositor, then the words the line must hold."""
        name, _, needed = arg.partition(",")
        kind = compositor.KINDS.get(name)
        if kind is None:
            raise Fault(f"lacks:{arg}: no compositor {name}")
        folder = os.path.join(self.work, name)
        os.makedirs(folder, exist_ok=True)
        other = compositor.Session(folder, kind)
        try:
            other.start()
            process = self.launch(other, "", traced=False)
            try:
                code = process.wait(END_FUSE_SECONDS)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise Fault(f"{PROGRAM} still runs on {name} after {END_FUSE_SECONDS} s: {self.said()}") from None
        finally:
            other.close()
        with open(os.path.join(self.work, "program.stderr"), errors="replace") as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        if code != 1:
            raise Fault(f"{PROGRAM} on {name} ended with {code}, want 1: {lines}")
        if len(lines) != 1 or not all(word in lines[0] for word in needed.split("+") if word):
            raise Fault(f"{PROGRAM} on {name} said {lines}, want one line naming {needed}")
        return lines[0]

    def program_pid(self):
        return self.pid

    def report(self):
        lines = []
        try:
            x, y = self.where()
            lines.append(f"cursor {self.from_wlr((x, y))}, in the compositor's coordinates {x},{y}")
        except Fault as e:
            lines.append(f"the cursor: ({e.args[0]})")
        return lines + self.report_without_cursor()

    def report_without_cursor(self):
        lines = []
        try:
            lines.append("outputs (xdg-output): " + "; ".join(
                f"{name} {o[0]},{o[1]} {o[2]}x{o[3]}" for name, o in sorted(self.session.outputs().items())))
        except Fault as e:
            lines.append(f"the compositor: ({e})")
        lines.append(f"monitors set: {layout_text(self.monitors)}, origin in the compositor {self.origin}; "
                     f"{self.pushes} moves pushed once more in this run")
        lines.append(f"the program said: {self.said()}")
        return lines

    def stop(self):
        if self.pushes:
            self.log(f"  {self.pushes} moves pushed once more (by {'; '.join(self.pushed)}"
                     f"{'; ...' if self.pushes > len(self.pushed) else ''})")
            self.pushes, self.pushed = 0, []
        if self.program:
            program, self.program = self.program, None
            self.session.ask("program 0")
            try:
                if program.poll() is not None:
                    raise Fault(f"{PROGRAM} had ended by itself with {program.returncode}: {self.said()}")
                os.kill(self.pid, signal.SIGTERM)
                code = self.wait_end(program)
                if code != 0:
                    raise Fault(f"{PROGRAM} ended with {code} after TERM: {self.said()}")
            finally:
                if self.trace:
                    self.trace.close()
                    self.trace = None
        self.session.ask("unwindow")
        # A row that changed the layout leaves the next row with the same layout its own.
        if self.monitors != self.row_layout and self.row_layout:
            self.place(self.row_layout)

    def wait_end(self, program):
        """The program's exit code once it has ended (its trace's thread reads on meanwhile, so
        that a full pipe cannot hold it); END_FUSE_SECONDS is only a fuse."""
        try:
            return program.wait(END_FUSE_SECONDS)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
            raise Fault(f"{PROGRAM} still ran {END_FUSE_SECONDS} s after TERM") from None

    def close(self):
        self.stop() if self.program else None
        self.session.close()
        self.oracle.close()


HOST = WlrHost
