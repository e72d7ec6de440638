"""The X11 host: build/x11/trevasso, native, on the shared Xorg desktop.

This adapter starts the program itself (subprocess), with the switch words and the
environment a scenario asks for, sends it signals, reads its exit code and counts the lines
it wrote. e2e_x11_helper (build/x11, e2e/x11/e2e_x11_helper.cpp) only observes and moves:
it moves the pointer as a mouse does, with one XTest relative motion per move (never a warp:
a warp makes no raw motion, and the program is woken by raw motion only; the pointer is
warped only to park it before the program starts), holds mouse buttons down, grabs the
pointer or puts a window of its own under it as applications do, and sees the program's
requests with the X RECORD extension (its start, its jumps), without touching the program; it
tells the program's requests from others' by the process id this adapter gives it.

The X11 program learns the pointer's position from the motion events RECORD sends it, not on a
timer (only while a lag withholds a jump does it tick every millisecond), and makes no request
to read it. So a tick is not seen as a request: the helper waits until the program has
settled, asleep in poll() with no byte unread on any of its sockets either way, so every
motion the server had for it has been read and acted on, and a jump it made has reached the
server. ticks() counts these settled moments (each call waits for one), ticks_at_rest() the
program's wake-ups (Linux's voluntary context switches), which stay put while nothing moves.

The table's points are virtual-screen pixels (the primary at 0,0); the X server's are root
coordinates, the same shifted by the primary's origin in X (xorg.Desktop.origin).

Steps of its own (see e2e/x11/scenarios.txt): start-ends, env:NAME=VALUE, unenv:NAME,
exit:N, running, signal:NAME, output:OUT,ERR, says:TEXT, jumps:N, jump-by-itself, server-ends,
press:N, release:N, buttons:N (or buttons:none), grab, ungrab, window:X,Y,W,H, burst:N,X,Y,
ahead-of-jump:X,Y,X2,Y2, keys:N, asks, unrecord, closed, no-record.
"""

import os
import signal
import subprocess

from e2e import xorg
from e2e.common import ROOT, Fault, end_process, layout_text, table_layout
from e2e.adapter import Host
from e2e.line_helper import LineHelper

PROGRAM = "build/x11/trevasso"
HELPER = "build/x11/e2e_x11_helper"
ANSWER_SECONDS = 30        # a fuse: the helper's own waits end after 10 s
END_SECONDS = 10           # a fuse for the program to end
SIGNALS = {"TERM": signal.SIGTERM, "INT": signal.SIGINT, "HUP": signal.SIGHUP}


def start_helper(helper, env, stderr_path):
    """An e2e_x11_helper serving on the display of ENV."""
    with open(stderr_path, "ab") as stderr:
        return LineHelper([helper, "serve"], env, stderr)


def count_lines(data):
    return data.count(b"\n") + (bool(data) and not data.endswith(b"\n"))


class Program:
    """One run of the program under test, its standard output and error in files of FOLDER."""

    def __init__(self, path, words, env, folder):
        self.out_path = os.path.join(folder, "program.stdout")
        self.err_path = os.path.join(folder, "program.stderr")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen([path, *words.split()], env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)
        self.pid = self.process.pid

    def ended(self):
        """How it ended ('exit code N', 'killed by signal N'), "" while it runs."""
        code = self.process.poll()
        if code is None:
            return ""
        return f"killed by signal {-code}" if code < 0 else f"exit code {code}"

    def wait_end(self):
        """How it ended, once it has (within a fuse)."""
        try:
            self.process.wait(END_SECONDS)
        except subprocess.TimeoutExpired:
            raise Fault(f"still running after {END_SECONDS} s") from None
        return self.ended()

    def output(self):
        """(lines on stdout, lines on stderr, the first line of stderr)."""
        with open(self.out_path, "rb") as f:
            out = f.read()
        with open(self.err_path, "rb") as f:
            err = f.read()
        first = err.split(b"\n", 1)[0].decode(errors="replace")
        return count_lines(out), count_lines(err), first

    def end(self):
        """Kills it if it runs, and reaps it."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class X11Host(Host):
    @classmethod
    def missing(cls, variant):
        if absent := " and ".join(p for p in (PROGRAM, HELPER) if not os.path.isfile(os.path.join(ROOT, p))):
            return f"not built: {absent} missing"
        return ""

    def __init__(self, variant, desk, work, log):
        super().__init__(variant, desk, work, log)
        self.program_path = os.path.join(ROOT, PROGRAM)
        self.helper_path = os.path.join(ROOT, HELPER)
        self.helper = start_helper(self.helper_path, desk.env, os.path.join(work, "helper.log"))
        self.program = None
        self.env_changes = {}     # for the next start: NAME -> value, None to leave it out
        self.pressed = set()      # mouse buttons held down by a step, let go by stop()

    def ask(self, line):
        return self.helper.ask(line, ANSWER_SECONDS)

    def to_x(self, point):
        return point[0] + self.desk.origin[0], point[1] + self.desk.origin[1]

    def from_x(self, point):
        return point[0] - self.desk.origin[0], point[1] - self.desk.origin[1]

    # Layouts ------------------------------------------------------------------------

    def check_monitors(self, monitors):
        """The X server has the monitors, shifted into root coordinates."""
        want = " ".join(sorted(f"{m.left},{m.top},{m.right},{m.bottom}{'*' if m.primary else ''}" for m in monitors))
        seen = []
        for rect in self.ask("monitors").split():
            primary = rect.endswith("*")
            left, top, right, bottom = map(int, rect.rstrip("*").split(","))
            (left, top), (right, bottom) = self.from_x((left, top)), self.from_x((right, bottom))
            seen.append(f"{left},{top},{right},{bottom}{'*' if primary else ''}")
        if " ".join(sorted(seen)) != want:
            raise Fault(f"the X server has the monitors '{' '.join(sorted(seen))}', want '{want}'")

    def set_layout(self, monitors):
        self.desk.arrange(monitors)
        self.check_monitors(monitors)

    def change_layout(self, monitors):
        # The program reads the monitors on RandR's events, which reach it before the
        # motion of the next move or tick count: no wait here. Unlike Wine, it keeps no
        # offset from the primary's origin, so the whole layout may move in X.
        self.desk.arrange(monitors)
        self.check_monitors(monitors)

    # The program --------------------------------------------------------------------

    def launch(self, helper, env, words, folder):
        """Parks the pointer in the middle of the primary monitor, as a user's would wait,
        starts the program and tells HELPER its process id."""
        self.end_program()
        for rect in helper.ask("monitors", ANSWER_SECONDS).split():
            if rect.endswith("*"):
                left, top, right, bottom = map(int, rect.rstrip("*").split(","))
                helper.ask(f"park {(left + right) // 2} {(top + bottom) // 2}", ANSWER_SECONDS)
        self.program = Program(self.program_path, words, env, folder)
        # At once: the helper counts the program's requests from its first on only while
        # it has not read them yet, which it does only when asked something.
        helper.ask(f"watch {self.program.pid}", ANSWER_SECONDS)

    def await_started(self, helper):
        """Waits until the program has selected raw motion: its start-up is over."""
        try:
            helper.ask("started", ANSWER_SECONDS)
        except Fault as e:
            why = e.args[0]
            if ended := self.program.ended():
                why += f" with {ended}"
            first = self.program.output()[2]
            raise Fault(f"the program {why}" + (f"; stderr: {first}" if first else "")) from None

    def start(self, word, words):
        """`start`: runs until stopped; `start-ends`: ends by itself (an error, --version),
        and reads no pointer."""
        if word not in ("start", "start-ends"):
            raise Fault(f"the X11 host has no step '{word}'")
        env = dict(self.desk.env)
        for name, value in self.env_changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.env_changes = {}
        self.launch(self.helper, env, words, self.work)
        if word == "start":
            self.await_started(self.helper)
            return True
        return False

    def move(self, point):
        self.ask("move {} {}".format(*self.to_x(point)))

    def ticks(self):
        return int(self.ask("tick"))

    def ticks_at_rest(self):
        return int(self.ask("count"))

    def numbers(self, arg, count):
        """ARG as COUNT comma-separated integers."""
        try:
            values = [int(v) for v in arg.split(",")]
        except ValueError:
            values = []
        if len(values) != count:
            raise Fault(f"'{arg}' is not {count} numbers")
        return values

    def cursor(self):
        return self.desk.cursor()

    def running_program(self):
        if self.program is None:
            raise Fault("no program was started")
        return self.program

    def command(self, word, arg):
        if word == "env" and "=" in arg:
            name, value = arg.split("=", 1)
            self.env_changes[name] = value
            return ""
        if word == "unenv" and arg:
            self.env_changes[arg] = None
            return ""
        if word == "exit":
            got = self.running_program().wait_end()
            if got != f"exit code {arg}":
                raise Fault(f"{got}, want exit code {arg}")
            return got
        if word == "running":
            if ended := self.running_program().ended():
                raise Fault(f"not running, {ended}")
            return ""
        if word == "signal":
            if arg not in SIGNALS:
                raise Fault(f"unknown signal {arg}")
            if ended := self.running_program().ended():
                raise Fault(f"not running, {ended}")
            self.program.process.send_signal(SIGNALS[arg])
            return ""
        if word == "output":
            want = arg.split(",")
            out, err, first = self.running_program().output()
            if [str(out), str(err)] != want:
                raise Fault(f"the program wrote {out} lines on stdout and {err} on stderr, want "
                            f"{want[0]} and {want[1]}; stderr begins: '{first}'")
            return first
        if word == "says":
            first = self.running_program().output()[2]
            if arg.replace("_", " ") not in first:
                raise Fault(f"the program's first line on stderr is '{first}', which does not say "
                            f"'{arg.replace('_', ' ')}'")
            return first
        if word == "jumps":
            jumps = self.ask("jumps")
            if jumps != arg:
                raise Fault(f"the program jumped {jumps} times, want {arg}")
            return jumps
        if word in ("press", "release"):
            answer = self.ask(f"{word} {arg}")
            (self.pressed.add if word == "press" else self.pressed.discard)(arg)
            return answer
        if word == "buttons":
            down = self.ask("buttons") or "none"
            if down != arg.replace(",", " "):
                raise Fault(f"the X server has the buttons '{down}' down, want '{arg}'")
            return down
        if word == "server-ends":
            return self.server_ends()
        if word == "no-record":
            return self.no_record()
        if word == "window":
            x, y, width, height = self.numbers(arg, 4)
            return self.ask("window {} {} {} {}".format(*self.to_x((x, y)), width, height))
        if word == "ahead-of-jump":
            x, y, x2, y2 = self.numbers(arg, 4)
            return self.ask("ahead-of-jump {} {} {} {}".format(*self.to_x((x, y)), *self.to_x((x2, y2))))
        if word == "burst":
            count, x, y = self.numbers(arg, 3)
            return self.ask("burst {} {} {}".format(count, *self.to_x((x, y))))
        return self.ask(f"{word} {arg}".rstrip())

    def server_ends(self):
        """Starts the program on an X server of its own, ends that server, and wants the
        program to end with exit code 0, quietly."""
        folder = os.path.join(self.work, "own-server")
        server, display = xorg.start_xorg(folder)
        own = None
        try:
            own = start_helper(self.helper_path, dict(self.desk.env, DISPLAY=display),
                               os.path.join(folder, "helper.log"))
            self.launch(own, dict(self.desk.env, DISPLAY=display), "", folder)
            self.await_started(own)
            end_process(server)
            got = self.program.wait_end()
            if got != "exit code 0":
                raise Fault(f"the program ended with {got} when the server ended, want exit code 0")
            out, err, first = self.program.output()
            if (out, err) != (0, 0):
                raise Fault(f"the program wrote {out} lines on stdout and {err} on stderr when the server "
                            f"ended; stderr begins: '{first}'")
            return got
        finally:
            self.end_program()
            if own:
                own.close()
            end_process(server)

    def no_record(self):
        """Starts the program on an X server of its own without RECORD (Xorg then has no XTEST
        either, so nothing moves as a mouse does), two monitors side by side, the pointer parked
        on the seam: it says so in one line on stderr, and its first tick, which asks the
        server where the pointer is, carries it across."""
        folder = os.path.join(self.work, "no-record")
        server, display = xorg.start_xorg(folder, ["-extension", "RECORD"])
        own = None
        env = dict(self.desk.env, DISPLAY=display)
        try:
            xorg.arrange(table_layout("1920x1080@0,0 1920x1080@1920,0"), env)
            origin = xorg.primary_origin(env)
            own = start_helper(self.helper_path, env, os.path.join(folder, "helper.log"))
            self.end_program()
            own.ask(f"park {1919 + origin[0]} {500 + origin[1]}", ANSWER_SECONDS)
            self.program = Program(self.program_path, "", env, folder)
            own.ask(f"watch {self.program.pid}", ANSWER_SECONDS)
            own.ask(f"await {1920 + origin[0]} {500 + origin[1]}", ANSWER_SECONDS)
            # Its line comes before its first tick.
            if ended := self.program.ended():
                raise Fault(f"the program ended with {ended} on a server without RECORD")
            out, err, first = self.program.output()
            if (out, err) != (0, 1) or "RECORD" not in first:
                raise Fault(f"the program wrote {out} lines on stdout and {err} on stderr, want 0 and 1 "
                            f"naming RECORD; stderr begins: '{first}'")
            return first
        finally:
            self.end_program()
            if own:
                own.close()
            end_process(server)

    def program_pid(self):
        return self.running_program().pid

    def report(self):
        lines = ["cursor {},{}, in X root coordinates {},{}".format(*self.cursor(), *self.desk.pointer.position())]
        for what, command in (("monitors the X server has (root coordinates)", "monitors"),
                              ("the program's ticks", "seen"), ("buttons down", "buttons")):
            try:
                lines.append(f"{what}: {self.helper.ask(command, 5) or 'none'}")
            except Fault as e:
                lines.append(f"{what}: ({e})")
        if self.program and (ended := self.program.ended()):
            lines.append(f"the program ended with {ended}")
        lines.append(f"monitors set with xrandr: {layout_text(self.desk.monitors)}")
        return lines

    def end_program(self):
        if self.program:
            self.program.end()
            self.program = None

    def stop(self):
        self.env_changes = {}
        self.end_program()
        # A button a failed step left down would drag through the next scenario.
        pressed, self.pressed = sorted(self.pressed), set()
        for button in pressed:
            self.ask(f"release {button}")
        # A grab or a window a row left behind would change what the next one tests.
        self.ask("clear")

    def close(self):
        self.end_program()
        if self.helper:
            self.helper.close()
            self.helper = None


HOST = X11Host
