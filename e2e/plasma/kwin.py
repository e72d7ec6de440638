"""A headless KWin on Wayland with virtual outputs, in a Debian root (scripts/root.sh, the roots of
e2e/plasma/roots.txt), for the plasma host's end-to-end tests. See e2e/README.md's section on the
Plasma host and host/plasma/NOTES.md.

Everything lives under one folder of the caller's: its own HOME and XDG_* folders and a session
bus, a dbus-daemon of the root's (so it activates the helper as a user's bus does). Trevasso is
installed as the release's .deb installs it: dist/'s trevasso-kwin package is unpacked here and
each of its files is bound to its place in the root (the script package under
/usr/share/kwin/scripts, the helper, its D-Bus service file). It is turned on and off as System
Settings' KWin Scripts page does: kwinrc's [Plugins] trevassoEnabled, then
org.kde.kwin.Scripting.start; its settings are kwinrc's [Script-trevasso], which KWin reads when
the script starts.

The harness's hands are e2e/plasma/hands.cpp, built in the root: relative motion through KWin's
libei socket, and the position KWin's own script e2e/plasma/probe.js reports at every pointer
move. Every wait is the hands' settle (KWin and the helper have done all that the motions sent so
far bring about), or a line in KWin's log, or a process's end; a time is only a fuse.

KWin's virtual outputs all have the size KWin starts with; a monitor of another size is an
output scaled by their ratio (so only of the same shape). Points here are KWin's own.
"""

import glob
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
from typing import NamedTuple

from e2e.common import ROOT, Fault, bus_children, end_pid, end_process, project_version
from e2e.line_helper import LineHelper

ROOT_SH = os.path.join(ROOT, "scripts", "root.sh")
PROBE = os.path.join(ROOT, "e2e", "plasma", "probe.js")
MARK = os.path.join(ROOT, "e2e", "plasma", "mark.js")
HELPER_NAME = "io.github.trevasso.KWinHelper"

START_FUSE_SECONDS = 60     # KWin is on the bus in about a second; the fuse allows for a loaded machine
ANSWER_SECONDS = 30
LOG_FUSE_SECONDS = 20


class Version(NamedTuple):
    """One KWin the harness runs: the Debian root it runs in, the version it must say it is."""
    root: str
    release: str     # "6.3": kwin_wayland --version starts with it

    @property
    def hands(self):
        return os.path.join(ROOT, "build", f"plasma-{self.root}", "e2e", "e2e_plasma_hands")


# The variants of host/hosts.txt's plasma block. KWin 6.3 holds placed pointers back at its edge
# and corner barriers as it holds the mouse; 6.7 lets them through.
VERSIONS = {
    "plasma63": Version("trixie-plasma", "6.3"),
    "plasma67": Version("forky-plasma", "6.7"),
}


def deb_path():
    """The trevasso-kwin package in dist/ (scripts/release.sh --work-tree plasma makes it)."""
    arch = subprocess.run(["dpkg", "--print-architecture"], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()
    return os.path.join(ROOT, "dist", f"trevasso-kwin_{project_version()}_{arch}.deb")


def missing(version):
    """What the KWin of VERSION needs that is not here ("" when all is)."""
    ready = subprocess.run(["bash", ROOT_SH, "ready", version.root], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, text=True)
    if ready.returncode:
        return ready.stderr.strip().removeprefix("root.sh: ")
    if not os.path.isfile(deb_path()):
        return (f"{os.path.relpath(deb_path(), ROOT)} missing (scripts/release.sh --work-tree plasma, "
                f"which e2e/e2e.sh runs)")
    return ""


def write_config(path, groups):
    """Writes a KConfig file of GROUPS ({group: {key: value}}) whole, renamed into place as KConfig
    writes it (the helper watches for that)."""
    text = "".join(f"[{group}]\n" + "".join(f"{key}={value}\n" for key, value in entries.items()) + "\n"
                   for group, entries in groups.items())
    with open(path + ".new", "w") as f:
        f.write(text)
    os.replace(path + ".new", path)


class Session:
    """The bus, KWin (restarted for another number or size of outputs) and the hands."""

    def __init__(self, folder, version):
        self.folder, self.version = folder, version
        self.kwin = self.hands = self.bus = None
        self.kwin_pid = None
        self.outputs, self.size, self.names = 0, (0, 0), []
        # KWin's log, as a thread reads it from KWin's output: every line of this KWin's run, how
        # many of them for_log has passed, and the condition that tells of a new one.
        self.log, self.log_seen, self.log_changed, self.log_reader = [], 0, threading.Condition(), None
        self.config = {"EdgeBarrier": {"EdgeBarrier": "0", "CornerBarrier": "false"},
                       "Plugins": {"trevassoEnabled": "false"}}
        home = os.path.join(folder, "home")
        # Sockets live in the runtime folder, in /tmp: a socket's path must stay under 108 bytes.
        self.runtime = runtime = tempfile.mkdtemp(prefix="trevasso-kwin.")
        self.socket = "trevasso-kwin"
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS")}
        # System-wide configuration first (its kwinrc is the harness's), as a distribution's.
        system = os.path.join(folder, "xdg")
        os.makedirs(system, exist_ok=True)
        self.system_kwinrc, self.system_config = os.path.join(system, "kwinrc"), {}
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CONFIG_DIRS=f"{system}:/etc/xdg",
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=runtime,
                        WAYLAND_DISPLAY=self.socket, KWIN_COMPOSE="Q", QT_LOGGING_RULES="js.debug=true")
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[key], exist_ok=True)
        self.kwinrc = os.path.join(self.env["XDG_CONFIG_HOME"], "kwinrc")
        self.log_path = os.path.join(folder, "kwin.log")
        try:
            self.binds = self.install()
            self.build_hands()
            self.version_text = self.run("kwin_wayland", "--version").strip()
            if not self.version_text.startswith(f"kwin {version.release}."):
                raise Fault(f"'{self.version_text}' runs in {version.root}, not KWin {version.release}")
            self.start_bus()
        except BaseException:
            self.close()
            raise

    # Processes ----------------------------------------------------------------------

    def install(self):
        """The release's .deb unpacked here; the binds that put its files in their places."""
        unpacked = os.path.join(self.folder, "deb")
        shutil.rmtree(unpacked, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-x", deb_path(), unpacked], check=True)
        binds = []
        for path in sorted(glob.glob(os.path.join(unpacked, "**"), recursive=True)):
            placed = "/" + os.path.relpath(path, unpacked)
            if os.path.isfile(path) and not placed.startswith("/usr/share/doc/"):
                binds += ["--ro-bind", path, placed]
        return binds

    def build_hands(self):
        built = subprocess.run(["bash", os.path.join(ROOT, "e2e", "plasma", "build.sh"), self.version.root],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if built.returncode:
            raise Fault(f"the hands did not build in {self.version.root}: {built.stdout.strip()[-400:]}")

    def inside(self, argv):
        """ARGV as run in KWin's root: the checkout read-only, this folder writable, /tmp shared,
        Trevasso's files in their places."""
        return ["bash", ROOT_SH, "run", self.version.root, "--ro-bind", ROOT, ROOT,
                "--bind", self.folder, self.folder, *self.binds, "--", *argv]

    def run(self, *argv, env=None):
        """A command of the root's on the session's bus; its standard output."""
        result = subprocess.run(self.inside(argv), env=env or self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode:
            raise Fault(f"'{' '.join(argv)}' failed: {result.stderr.strip()}")
        return result.stdout

    def start_bus(self):
        log = open(os.path.join(self.folder, "session-bus.log"), "ab")
        self.bus = subprocess.Popen(self.inside(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                                 f"--address=unix:path={os.path.join(self.runtime, 'bus')}"]),
                                    env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        log.close()
        address = self.bus.stdout.readline().decode().strip()
        if not address:
            raise Fault(f"the session bus did not start; see {self.folder}/session-bus.log")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start(self, outputs, size):
        """(Re)starts KWin with OUTPUTS virtual outputs of SIZE (width, height) and the hands;
        returns once the hands move the pointer and the probe reports where it is."""
        self.stop()
        self.outputs, self.size = outputs, size
        write_config(self.kwinrc, self.config)
        with self.log_changed:
            self.log, self.log_seen = [], 0
        self.kwin = subprocess.Popen(self.inside(["kwin_wayland", "--virtual", "--width", str(size[0]), "--height",
                                                  str(size[1]), "--output-count", str(outputs), "--no-lockscreen",
                                                  "--no-global-shortcuts", "--socket", self.socket]),
                                     env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.log_reader = threading.Thread(target=self.read_log, args=(self.kwin.stdout,), daemon=True)
        self.log_reader.start()
        # A fuse, not a pace: KWin takes its name on the bus once it is up.
        self.run("gdbus", "wait", "--session", "--timeout", str(START_FUSE_SECONDS), "org.kde.KWin")
        self.kwin_pid = self.pid_of("org.kde.KWin", hands=False)
        self.hands = LineHelper(self.inside([self.version.hands]), self.env,
                                open(os.path.join(self.folder, "hands.log"), "ab"))
        if (answer := self.hands.exchange(None, START_FUSE_SECONDS)) != "ready":
            raise Fault(f"the hands did not start: '{answer}'; see {self.folder}/hands.log")
        self.scripting("loadScript", PROBE, "trevasso-probe")
        self.scripting("start")
        self.names = [output["name"] for output in self.screens()]
        if len(self.names) != outputs:
            raise Fault(f"KWin has outputs {self.names}, want {outputs}")

    def stop(self):
        if self.hands:
            self.hands.close()
            self.hands = None
        if self.kwin:
            end_process(self.kwin, 10)
            self.log_reader.join(10)   # a fuse: the pipe closes with KWin
            self.kwin.stdout.close()
            self.kwin = None
            self.kwin_pid = None

    def close(self):
        """Ends KWin, what its bus started (the helper) and the bus."""
        self.stop()
        if self.bus:
            for pid in bus_children(self.env.get("DBUS_SESSION_BUS_ADDRESS", "-")):
                end_pid(pid)
            end_process(self.bus)
            self.bus = None
        shutil.rmtree(self.runtime, ignore_errors=True)

    # KWin ---------------------------------------------------------------------------

    def ask(self, line, seconds=ANSWER_SECONDS):
        if not self.hands:
            raise Fault("KWin is not started")
        return self.hands.exchange(line, seconds)

    def scripting(self, method, *args):
        """Calls org.kde.kwin.Scripting.METHOD (what System Settings' KWin Scripts page calls)."""
        return self.run("gdbus", "call", "--session", "-d", "org.kde.KWin", "-o", "/Scripting", "-m",
                        f"org.kde.kwin.Scripting.{method}", *args).strip()

    def set_config(self, group, system_wide=False, **entries):
        """Sets ENTRIES of GROUP in the user's kwinrc (the system-wide one with SYSTEM_WIDE); an
        entry of None leaves the key out."""
        config, path = (self.system_config, self.system_kwinrc) if system_wide else (self.config, self.kwinrc)
        group_entries = config.setdefault(group, {})
        group_entries.update(entries)
        for key in [key for key, value in group_entries.items() if value is None]:
            del group_entries[key]
        write_config(path, config)

    def drop_system_config(self):
        self.system_config = {}
        write_config(self.system_kwinrc, self.system_config)

    def mark_log(self):
        """Waits until KWin has written all it wrote so far to its log: a line of a script loaded
        now comes after them."""
        self.scripting("loadScript", MARK, "trevasso-mark")
        self.scripting("start")
        self.for_log("trevasso-mark")
        self.scripting("unloadScript", "trevasso-mark")

    def drop_config(self, group):
        """KWin's defaults for GROUP: kwinrc without it."""
        self.config.pop(group, None)
        write_config(self.kwinrc, self.config)

    def pid_of(self, name, hands=True):
        """The process id of the bus name NAME's owner, None when it has none."""
        if hands:
            answer = self.ask(f"pid {name}")
        else:
            answer = "pid " + self.run("gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                                       "/org/freedesktop/DBus", "-m",
                                       "org.freedesktop.DBus.GetConnectionUnixProcessID", name).split()[1].rstrip(",)")
        return None if answer == "pid none" else int(answer.split()[1])

    def settle(self):
        """Where the pointer is once KWin (and the helper, when it takes part) has done all that
        the motions sent so far bring about."""
        answer = self.ask("settle")
        if not answer.startswith("at "):
            raise Fault(f"KWin did not settle: '{answer}'")
        x, y = answer.split()[1:]
        return int(x), int(y)

    def move_by(self, dx, dy):
        """A relative motion, as a mouse makes it; returns where the pointer is once settled."""
        if (dx, dy) != (0, 0):
            self.ask(f"move {dx} {dy}")
        return self.settle()

    def outputs_now(self):
        """KWin's outputs as its scripts see them now: (x, y, width, height) each, in its order."""
        self.settle()
        answer = self.ask("screens")
        if not answer.startswith("screens "):
            raise Fault(f"the probe told no outputs: '{answer}'")
        return [tuple(int(v) for v in output.split(",")) for output in answer[8:].split()]

    def helper_taking_part(self, on):
        self.ask(f"helper {'on' if on else 'off'}")

    def helper_ready(self):
        """The helper's own word: "yes", "no WHY", or "none" when it does not run."""
        return self.ask("ready").removeprefix("ready ")

    def screens(self):
        """The outputs as kscreen-doctor reads them from KWin: name, enabled, pos, size, scale."""
        outputs = json.loads(self.run("kscreen-doctor", "-j", env=dict(self.env, QT_QPA_PLATFORM="wayland")))["outputs"]
        return sorted(outputs, key=lambda o: o["name"])

    def apply(self, placed):
        """PLACED: one (x, y, scale) an output in order, None for one to turn off; through
        kscreen-doctor, as a user's System Settings does it (it ends once KWin applied it)."""
        words = []
        for name, where in zip(self.names, placed):
            if where is None:
                words.append(f"output.{name}.disable")
            else:
                x, y, scale = where
                words += [f"output.{name}.enable", f"output.{name}.scale.{float(scale)!r}",
                          f"output.{name}.position.{x},{y}"]
        self.run("kscreen-doctor", *words, env=dict(self.env, QT_QPA_PLATFORM="wayland"))

    def read_log(self, output):
        """Copies KWin's output into its log file, a line at a time, and tells for_log of each."""
        with open(self.log_path, "ab") as log:
            for raw in output:
                log.write(raw)
                log.flush()
                with self.log_changed:
                    self.log.append(raw.decode(errors="replace").rstrip("\n"))
                    self.log_changed.notify_all()
        with self.log_changed:
            self.log_changed.notify_all()

    def pass_log(self):
        """The next for_log looks only at lines KWin writes from now on."""
        with self.log_changed:
            self.log_seen = len(self.log)

    def for_log(self, text, seconds=LOG_FUSE_SECONDS):
        """Waits until KWin writes a line containing TEXT (after the last one found); returns it.
        SECONDS is only a fuse."""
        deadline = time.monotonic() + seconds
        with self.log_changed:
            while True:
                for number in range(self.log_seen, len(self.log)):
                    if text in self.log[number]:
                        self.log_seen = number + 1
                        return self.log[number]
                self.log_seen = len(self.log)
                left = deadline - time.monotonic()
                if left <= 0 or not self.log_reader.is_alive():
                    raise Fault(f"KWin wrote no line with '{text}' in {seconds} s", self.log[-10:])
                self.log_changed.wait(left)

    def log_lines(self, text):
        """Every line this KWin wrote containing TEXT."""
        with self.log_changed:
            return [line for line in self.log if text in line]
