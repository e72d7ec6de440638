"""The words every part of the harness uses, whatever desktop a host runs on: what went wrong
(Fault, Skip), monitors and layouts as the tables write them, and ending a process.

A layout is written as Windows sees it: one monitor a word, WIDTHxHEIGHT@LEFT,TOP in
virtual-screen pixels, the primary one at 0,0 ("1920x1080@0,0 1280x1024@-1280,28"). A word
may end in its monitor's scaling ("2880x1620@0,0:150%", a multiple of 25 from 100 to 500);
the pixels are then physical ones, the X server's. parse_layout reads it exactly as the
project's own reader does (ParseLayout in tools/simulated_desktop.cpp, reading scalings);
tests/layouts.txt holds the texts a test feeds to both.
"""

import os
import re
import select
import signal
import subprocess
import sys
from typing import NamedTuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


class Fault(Exception):
    """Something the desktop or a host did not do; the message says what was seen. A second
    argument, a list of lines, says what each side sees now."""


class Skip(Exception):
    """A scenario a host cannot make; the message says why. The row is skipped, not failed."""


class Monitor(NamedTuple):
    left: int
    top: int
    width: int
    height: int
    scale: int = 100    # percent; the pixels are physical ones either way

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
        return f"{self.width}x{self.height}@{self.left},{self.top}" + (f":{self.scale}%" if self.scale != 100 else "")


def read_number(text):
    """A decimal integer, an optional minus sign and at most 11 digits; None otherwise."""
    digits = text[1:] if text.startswith("-") else text
    if not 0 < len(digits) <= 11 or any(c not in "0123456789" for c in digits):
        return None
    return -int(digits) if text.startswith("-") else int(digits)


def parse_scale(text):
    """A monitor's scaling after its word's colon: "N%", N a multiple of 25 from 100 to 500; None
    otherwise."""
    value = read_number(text[:-1]) if text.endswith("%") else None
    return value if value is not None and 100 <= value <= 500 and value % 25 == 0 else None


def parse_monitor(word):
    """One monitor word without its scaling, or None when it is not one (no area, outside the
    32-bit plane)."""
    times, at, comma = word.find("x"), word.find("@"), word.find(",")
    if min(times, at, comma) < 0 or not times < at < comma:
        return None
    width, height, left, top = map(read_number, (word[:times], word[times + 1:at], word[at + 1:comma],
                                                 word[comma + 1:]))
    if None in (width, height, left, top) or width <= 0 or height <= 0:
        return None
    if left < INT32_MIN or top < INT32_MIN or left + width > INT32_MAX or top + height > INT32_MAX:
        return None
    return Monitor(left, top, width, height)


def parse_layout(text):
    """The monitors of a layout text; raises Fault with the reason the project's reader gives."""
    monitors = []
    for word in re.split(r"[ \t\n\v\f\r]+", text):
        if not word:
            continue
        plain, colon, scale = word.partition(":")
        monitor = parse_monitor(plain)
        if monitor is None:
            raise Fault(f"not a monitor: '{word}' (want WIDTHxHEIGHT@LEFT,TOP)")
        if colon:
            if (percent := parse_scale(scale)) is None:
                raise Fault(f"not a scaling: '{word}' (want :N% after the monitor, N a multiple of 25 from 100 to 500)")
            monitor = monitor._replace(scale=percent)
        monitors.append(monitor)
    if not monitors:
        raise Fault("no monitors given")
    return monitors


def table_layout(text):
    """A layout of the tables: 'M M ...', or 'M/M' as a step writes it; one must be the primary."""
    monitors = parse_layout(text.replace("/", " "))
    if not any(m.primary for m in monitors):
        raise Fault(f"no monitor at 0,0 (the primary one) in: {text}")
    return monitors


def layout_text(monitors):
    return " ".join(map(str, monitors))


def bounds(monitors):
    """The rectangle around all monitors: left, top, right, bottom."""
    return (min(m.left for m in monitors), min(m.top for m in monitors),
            max(m.right for m in monitors), max(m.bottom for m in monitors))


def primary_of(monitors):
    return next(m for m in monitors if m.primary)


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


def end_pid(pid, seconds=5):
    """Ends a process this run started indirectly (a service its bus activated), by id: waits
    for its end (its pidfd turns readable), SECONDS only a fuse."""
    try:
        pidfd = os.pidfd_open(pid)
    except OSError:
        return
    try:
        os.kill(pid, signal.SIGTERM)
        if not select.select([pidfd], [], [], seconds)[0]:
            os.kill(pid, signal.SIGKILL)
    except OSError:
        pass
    finally:
        os.close(pidfd)


def bus_children(address):
    """The processes a session bus of this run activated: they carry its ADDRESS."""
    marker = ("DBUS_STARTER_ADDRESS=" + address).encode()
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


def project_version():
    """The version project() in CMakeLists.txt gives, which the release files are named with."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        found = re.search(r"^project\(Trevasso VERSION ([0-9.]+)", f.read(), re.M)
    return found.group(1)


def run(command, **kwargs):
    """Runs COMMAND; its standard output (raises CalledProcessError when it fails)."""
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          **kwargs).stdout


def resident_kb(pid):
    """A process's resident memory (VmRSS)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Fault(f"no VmRSS for process {pid}")


def command_line(name, main):
    """Runs MAIN on the command line's arguments as the command NAME: its answer is the exit
    code; a Fault is told on standard error, with exit code 1."""
    try:
        sys.exit(main(sys.argv[1:]))
    except Fault as e:
        print(f"{name}: {e}", file=sys.stderr)
        sys.exit(1)
