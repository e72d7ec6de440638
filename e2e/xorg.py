"""The Xorg desktop the hosts that run on X share: Xorg with the dummy driver, its outputs
arranged as monitors with xrandr, and the pointer read with Xlib.

The end-to-end driver starts it for the hosts whose block in host/hosts.txt says `desktop: xorg`;
e2e/desktop.sh (for the benchmarks' bash scripts) calls its command line, so the logic lives
here once:

    python3 -B -m e2e.xorg xorg DIR                 start Xorg; prints "PID DISPLAY"
    python3 -B -m e2e.xorg arrange MONITOR...       prints the origin "X Y"; exit 3 when it moved

Monitors are written as Windows sees them (e2e/common.py). X root coordinates cannot be
negative, so the layout is shifted by the origin (the primary output's position in X) before
xrandr sees it. A Wine process keeps the shift it started with: when the origin moves, restart
Wine.
"""

import ctypes
import os
import re
import subprocess
import sys

from e2e.common import Fault, bounds, command_line, end_process, layout_text, run, table_layout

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
    Virtual 8640 4320
  EndSubSection
EndSection
"""
# The X screen's largest size (Virtual above): three 2880-pixel monitors in a row, as at 150 %.
SCREEN_WIDTH, SCREEN_HEIGHT = 8640, 4320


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


def main(argv):
    command, args = argv[0], argv[1:]
    if command == "xorg":
        process, display = start_xorg(args[0])
        print(process.pid, display)
    elif command == "arrange":
        origin, moved = arrange(table_layout(" ".join(args)))
        print(*origin)
        return 3 if moved else 0
    else:
        print(f"e2e.xorg: unknown command {command}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    command_line("e2e.xorg", main)
