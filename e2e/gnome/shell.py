"""A headless GNOME Shell on Wayland with virtual monitors, for the end-to-end tests and the
benchmarks: the machine's own (GNOME 43) or a newer one from a Debian root (scripts/root.sh,
the roots of e2e/gnome/roots.txt). See e2e/README.md's sections on the GNOME host and the
GNOME versions, and HACKING.md's on the extension.

Everything lives under one folder of the caller's: its own HOME and XDG_* folders, a private
system bus (the shell's login manager wants one; these machines have none) and a session bus,
both dbus-daemons started here, and the shell on that session bus. Trevasso is installed as a
user installs it: its zip from dist/ (the one for that GNOME) with `gnome-extensions install
--force` before the shell starts, then `gnome-extensions enable` and `gnome-extensions info`
once it runs (enable_as_user). The test helper extension (e2e/gnome/, never shipped) is put in
place in the form the shell loads; it turns on unsafe mode, so org.gnome.Shell.Eval answers, and
counts the pointer's moves.

The harness's hands are e2e/gnome/hands.js, one gjs process on the session bus that holds the
RemoteDesktop session and makes every bus call (line protocol: e2e/line_helper.py).

For a shell in a Debian root, everything that speaks to the shell comes from that root, of the
shell's own release: the buses (so the session bus activates the root's services, dconf and the
shell's helpers, rather than the machine's older ones), gnome-extensions, gsettings and the gjs
that runs hands.js. The harness itself (Python) only talks to hands.js over a pipe and reads
/proc: the root has no process namespace, so its process ids are the machine's.

Points here are the shell's (Mutter's) own: no negative coordinates; the adapter translates.
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
from typing import NamedTuple

from e2e.common import ROOT, Fault, bus_children, end_pid, end_process, project_version
from e2e.line_helper import LineHelper

UUID = "trevasso@trevasso.github.io"
HELPER_UUID = "e2e-helper@trevasso.github.io"
HELPER_EXTENSION = os.path.join(ROOT, "e2e", "gnome", HELPER_UUID)
HANDS = os.path.join(ROOT, "e2e", "gnome", "hands.js")
ROOT_SH = os.path.join(ROOT, "scripts", "root.sh")
SCHEMA = "org.gnome.shell.extensions.trevasso"
# The accessibility bus's launcher, the machine's (scripts/install-deps.sh gnome-test) for every
# variant: the roots have none, and AT-SPI's bus protocol is the same across these releases.
A11Y_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# The settings page's window, as the shell's prefs service titles it (the extension's name).
PREFS_WINDOW = "Trevasso"

START_FUSE_SECONDS = 60     # a start takes a few seconds; the fuse allows for a loaded machine
ANSWER_SECONDS = 30
SETTLE_FUSE_SECONDS = 10


class Version(NamedTuple):
    """One GNOME Shell the harness runs. This table and its properties are the one place where
    the versions differ for the harness; everything else is the same on all of them:
    - Eval: `Main` (the shell's ui/main.js) is in scope inside Eval on 43 and on 45+, so every
      expression here starts from it; `imports.ui.main` fails inside Eval from 45 on (main.js is
      an ES module there: "import declarations may only appear at top level").
    - The seat and the cursor tracker, inside the helper extension (as in host/gnome/js/host.js):
      Clutter.get_default_backend() is gone in 50 (global.stage.get_context().get_backend() from
      47), Meta.CursorTracker.get_for_display in 48 (global.backend.get_cursor_tracker()).
    - Extension state values are the same everywhere (1 running, 2 not, 3 error, 4 out of date);
      only the names `gnome-extensions info` prints changed (`active` below).
    """
    major: int
    root: str    # the Debian root it runs in (e2e/gnome/roots.txt), "" for the machine's own shell

    @property
    def modules(self):
        """Loads extensions as ES modules (45 on): the helper's entry, and the zip users install."""
        return self.major >= 45

    @property
    def zip_name(self):
        """The zip of dist/ a user of this GNOME installs (docs/gnome.md's table)."""
        return f"trevasso-{project_version()}-gnome{45 if self.modules else 43}.shell-extension.zip"

    @property
    def active(self):
        """What `gnome-extensions info` says of a running extension: ENABLED, ACTIVE from 48."""
        return "ACTIVE" if self.major >= 48 else "ENABLED"


# The variants of host/hosts.txt's gnome block.
VERSIONS = {
    "gnome43": Version(43, ""),
    "gnome48": Version(48, "trixie-gnome"),
    "gnome50": Version(50, "forky-gnome"),
    "gnome51": Version(51, "sid-gnome"),
}

STATE_RUNNING = 1    # ENABLED (43), ACTIVE (48)
STATE_STOPPED = 2    # DISABLED, INACTIVE
STATE_ERROR = 3
STATE_OUT_OF_DATE = 4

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

# The helper extension's state object and the extension's, as Eval sees them.
HELPER_JS = f"Main.extensionManager.lookup('{HELPER_UUID}').stateObj.helper"
TREVASSO_JS = f"Main.extensionManager.lookup('{UUID}')"
MONITORS_JS = ("Main.layoutManager.monitors.map(m => [m.x, m.y, m.width, m.height, "
               "m.index == Main.layoutManager.primaryIndex])")


def zip_path(version):
    return os.path.join(ROOT, "dist", version.zip_name)


def missing(version):
    """What the shell of VERSION needs that is not here ("" when all is)."""
    if version.root:
        ready = subprocess.run(["bash", ROOT_SH, "ready", version.root], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
        if ready.returncode:
            return ready.stderr.strip().removeprefix("root.sh: ")
    elif not all(shutil.which(tool) for tool in ("gnome-shell", "gnome-extensions", "gjs", "gsettings")):
        return "gnome-shell, gnome-extensions and gjs (scripts/install-deps.sh gnome-run gnome-test)"
    if not os.access(A11Y_LAUNCHER, os.X_OK) or not shutil.which("gdbus"):
        return f"{A11Y_LAUNCHER} and gdbus (scripts/install-deps.sh gnome-test)"
    if not os.path.isfile(zip_path(version)):
        return (f"{os.path.relpath(zip_path(version), ROOT)} missing (scripts/release.sh --work-tree gnome, "
                f"which e2e/e2e.sh runs)")
    return ""


class Shell:
    """The buses, the shell (restarted for other virtual monitor sizes) and the hands."""

    def __init__(self, folder, version=VERSIONS["gnome43"]):
        self.folder = folder
        self.version = version
        self.shell = self.hands = self.a11y = None
        self.shell_pid = None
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
                        NO_AT_BRIDGE="1")
        extensions = os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell", "extensions")
        self.installed = os.path.join(extensions, UUID)
        try:
            self.version_text = self.run("gnome-shell", "--version").strip()
            major = re.search(r"(\d+)\.", self.version_text)
            if not major or int(major.group(1)) != version.major:
                raise Fault(f"'{self.version_text}' runs, not GNOME Shell {version.major}"
                            f"{f' (root {version.root})' if version.root else ''}")
            conf = os.path.join(folder, "system-bus.conf")
            with open(conf, "w") as f:
                f.write(SYSTEM_BUS_CONF.format(socket=os.path.join(runtime, "system-bus.socket")))
            bus, self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.start_bus([f"--config-file={conf}"], "system-bus.log")
            self.buses.append(bus)
            # The session bus starts the services it activates (dconf among them) with its own
            # environment: the folders above, never the caller's home.
            bus, self.env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus(
                ["--session", f"--address=unix:path={os.path.join(runtime, 'session-bus.socket')}"],
                "session-bus.log")
            self.buses.append(bus)
            # An accessibility bus, as a desktop session has: the toolkit of the settings page
            # (GTK, in the shell's prefs service) offers its widgets there, where the harness
            # finds and works them as a screen reader does. Its registry starts on demand.
            with open(os.path.join(folder, "a11y-bus.log"), "ab") as log:
                self.a11y = subprocess.Popen([A11Y_LAUNCHER], env=self.env, stdin=subprocess.DEVNULL,
                                             stdout=log, stderr=log)
            self.wait_for_name("org.a11y.Bus")
            # Before the shell starts: a running shell of 48 or later does not notice a new one.
            self.run("gnome-extensions", "install", "--force", zip_path(version))
            self.place_helper(os.path.join(extensions, HELPER_UUID))
            # Only the helper is enabled at the start; Trevasso once the shell runs. No hot
            # corner (it opens the overview when the pointer reaches the primary's top-left corner)
            # and no animations: neither is part of what is tested, both cost the shell time.
            self.gsettings("set", "org.gnome.shell", "enabled-extensions", f"['{HELPER_UUID}']")
            self.gsettings("set", "org.gnome.desktop.interface", "enable-hot-corners", "false")
            self.gsettings("set", "org.gnome.desktop.interface", "enable-animations", "false")
        except BaseException:
            self.close()
            raise

    def place_helper(self, folder):
        """The test helper extension in the form this shell loads: its entry for the version, and
        for 45 on helper.js as an ES module (an export line appended, as the build does for the
        extension's shared files)."""
        os.makedirs(folder, exist_ok=True)
        shutil.copy(os.path.join(HELPER_EXTENSION, "metadata.json"), folder)
        shutil.copy(os.path.join(HELPER_EXTENSION, f"extension-{45 if self.version.modules else 43}.js"),
                    os.path.join(folder, "extension.js"))
        with open(os.path.join(HELPER_EXTENSION, "helper.js")) as f:
            helper = f.read()
        with open(os.path.join(folder, "helper.js"), "w") as f:
            f.write(helper + ("\nexport {createHelper};\n" if self.version.modules else ""))

    # Processes ----------------------------------------------------------------------

    def inside(self, argv):
        """ARGV as run for this shell: in its Debian root (the checkout seen read-only, this
        folder writable, /tmp shared), or as it is for the machine's own shell."""
        if not self.version.root:
            return list(argv)
        return ["bash", ROOT_SH, "run", self.version.root, "--ro-bind", ROOT, ROOT,
                "--bind", self.folder, self.folder, "--", *argv]

    def start_bus(self, args, log_name):
        """A dbus-daemon; returns (Popen, address) once it listens."""
        log_path = os.path.join(self.folder, log_name)
        log = open(log_path, "ab")
        process = subprocess.Popen(self.inside(["dbus-daemon", "--nofork", "--print-address=1", *args]),
                                   env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log)
        log.close()
        address = process.stdout.readline().decode().strip()
        if not address:
            end_process(process)
            raise Fault(f"dbus-daemon {' '.join(args)} did not start; see {log_path}")
        return process, address

    def wait_for_name(self, name):
        """Returns once NAME has an owner on the session bus (the machine's gdbus; its
        time-out is only a fuse)."""
        waited = subprocess.run(["gdbus", "wait", "--session", "--timeout", str(START_FUSE_SECONDS), name],
                                env=self.env, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if waited.returncode:
            raise Fault(f"no owner of {name} on the session bus: {waited.stderr.strip()}")

    def run(self, *argv):
        """A command of the shell's (from its root) on the shell's session bus; its standard output."""
        result = subprocess.run(self.inside(argv), env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        if result.returncode:
            raise Fault(f"'{' '.join(argv)}' failed: {result.stderr.strip()}")
        return result.stdout

    def gsettings(self, *args):
        extra = ["--schemadir", os.path.join(self.installed, "schemas")] if args[1] == SCHEMA else []
        return self.run("gsettings", *extra, *args).strip()

    def start(self, sizes):
        """(Re)starts the shell with one virtual monitor per (width, height) of SIZES; returns
        once it has started up, the helper extension answers and Trevasso was enabled and found
        running as a user would (enable_as_user), and disabled again."""
        self.stop()
        self.sizes = list(sizes)
        argv = ["gnome-shell", "--headless", "--wayland", "--no-x11"]
        for width, height in sizes:
            argv += ["--virtual-monitor", f"{width}x{height}"]
        log = open(os.path.join(self.folder, "shell.log"), "ab")
        self.shell = subprocess.Popen(self.inside(argv), env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                      stderr=log)
        log.close()
        self.hands = LineHelper(self.inside(["gjs", HANDS]), self.env,
                                open(os.path.join(self.folder, "hands.log"), "ab"))
        self.await_true(f"!Main.layoutManager._startingUp && {HELPER_JS}.motions >= 0",
                        "the shell to start with the helper extension", START_FUSE_SECONDS, starting=True)
        self.shell_pid = int(self.ask("pid org.gnome.Shell"))
        self.enable_as_user()

    def enable_as_user(self):
        """`gnome-extensions enable`, as a user does once the shell runs with the extension
        installed; then `gnome-extensions info` must say it runs (ENABLED or ACTIVE, as the
        version names it), or Fault with what info printed. Then `gnome-extensions disable`:
        each row enables it with its own settings."""
        self.run("gnome-extensions", "enable", UUID)
        try:
            self.await_true(f"{TREVASSO_JS}?.state", "a state after gnome-extensions enable",
                            want=lambda state: state in (STATE_RUNNING, STATE_ERROR, STATE_OUT_OF_DATE))
        except Fault:
            pass   # what info says is the verdict
        info = self.run("gnome-extensions", "info", UUID)
        state = re.search(r"^\s*State:\s*(.*?)\s*$", info, re.M)
        if not state or state.group(1) != self.version.active:
            error = self.eval(f"{TREVASSO_JS}?.error?.toString() ?? null")
            raise Fault(f"installed from {self.version.zip_name} and enabled, `gnome-extensions info {UUID}` "
                        f"says State: {state.group(1) if state else '(none)'}, want {self.version.active}"
                        + (f"; the shell's error: {error}" if error else ""),
                        ["gnome-extensions info:", *info.strip().splitlines()])
        self.info_state = state.group(1)
        self.run("gnome-extensions", "disable", UUID)
        self.await_true(f"{TREVASSO_JS}?.state", "the extension disabled after the check",
                        want=lambda state: state == STATE_STOPPED)

    def stop(self):
        if self.hands:
            self.hands.close()
            self.hands = None
        if self.shell:
            end_process(self.shell, 10)
            self.shell = None
            self.shell_pid = None

    def close(self):
        """Ends the shell, the services its session bus started, and the buses."""
        self.stop()
        if self.buses:
            for pid in bus_children(self.env.get("DBUS_SESSION_BUS_ADDRESS", "-")):
                end_pid(pid)
        end_process(self.a11y)
        self.a11y = None
        for bus in reversed(self.buses):
            end_process(bus)
        self.buses = []
        shutil.rmtree(self.runtime, ignore_errors=True)

    def pid(self):
        """The gnome-shell process's id (the bus's owner of org.gnome.Shell: in a root, the
        process this harness started is root.sh's)."""
        return self.shell_pid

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

    def await_true(self, js, what, seconds=SETTLE_FUSE_SECONDS, starting=False, want=bool, seen=None, read=None):
        """Asks the shell JS until WANT(its value) is true, again each time the shell tells of a
        change (the test helper extension's signal): no clock, SECONDS is only a fuse. SEEN is
        the count of changes from before whatever is awaited began, when the caller has it.
        READ, when given, is asked instead of the shell (a widget, say); the value that
        satisfied WANT is returned."""
        deadline = time.monotonic() + seconds
        while True:
            if seen is None:
                seen = self.changes()
            try:
                value = read() if read else self.eval(js)
                if want(value):
                    return value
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

    def pace(self, count, dx, period_us):
        """COUNT motions of DX, -DX, DX... pixels, one every PERIOD_US microseconds as a mouse
        reports them, none waiting for the shell; returns once the shell has processed them all."""
        seen = self.changes()
        base = self.counts()
        self.ask(f"pace {count} {dx} {period_us}", ANSWER_SECONDS + count * period_us / 1e6)
        self.settle(base, count, seen)

    def warp(self, x, y):
        """Places the pointer (a warp: the shell's barriers and clamping apply)."""
        seen = self.changes()
        base = self.counts()
        self.eval(f"{HELPER_JS}.warp({x}, {y})")
        self.settle(base, 0, seen)

    def button(self, down, code):
        self.ask(f"button {code} {1 if down else 0}")

    # The settings page --------------------------------------------------------------

    def widget(self, name, seconds=SETTLE_FUSE_SECONDS):
        """The settings page's widget NAME as the accessibility bus shows it (hands.js `widget`:
        its role, actions, checked state and value); waits until the page shows it."""
        return self.await_true(None, f"the settings page's widget '{name}' on the accessibility bus", seconds,
                               want=lambda found: found is not None,
                               read=lambda: json.loads(self.ask(f"widget {PREFS_WINDOW}|{name}")))

    def act(self, name, action):
        """Does the action ACTION of the page's widget NAME (AT-SPI, as a screen reader does)."""
        self.ask(f"act {PREFS_WINDOW}|{name}|{action}")

    def set_value(self, name, value):
        """Sets the value of the page's widget NAME (AT-SPI's Value, as a screen reader does)."""
        self.ask(f"set-value {PREFS_WINDOW}|{name}|{value}")

    def prefs_windows(self):
        """How many windows of the settings page the shell shows."""
        return self.eval(f"global.get_window_actors().filter(a => a.meta_window.get_title() == '{PREFS_WINDOW}' "
                         f"&& a.meta_window.get_wm_class() == 'org.gnome.Shell.Extensions').length")

    def open_prefs(self, widgets):
        """Opens the settings page as a user does (`gnome-extensions prefs`); returns once the shell
        shows its window and its WIDGETS are on the accessibility bus (the first opening starts
        the shell's prefs service and its toolkit, which the fuse allows for)."""
        self.run("gnome-extensions", "prefs", UUID)
        self.await_true(None, "the settings page's window in the shell", START_FUSE_SECONDS,
                        read=self.prefs_windows, want=lambda count: count == 1)
        return {name: self.widget(name, START_FUSE_SECONDS) for name in widgets}

    def close_prefs(self):
        """Closes the settings page's window as its close button does; returns once it is gone."""
        self.eval(f"global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() == "
                  f"'{PREFS_WINDOW}').forEach(w => w.delete(global.get_current_time()))")
        self.await_true(None, "the settings page's window closed", read=self.prefs_windows,
                        want=lambda count: count == 0)

    def leave_overview(self):
        """Leaves the overview (43 starts in it), so that a window opened next has the focus."""
        self.eval("Main.overview.hide()")
        self.await_true("!Main.overview.visible", "the overview hidden")

    def screenshot_prefs(self, path):
        """A PNG of the settings page's window, with its frame, written by the shell to PATH; once
        the window has the focus (out of the overview), as the shell's call takes the focused one."""
        self.await_true(f"global.display.focus_window?.get_title() == '{PREFS_WINDOW}'",
                        "the settings page's window focused")
        self.ask(f"screenshot {path}")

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
