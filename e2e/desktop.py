"""A virtual multi-monitor desktop on Linux: Xorg with the dummy driver, its outputs
arranged as monitors with xrandr, and a fresh 64-bit Wine prefix on that display.

The end-to-end driver imports it; e2e/desktop.sh (for the benchmarks' bash scripts)
calls its command line, so the logic lives here once:

    python3 e2e/desktop.py xorg DIR                 start Xorg; prints "PID DISPLAY"
    python3 e2e/desktop.py arrange MONITOR...       prints the origin "X Y"; exit 3 when it moved
    python3 e2e/desktop.py monitor-list MONITOR...  "L,T,R,B[*] ..." sorted, primary starred
    python3 e2e/desktop.py wine-prefix DIR          makes the prefix; prints its exports for bash
    python3 e2e/desktop.py await-wine-monitors HELPER TRIES MONITOR...

Monitors are written as Windows sees them: WIDTHxHEIGHT@LEFT,TOP in virtual-screen
pixels, the primary one at 0,0. X root coordinates cannot be negative, so the layout is
shifted by the origin (the primary output's position in X) before xrandr sees it.
A Wine process keeps the shift it started with: when the origin moves, restart Wine.
"""

import ctypes
import os
import re
import signal
import subprocess
import sys
import time
from typing import NamedTuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUTS = 16   # the dummy driver's DUMMY0..DUMMY15; the primary is always DUMMY0

XORG_CONF = """\
Section "ServerFlags"
  Option "DontVTSwitch" "true"
  Option "AllowMouseOpenFail" "true"
  Option "PciForceNone" "true"
  Option "AutoEnableDevices" "false"
  Option "AutoAddDevices" "false"
EndSection
Section "Device"
  Identifier "d0"
  Driver "dummy"
  VideoRam 512000
EndSection
Section "Monitor"
  Identifier "m0"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "s0"
  Device "d0"
  Monitor "m0"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 7680 4320
  EndSubSection
EndSection
"""
# The X screen's largest size (Virtual above).
SCREEN_WIDTH, SCREEN_HEIGHT = 7680, 4320


class Fault(Exception):
    """Something the desktop or a host did not do; the message says what was seen."""


class Skip(Exception):
    """A scenario a host cannot make; the message says why. The row is skipped, not failed."""


class Monitor(NamedTuple):
    left: int
    top: int
    width: int
    height: int

    @property
    def right(self):
        return self.left + self.width

    @property
    def bottom(self):
        return self.top + self.height

    @property
    def primary(self):
        return (self.left, self.top) == (0, 0)

    def holds(self, x, y):
        return self.left <= x < self.right and self.top <= y < self.bottom

    def __str__(self):
        return f"{self.width}x{self.height}@{self.left},{self.top}"


def parse_monitor(word):
    match = re.fullmatch(r"(\d+)x(\d+)@(-?\d+),(-?\d+)", word)
    if not match:
        raise Fault(f"bad monitor '{word}' (want WIDTHxHEIGHT@LEFT,TOP)")
    width, height, left, top = map(int, match.groups())
    return Monitor(left, top, width, height)


def parse_layout(text):
    """Monitors of 'M M ...' (or 'M/M' as a step writes them); one must be the primary."""
    monitors = [parse_monitor(word) for word in text.replace("/", " ").split()]
    if not any(m.primary for m in monitors):
        raise Fault(f"no monitor at 0,0 (the primary one) in: {text}")
    return monitors


def layout_text(monitors):
    return " ".join(map(str, monitors))


def monitor_list(monitors):
    """'L,T,R,B[*] ...' sorted, the primary starred: the form of the helper's 'monitors'."""
    return " ".join(sorted(f"{m.left},{m.top},{m.right},{m.bottom}{'*' if m.primary else ''}"
                           for m in monitors))


def sorted_monitors(answer):
    """The helper's 'ok L,T,R,B ...' answer in the order of monitor_list."""
    words = answer.split()
    return " ".join(sorted(words[1:] if words[:1] == ["ok"] else words))


def bounds(monitors):
    """The rectangle around all monitors: left, top, right, bottom."""
    return (min(m.left for m in monitors), min(m.top for m in monitors),
            max(m.right for m in monitors), max(m.bottom for m in monitors))


def end_process(process, seconds=5):
    """Ends a process started here (a Popen): TERM, then KILL after SECONDS."""
    if process is None or process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def start_xorg(directory):
    """Starts Xorg with the dummy driver on a display number it picks itself, with its
    configuration and log in DIRECTORY. Returns (Popen, ':N')."""
    os.makedirs(directory, exist_ok=True)
    conf = os.path.join(directory, "xorg.conf")
    with open(conf, "w") as f:
        f.write(XORG_CONF)
    read_end, write_end = os.pipe()
    with open(os.path.join(directory, "xorg.stderr"), "w") as stderr:
        process = subprocess.Popen(
            ["Xorg", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp", "-config", conf,
             "-logfile", os.path.join(directory, "xorg.log"), "-novtswitch", "-sharevts"],
            stdin=subprocess.DEVNULL, stdout=stderr, stderr=stderr, pass_fds=(write_end,))
    os.close(write_end)
    # The server writes its display number once it accepts clients.
    with os.fdopen(read_end) as display_pipe:
        number = display_pipe.readline().strip()
    if not number:
        end_process(process)
        raise Fault(f"Xorg did not start; see {directory}/xorg.log")
    return process, ":" + number


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          **kwargs).stdout


BUTTON1_MASK = 1 << 8   # X.h's Button1Mask; the next buttons follow it


class Pointer:
    """Reads where the X server has the pointer, with one round trip (Xlib's XQueryPointer)."""

    def __init__(self, display):
        self.xlib = ctypes.CDLL("libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.connection = self.xlib.XOpenDisplay(display.encode())
        if not self.connection:
            raise Fault(f"cannot open X display {display}")
        self.root = self.xlib.XDefaultRootWindow(self.connection)

    def query(self):
        """(x, y, mask): the position in X root coordinates, and the buttons and modifiers down."""
        window, child = ctypes.c_ulong(), ctypes.c_ulong()
        x, y, wx, wy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        mask = ctypes.c_uint()
        self.xlib.XQueryPointer(self.connection, self.root, ctypes.byref(window), ctypes.byref(child),
                                ctypes.byref(x), ctypes.byref(y), ctypes.byref(wx), ctypes.byref(wy),
                                ctypes.byref(mask))
        return x.value, y.value, mask.value

    def position(self):
        """(x, y) in X root coordinates."""
        return self.query()[:2]

    def buttons(self):
        """The mouse buttons the X server has down, as 'N ...' ('' for none)."""
        mask = self.query()[2]
        return " ".join(str(n) for n in range(1, 6) if mask & (BUTTON1_MASK << (n - 1)))

    def close(self):
        if self.connection:
            self.xlib.XCloseDisplay(self.connection)
            self.connection = None


def xrandr_modes(env):
    """The modes the server has, and the (output, mode) pairs already added."""
    modes, pairs, output = set(), set(), None
    for line in run(["xrandr", "-q"], env=env).splitlines():
        header = re.match(r"(\S+) (connected|disconnected)", line)
        if header:
            output = header.group(1)
        elif output and line.startswith("   "):
            mode = line.split()[0]
            modes.add(mode)
            pairs.add((output, mode))
    return modes, pairs


def primary_origin(env):
    """Where the primary output is in X, (0, 0) when none is primary yet."""
    for line in run(["xrandr", "--listmonitors"], env=env).splitlines():
        # " 0: +*DUMMY0 1920/508x1080/286+1920+0  DUMMY0"
        match = re.search(r"\+\*\S+ \d+/\d+x\d+/\d+\+(\d+)\+(\d+)", line)
        if match:
            return int(match.group(1)), int(match.group(2))
    return 0, 0


def arrange(monitors, env=None):
    """Sets the monitors, every other output off. Returns (origin, moved): the primary's
    place in X, and whether it moved (restart Wine then). xrandr puts the leftmost and
    the topmost monitor at 0 in X, so the origin follows from the layout's bounds."""
    env = env or os.environ
    left, top, right, bottom = bounds(monitors)
    origin = (-left, -top)
    if right - left > SCREEN_WIDTH or bottom - top > SCREEN_HEIGHT:
        raise Fault(f"{layout_text(monitors)} is larger than the X screen")
    before = primary_origin(env)
    modes, pairs = xrandr_modes(env)
    args, others = [], iter(range(1, OUTPUTS))
    for m in monitors:
        output = "DUMMY0" if m.primary else f"DUMMY{next(others)}"
        mode = f"desk{m.width}x{m.height}"
        if mode not in modes:
            # The dummy driver takes any timings; about 60 Hz.
            htotal, vtotal = m.width + 24, m.height + 3
            clock = htotal * vtotal * 60 / 1e6
            run(["xrandr", "--newmode", mode, f"{clock:.3f}", str(m.width), str(m.width + 8), str(m.width + 16),
                 str(htotal), str(m.height), str(m.height + 1), str(m.height + 2), str(vtotal), "+hsync", "+vsync"],
                env=env)
            modes.add(mode)
        if (output, mode) not in pairs:
            run(["xrandr", "--addmode", output, mode], env=env)
        args += ["--output", output, "--mode", mode, "--pos", f"{m.left + origin[0]}x{m.top + origin[1]}"]
        if m.primary:
            args.append("--primary")
    for n in others:
        args += ["--output", f"DUMMY{n}", "--off"]
    try:
        run(["xrandr"] + args, env=env)
        # A plain query makes the server probe its outputs; without it Wine can miss some.
        run(["xrandr"], env=env)
    except subprocess.CalledProcessError as e:
        raise Fault(f"xrandr could not set {layout_text(monitors)}: {e.stderr.strip()}") from None
    return origin, tuple(origin) != before


class Desktop:
    """The X server the hosts share: its display, the layout set last and its origin."""

    def __init__(self, directory):
        self.xorg, self.display = start_xorg(directory)
        self.env = dict(os.environ, DISPLAY=self.display)
        self.pointer = Pointer(self.display)
        self.monitors = []
        self.origin = (0, 0)

    def arrange(self, monitors):
        """Sets the monitors (see arrange()); whether the primary's origin in X moved."""
        self.origin, moved = arrange(monitors, self.env)
        self.monitors = list(monitors)
        return moved

    def cursor(self):
        """Where the X server has the pointer, in virtual-screen pixels."""
        x, y = self.pointer.position()
        return x - self.origin[0], y - self.origin[1]

    def stop(self):
        """Ends the X server; safe to call twice."""
        if self.pointer:
            self.pointer.close()
            self.pointer = None
        end_process(self.xorg)


# Quiet Wine, no Mono or Gecko installer dialog, no menu entries in the home directory.
def wine_env(prefix):
    return {"WINEPREFIX": prefix, "WINEDEBUG": "-all", "WINEARCH": "win64",
            "WINEDLLOVERRIDES": "mscoree=;mshtml=;winemenubuilder.exe=d"}


def wine_prefix(prefix, registry=()):
    """A fresh 64-bit Wine prefix (32-bit programs cannot run on these machines), with
    REGISTRY: (key, value, data) entries added. Returns its environment variables."""
    env = wine_env(prefix)
    full = dict(os.environ, **env)
    subprocess.run(["rm", "-rf", prefix], check=True)
    os.makedirs(prefix)
    with open(prefix + ".wineboot.log", "w") as log:
        if subprocess.run(["wine", "wineboot", "-i"], env=full, stdout=log, stderr=log).returncode:
            raise Fault(f"wineboot failed; see {prefix}.wineboot.log")
        # There is no window manager here: a managed window that is hidden makes Wine wait
        # two seconds for the manager's answer, and the program's loop stands still meanwhile.
        for key, value, data in [("HKCU\\Software\\Wine\\X11 Driver", "Managed", "N"), *registry]:
            subprocess.run(["wine", "reg", "add", key, "/v", value, "/d", data, "/f"], env=full, stdout=log,
                           stderr=log, check=True)
        subprocess.run(["wineserver", "-w"], env=full, check=True)
    return env


def wine_stop(env):
    """Ends every Wine process of this prefix and its wineserver, and waits for that."""
    if env and env.get("WINEPREFIX"):
        full = dict(os.environ, **env)
        subprocess.run(["wineserver", "-k"], env=full, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=full, stderr=subprocess.DEVNULL)


def winpath(path):
    """A Linux path as Wine sees it on drive Z:."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def wine_monitors(helper, env=None):
    """The monitors a new Wine process sees, in the order of monitor_list."""
    out = subprocess.run(["wine", helper, "monitors"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return sorted_monitors(out.replace("\r", ""))


def await_wine_monitors(helper, tries, monitors, env=None):
    """Waits until a new Wine process sees the monitors (a wineserver that started before
    the outputs were probed can see fewer). Returns (seen, what it saw last)."""
    want, seen = monitor_list(monitors), ""
    for _ in range(tries):
        seen = wine_monitors(helper, env)
        if seen == want:
            return True, seen
        run(["xrandr"], env=env)   # probe the outputs once more
        time.sleep(0.5)
    return False, seen


def main(argv):
    command, args = argv[0], argv[1:]
    if command == "xorg":
        process, display = start_xorg(args[0])
        print(process.pid, display)
    elif command == "arrange":
        origin, moved = arrange([parse_monitor(w) for w in args])
        print(*origin)
        return 3 if moved else 0
    elif command == "monitor-list":
        print(monitor_list([parse_monitor(w) for w in args]))
    elif command == "wine-prefix":
        env = wine_prefix(args[0])
        print("export " + " ".join(f"{k}='{v}'" for k, v in env.items()))
    elif command == "await-wine-monitors":
        ok, seen = await_wine_monitors(args[0], int(args[1]), [parse_monitor(w) for w in args[2:]])
        print(seen)
        return 0 if ok else 1
    else:
        print(f"desktop.py: unknown command {command}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Fault as e:
        print(f"desktop: {e}", file=sys.stderr)
        sys.exit(1)
