"""A headless wlroots compositor (sway, labwc, wayfire) for the wlr host's end-to-end tests: this
machine's sway 1.7, or one of a Debian root's (scripts/root.sh; the roots
the plasma and gnome tables build: forky-plasma holds sway 1.12, labwc 0.20, Weston and
wlr-randr, sid-gnome wayfire 0.10 and wlr-randr). See e2e/wlr/README.md.

Every compositor starts with FOUR headless outputs (WLR_HEADLESS_OUTPUTS; labwc cannot add any
later) and a layout is applied by swaymsg or wlr-randr (see apply), outputs it does not name turned
off. The compositor runs in a
folder of its own: HOME, XDG_RUNTIME_DIR (its socket), its configuration. sway refuses to run
as root, wayfire too: they run as uid 1000 (setpriv), the runtime folder theirs.

The hands (e2e/wlr/hands.cpp, built on this machine) move and read the pointer; see there.
"""

import os
import shutil
import subprocess
import select
import tempfile
from typing import NamedTuple

from e2e.common import ROOT, Fault, Skip, end_process
from e2e.line_helper import LineHelper

ROOT_SH = os.path.join(ROOT, "scripts", "root.sh")
HANDS = os.path.join(ROOT, "build", "wlr-e2e", "e2e_wlr_hands")
OUTPUTS = 4                 # the soak's random layouts have at most four monitors
START_FUSE_SECONDS = 30     # a compositor is up in a fifth of a second; a fuse for a loaded machine
ANSWER_SECONDS = 30
USER = ["setpriv", "--reuid=1000", "--regid=1000", "--clear-groups"]


class Kind(NamedTuple):
    """One compositor the harness runs: the root it runs in (None: this machine), its program,
    whether it refuses root, and the version it must say it is."""
    root: str
    program: str
    as_user: bool
    release: str     # in the first line of PROGRAM --version


KINDS = {
    "wlr-sway17": Kind(None, "sway", True, "sway version 1.7"),
    "wlr-sway112": Kind("forky-plasma", "sway", False, "sway version 1.12"),
    "wlr-labwc": Kind("forky-plasma", "labwc", False, "labwc 0.20"),
    "wlr-wayfire": Kind("sid-gnome", "wayfire", True, "0.10"),
    "weston": Kind("forky-plasma", "weston", False, "weston 1"),
}


def missing(kind):
    if kind.root is None:
        return "" if shutil.which(kind.program) else f"{kind.program} not installed"
    ready = subprocess.run(["bash", ROOT_SH, "ready", kind.root], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    return ready.stderr.strip().removeprefix("root.sh: ") if ready.returncode else ""


def build_hands():
    built = subprocess.run(["bash", os.path.join(ROOT, "e2e", "wlr", "build.sh")], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    if built.returncode:
        raise Fault(f"the hands did not build: {built.stdout.strip()[-400:]}")


class Session:
    """One compositor (restarted by start) and the hands on it."""

    def __init__(self, folder, kind, binds=(), wrap=()):
        """WRAP: a command the compositor runs under (the benchmark's valgrind), its binds among BINDS."""
        self.folder, self.kind, self.binds, self.wrap = folder, kind, list(binds), list(wrap)
        self.process = self.hands = None
        os.makedirs(folder, exist_ok=True)
        # The socket's path must stay under 108 bytes: the runtime folder lives in /tmp. A
        # compositor that runs as uid 1000 cannot enter the run's folders: its HOME and
        # configuration live in the runtime folder, which is its own.
        self.runtime = tempfile.mkdtemp(prefix="trevasso-wlr.")
        self.own = os.path.join(self.runtime, "own") if kind.as_user else folder
        self.home = os.path.join(self.own, "home")
        os.makedirs(self.home, exist_ok=True)
        self.shm = os.path.join(self.runtime, "shm")
        os.makedirs(self.shm)
        os.chmod(self.shm, 0o1777)
        if kind.as_user:
            for path in (self.runtime, self.own, self.home):
                os.chown(path, 1000, 1000)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_SESSION_TYPE",
                                 "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP")}
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_HEADLESS_OUTPUTS=str(OUTPUTS))
        self.version_text = self.run(kind.program, "--version").strip().splitlines()[0] if kind.program != "weston" \
            else self.run(kind.program, "--version").strip()
        if kind.release not in self.version_text:
            raise Fault(f"'{self.version_text}' runs, not {kind.release}")

    def inside(self, argv, user=False):
        """ARGV as run where the compositor runs: in its root (the checkout read-only, this folder
        and the runtime folder writable), or here; as uid 1000 when USER."""
        argv = (USER if user else []) + list(argv)
        if self.kind.root is None:
            return argv
        # The root's /dev/shm is root's: a compositor of uid 1000 gets a folder open to all there.
        extra = ["--bind", self.shm, "/dev/shm"] if user else []
        return ["bash", ROOT_SH, "run", self.kind.root, "--ro-bind", ROOT, ROOT, "--bind", self.folder, self.folder,
                *self.binds, *extra, "--", *argv]

    def run(self, *argv, check=True):
        result = subprocess.run(self.inside(argv), env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        if check and result.returncode:
            raise Fault(f"'{' '.join(argv)}' failed: {result.stderr.strip()[-400:]}")
        return result.stdout + (result.stderr if self.kind.program == "weston" else "")

    def config(self, ready, placed):
        """The compositor's configuration: a command that tells it is up (writes a line into the
        pipe READY), run once it has started and made its outputs; sway's outputs PLACED as its
        lines say."""
        name = self.kind.program
        if name == "sway":
            path = os.path.join(self.own, "sway.conf")
            with open(path, "w") as f:
                for number, (x, y, w, h) in enumerate(placed, 1):
                    f.write(f"output HEADLESS-{number} mode {w}x{h} position {x} {y}\n")
                # Without a seat's configuration sway honours no pointer constraint.
                f.write("seat * pointer_constraint enable\n")
                f.write(f"exec echo up > {ready}\n")
            return ["sway", "-c", path]
        if name == "labwc":
            folder = os.path.join(self.own, "labwc")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "autostart"), "w") as f:
                f.write(f"echo up > {ready}\n")
            with open(os.path.join(folder, "rc.xml"), "w") as f:
                f.write('<?xml version="1.0"?>\n<labwc_config></labwc_config>\n')
            return ["labwc", "-C", folder]
        if name == "wayfire":
            path = os.path.join(self.own, "wayfire.ini")
            with open(path, "w") as f:
                f.write("[core]\nplugins = autostart\nxwayland = false\n\n"
                        f"[autostart]\nautostart_wf_shell = false\nready = echo up > {ready}\n")
            return ["wayfire", "-c", path]
        if name == "weston":
            script = os.path.join(self.own, "up.sh")
            with open(script, "w") as f:
                f.write(f"#!/bin/sh\necho up > {ready}\n")
            os.chmod(script, 0o755)
            path = os.path.join(self.own, "weston.ini")
            with open(path, "w") as f:
                f.write("[core]\nbackend=headless\nrenderer=pixman\nrequire-input=false\n\n"
                        f"[autolaunch]\npath={script}\n")
            return ["weston", "-c", path, "--socket=trevasso-weston"]
        raise Fault(f"no configuration for {name}")

    def start(self, placed=None):
        """(Re)starts the compositor and the hands; returns once the hands see its outputs. sway
        starts with the outputs PLACED ((x, y, width, height) each), as its headless outputs
        cannot be turned off (sway 1.7 keeps them on, and wlr-randr's configuration fails)."""
        self.stop()
        placed = placed or [(0, 0, 1920, 1080)]
        self.outputs_made = len(placed) if self.kind.program == "sway" else OUTPUTS
        self.env["WLR_HEADLESS_OUTPUTS"] = str(self.outputs_made)
        ready = os.path.join(self.own, "up")
        if os.path.lexists(ready):
            os.remove(ready)
        # A pipe the start-up command writes into, held open for reading and writing here so
        # that the command's open never waits and no end of file comes before its line.
        os.mkfifo(ready, 0o666)
        up = os.open(ready, os.O_RDWR | os.O_NONBLOCK)
        argv = self.wrap + self.config(ready, placed)
        if self.kind.as_user:
            for name in os.listdir(self.own):
                os.chown(os.path.join(self.own, name), 1000, 1000)
        log = open(os.path.join(self.folder, "compositor.log"), "ab")
        self.process = subprocess.Popen(self.inside(argv, self.kind.as_user), env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        # Woken by the start-up command's line, or by the compositor's end; the time-out is a fuse.
        ended = os.pidfd_open(self.process.pid)
        try:
            woken, _, _ = select.select([up, ended], [], [], START_FUSE_SECONDS)
        finally:
            os.close(ended)
            os.close(up)
        if up not in woken:
            raise Fault(f"{self.kind.program} did not start; see {self.folder}/compositor.log")
        sockets = sorted(n for n in os.listdir(self.runtime)
                         if n.startswith(("wayland-", "trevasso-weston")) and not n.endswith(".lock"))
        if not sockets:
            raise Fault(f"{self.kind.program} made no Wayland socket in {self.runtime}")
        self.env["WAYLAND_DISPLAY"] = sockets[0]
        if self.kind.program == "weston":
            return   # no layer shell, no virtual pointer: no hands
        self.hands = LineHelper(self.inside([HANDS]), self.env, open(os.path.join(self.folder, "hands.log"), "ab"))
        if (answer := self.hands.exchange(None, START_FUSE_SECONDS)) != "ready":
            raise Fault(f"the hands did not start: '{answer}'; see {self.folder}/hands.log")

    def stop(self):
        if self.hands:
            self.hands.close()
            self.hands = None
        if self.process:
            end_process(self.process, 10)
            self.process = None

    def close(self):
        self.stop()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def ask(self, line, seconds=ANSWER_SECONDS):
        if not self.hands:
            raise Fault(f"{self.kind.program} is not started")
        return self.hands.ask(line, seconds)

    def outputs(self):
        """The outputs as xdg-output tells them: {name: (x, y, width, height)}."""
        found = {}
        for word in self.ask("outputs").split():
            name, *values = word.split(",")
            found[name] = tuple(int(v) for v in values)
        return found

    def apply(self, placed):
        """PLACED: (x, y, width, height) an output in order, None for one to turn off. sway by
        its own output commands (swaymsg; sway 1.7 refuses wlr-randr's custom modes), the others
        by wlr-randr (wlr-output-management, one configuration applied at once); both end once
        the compositor has applied it."""
        if self.kind.program == "sway":
            if len(placed) < self.outputs_made and "1.7" in self.kind.release:
                raise Skip("sway 1.7 cannot turn a headless output off (it keeps it on, and wlr-randr's "
                           "configuration fails): a monitor removed while the program runs cannot be shown")
            commands = ["create_output"] * (len(placed) - self.outputs_made)
            self.outputs_made = max(self.outputs_made, len(placed))
            for number in range(1, self.outputs_made + 1):
                if number > len(placed):
                    commands.append(f"output HEADLESS-{number} disable")
                else:
                    x, y, w, h = placed[number - 1]
                    commands.append(f"output HEADLESS-{number} enable mode {w}x{h} position {x} {y}")
            sockets = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
            if not sockets:
                raise Fault(f"sway made no IPC socket in {self.runtime}")
            self.run("swaymsg", "-s", os.path.join(self.runtime, sockets[0]), "; ".join(commands))
            return
        words = []
        for number, where in enumerate(placed, 1):
            words += ["--output", f"HEADLESS-{number}"]
            if where is None:
                words.append("--off")
            else:
                x, y, w, h = where
                words += ["--on", "--custom-mode", f"{w}x{h}", "--pos", f"{x},{y}"]
        self.run("wlr-randr", *words)
