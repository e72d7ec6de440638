"""A headless GNOME Shell on Wayland with virtual monitors, for the end-to-end tests and the
benchmarks (see the GNOME part of the desktop lab notes in README's developer section).

Everything lives under one folder of the caller's: its own HOME and XDG_* folders, a private
system bus (the shell's login manager wants one; these machines have none) and a session bus,
both dbus-daemons started here, and the shell on that session bus. Extensions are copied into
its data folder before the shell starts; the test helper extension (e2e/gnome/, never shipped)
turns on unsafe mode, so org.gnome.Shell.Eval answers, and counts the pointer's moves.

The harness's hands are e2e/gnome/hands.js, one gjs process on the session bus that holds the
RemoteDesktop session and makes every bus call (line protocol: e2e/line_helper.py).

Points here are the shell's (Mutter's) own: no negative coordinates; the adapter translates.
"""

import json
import os
import select
import shutil
import subprocess
import tempfile
import time

from e2e.common import ROOT, Fault, end_process
from e2e.line_helper import LineHelper

UUID = "trevasso@trevasso.github.io"
HELPER_UUID = "e2e-helper@trevasso.github.io"
EXTENSION = os.path.join(ROOT, "build", "gnome", "extension-43", UUID)
HELPER_EXTENSION = os.path.join(ROOT, "e2e", "gnome", HELPER_UUID)
HANDS = os.path.join(ROOT, "e2e", "gnome", "hands.js")
SCHEMA = "org.gnome.shell.extensions.trevasso"

START_FUSE_SECONDS = 60     # a start takes a few seconds; the fuse allows for a loaded machine
ANSWER_SECONDS = 30
SETTLE_FUSE_SECONDS = 10

SYSTEM_BUS_CONF = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# The helper extension's state object and the extension's, as Eval sees them (GNOME 43/44).
HELPER_JS = f"imports.ui.main.extensionManager.lookup('{HELPER_UUID}').stateObj"
TREVASSO_JS = f"imports.ui.main.extensionManager.lookup('{UUID}')"
MONITORS_JS = ("imports.ui.main.layoutManager.monitors.map(m => [m.x, m.y, m.width, m.height, "
               "m.index == imports.ui.main.layoutManager.primaryIndex])")


def missing():
    """What the shell needs that is not here ("" when all is)."""
    if not shutil.which("gnome-shell") or not shutil.which("gjs"):
        return "gnome-shell and gjs (scripts/install-deps.sh gnome-test)"
    if not os.path.isfile(os.path.join(EXTENSION, "metadata.json")):
        return os.path.relpath(EXTENSION, ROOT)
    return ""


def start_bus(args, env, log_path):
    """A dbus-daemon; returns (Popen, address) once it listens."""
    log = open(log_path, "ab")
    process = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address=1", *args], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
    log.close()
    address = process.stdout.readline().decode().strip()
    if not address:
        end_process(process)
        raise Fault(f"dbus-daemon {' '.join(args)} did not start; see {log_path}")
    return process, address


class Shell:
    """The buses, the shell (restarted for other virtual monitor sizes) and the hands."""

    def __init__(self, folder, extensions=(HELPER_EXTENSION, EXTENSION)):
        self.folder = folder
        self.shell = self.hands = None
        self.buses = []
        self.sizes = []
        home = os.path.join(folder, "home")
        # Sockets (the buses', Wayland's) live in the runtime folder, in /tmp: a socket's path
        # must stay under 108 bytes, which a checkout's build folder need not.
        self.runtime = runtime = tempfile.mkdtemp(prefix="trevasso-gnome.")
        os.makedirs(home, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS")}
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=runtime,
                        NO_AT_BRIDGE="1", GTK_A11Y="none")
        try:
            conf = os.path.join(folder, "system-bus.conf")
            with open(conf, "w") as f:
                f.write(SYSTEM_BUS_CONF.format(socket=os.path.join(runtime, "system-bus.socket")))
            bus, self.env["DBUS_SYSTEM_BUS_ADDRESS"] = start_bus([f"--config-file={conf}"], self.env,
                                                                 os.path.join(folder, "system-bus.log"))
            self.buses.append(bus)
            # The session bus starts the services it activates (dconf among them) with its own
            # environment: the folders above, never the caller's home.
            bus, self.env["DBUS_SESSION_BUS_ADDRESS"] = start_bus(
                ["--session", f"--address=unix:path={os.path.join(runtime, 'session-bus.socket')}"], self.env,
                os.path.join(folder, "session-bus.log"))
            self.buses.append(bus)
            extensions_dir = os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell", "extensions")
            os.makedirs(extensions_dir, exist_ok=True)
            for source in extensions:
                shutil.copytree(source, os.path.join(extensions_dir, os.path.basename(source)), dirs_exist_ok=True)
            # Only the helper is enabled at the start; Trevasso when a scenario starts it. No hot
            # corner (it opens the overview when the pointer reaches the primary's top-left corner)
            # and no animations: neither is part of what is tested, both cost the shell time.
            self.gsettings("set", "org.gnome.shell", "enabled-extensions", f"['{HELPER_UUID}']")
            self.gsettings("set", "org.gnome.desktop.interface", "enable-hot-corners", "false")
            self.gsettings("set", "org.gnome.desktop.interface", "enable-animations", "false")
        except BaseException:
            self.close()
            raise

    # Processes ----------------------------------------------------------------------

    def run(self, *argv):
        """A command on the shell's session bus; its standard output."""
        result = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        if result.returncode:
            raise Fault(f"'{' '.join(argv)}' failed: {result.stderr.strip()}")
        return result.stdout

    def gsettings(self, *args):
        schemadir = os.path.join(EXTENSION, "schemas")
        extra = ["--schemadir", schemadir] if args[1] == SCHEMA else []
        return self.run("gsettings", *extra, *args).strip()

    def start(self, sizes):
        """(Re)starts the shell with one virtual monitor per (width, height) of SIZES; returns
        once it has started up and the helper extension answers."""
        self.stop()
        self.sizes = list(sizes)
        argv = ["gnome-shell", "--headless", "--wayland", "--no-x11"]
        for width, height in sizes:
            argv += ["--virtual-monitor", f"{width}x{height}"]
        log = open(os.path.join(self.folder, "shell.log"), "ab")
        self.shell = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        log.close()
        self.hands = LineHelper(["gjs", HANDS], self.env, open(os.path.join(self.folder, "hands.log"), "ab"))
        self.await_true(f"!imports.ui.main.layoutManager._startingUp && {HELPER_JS}.motions >= 0",
                        "the shell to start with the helper extension", START_FUSE_SECONDS, starting=True)

    def stop(self):
        if self.hands:
            self.hands.close()
            self.hands = None
        if self.shell:
            end_process(self.shell, 10)
            self.shell = None

    def close(self):
        """Ends the shell, the services its session bus started, and the buses."""
        self.stop()
        if self.buses:
            for pid in self.bus_children():
                end_pid(pid)
        for bus in reversed(self.buses):
            end_process(bus)
        self.buses = []
        shutil.rmtree(self.runtime, ignore_errors=True)

    def bus_children(self):
        """Processes the buses activated: they carry this session's bus address."""
        marker = ("DBUS_STARTER_ADDRESS=" + self.env.get("DBUS_SESSION_BUS_ADDRESS", "-")).encode()
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/environ", "rb") as f:
                        if marker in f.read().split(b"\0"):
                            found.append(int(entry))
                except OSError:
                    pass
        return found

    def pid(self):
        return self.shell.pid

    # The bus ------------------------------------------------------------------------

    def ask(self, line, seconds=ANSWER_SECONDS):
        if not self.hands:
            raise Fault("the shell is not started")
        return self.hands.ask(line, seconds)

    def eval(self, js):
        """The value of JS in the shell (unsafe mode), decoded from the shell's JSON."""
        answer = self.ask(f"eval {js}")
        return json.loads(answer) if answer else None

    def changes(self):
        """How often the shell has told of a change so far (hands.js `changes`)."""
        return int(self.ask("changes"))

    def after(self, seen, what, deadline):
        """Waits until the shell tells of a change after the SEEN-th; DEADLINE is a fuse."""
        left = deadline - time.monotonic()
        try:
            return int(self.ask(f"after {seen} {max(1, int(left * 1000))}", left + ANSWER_SECONDS))
        except Fault as e:
            if self.shell and self.shell.poll() is not None:
                raise Fault(f"the shell ended (exit code {self.shell.returncode}) waiting for {what}; "
                            f"see {self.folder}/shell.log") from None
            raise Fault(f"no {what}: {e.args[0]}") from None

    def await_true(self, js, what, seconds=SETTLE_FUSE_SECONDS, starting=False, want=bool, seen=None):
        """Asks the shell JS until WANT(its value) is true, again each time the shell tells of a
        change (the test helper extension's signal): no clock, SECONDS is only a fuse. SEEN is
        the count of changes from before whatever is awaited began, when the caller has it."""
        deadline = time.monotonic() + seconds
        while True:
            if seen is None:
                seen = self.changes()
            try:
                if want(self.eval(js)):
                    return
            except Fault:
                if not starting:
                    raise
                # the shell is still starting: not on the bus, no unsafe mode yet
            seen = self.after(seen, what, deadline)

    # The pointer --------------------------------------------------------------------

    def pointer(self):
        """(x, y, modifier mask) as the shell has them."""
        return tuple(self.eval("global.get_pointer()"))

    def motions(self):
        return self.eval(f"{HELPER_JS}.motions")

    def counts(self):
        """(position-invalidated seen, warps made) so far, as the helper extension counts them."""
        return tuple(self.eval(f"[{HELPER_JS}.motions, {HELPER_JS}.warps]"))

    def settle(self, base, sent, seen):
        """Waits until the shell has processed the SENT motions sent since the counts were BASE
        and the shell's changes SEEN, and every warp made since (each brings one
        position-invalidated). Counting from just before the motions leaves out what the shell
        reported by itself before (a layout change moves the pointer too). Each motion's report
        is a change, so the shell is asked first once SENT have come."""
        motions, warps = base
        what = "the motions processed"
        if sent:
            seen = self.after(seen + sent - 1, what, time.monotonic() + SETTLE_FUSE_SECONDS)
        self.await_true(f"[{HELPER_JS}.motions, {HELPER_JS}.warps]", what, seen=seen,
                        want=lambda counts: counts[0] - motions >= sent + counts[1] - warps)

    def move_by(self, dx, dy):
        """One relative motion, as a mouse makes it; returns once the shell has processed it."""
        self.send([(dx, dy)])

    def send(self, motions):
        """Relative motions, sent back to back; returns once the shell has processed them all."""
        seen = self.changes()
        base = self.counts()
        for dx, dy in motions:
            self.ask(f"move {dx} {dy}")
        self.settle(base, len(motions), seen)

    def warp(self, x, y):
        """Places the pointer (a warp: the shell's barriers and clamping apply)."""
        seen = self.changes()
        base = self.counts()
        self.eval(f"{HELPER_JS}.warp({x}, {y})")
        self.settle(base, 0, seen)

    def button(self, down, code):
        self.ask(f"button {code} {1 if down else 0}")

    # Monitors -----------------------------------------------------------------------

    def state(self):
        """GetCurrentState: (serial, [(connector, mode id, width, height)...], [logical...])."""
        serial, monitors, logical, _ = json.loads(self.ask("state"))
        physical = []
        for (connector, *_), modes, _ in monitors:
            for mode_id, width, height, *_ in modes:
                physical.append((connector, mode_id, width, height))
        return serial, physical, logical

    def apply(self, placed):
        """Applies a layout at once (temporary, method 1): PLACED is [(x, y, width, height,
        primary)...] in the shell's coordinates, each size a virtual monitor of the shell's.
        Raises Fault with Mutter's answer when it refuses."""
        serial, physical, _ = self.state()
        free = list(physical)
        monitors = []
        for x, y, width, height, primary in placed:
            match = next((p for p in free if p[2:] == (width, height)), None)
            if match is None:
                raise Fault(f"the shell has no virtual monitor of {width}x{height} left (it has {self.sizes})")
            free.remove(match)
            monitors.append([x, y, primary, match[0], match[1]])
        self.ask("apply " + json.dumps({"serial": serial, "monitors": monitors}))
        want = sorted([x, y, w, h, primary] for x, y, w, h, primary in placed)
        self.await_true(MONITORS_JS, "the new layout in the shell's layout manager",
                        want=lambda seen: sorted(seen) == want)

    def monitors(self):
        """[x, y, width, height, primary] of each monitor the shell's layout manager has."""
        return self.eval(MONITORS_JS)


def end_pid(pid, seconds=5):
    """Ends a process this run started indirectly (a service its bus activated), by id: waits
    for its end (its pidfd turns readable), SECONDS only a fuse."""
    try:
        pidfd = os.pidfd_open(pid)
    except OSError:
        return
    try:
        os.kill(pid, 15)
        if not select.select([pidfd], [], [], seconds)[0]:
            os.kill(pid, 9)
    except OSError:
        pass
    finally:
        os.close(pidfd)
