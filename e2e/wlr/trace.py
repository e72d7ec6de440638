"""Where the pointer is while it is on one of trevasso-wlr's own surfaces, as the compositor tells
the program: the program runs with WAYLAND_DEBUG=client, and its connection's messages are read
from its standard error (a pipe), without touching the program or its surfaces. wlroots tells
the pointer's position to no one but the surface under it, and a surface of the harness's made to
look there would take the pointer off the program's (which the program rightly takes for a
leave and a new arrival).

Read from the trace: each xdg-output's logical position (get_xdg_output, logical_position), each
layer surface's output, margin and size (get_layer_surface, set_margin, set_size: the program's
surfaces are anchored top-left), and the pointer's enter, motion and leave on them."""

import fcntl
import math
import os
import re
import select
import threading

# An object is interface@id, or interface#id from libwayland 1.23 on; an event the library
# dropped (its object gone) is marked "discarded".
MESSAGE = re.compile(r"(?P<request> -> )?(?P<discarded>discarded )?(?P<interface>\w+)[@#](?P<id>\d+)\."
                     r"(?P<message>\w+)\((?P<args>.*)\)\s*$")
OBJECT = re.compile(r"[@#](\d+)")
# Every line of the trace starts with its time: [123456.789] (1.21) or [12:34:56.789012] (1.23).
STAMP = re.compile(r"\[\s*[\d:.]+\] ")


class ProgramTrace:
    def __init__(self, pipe, log):
        """PIPE: the program's standard error (its file object), read without blocking; LOG: an open
        binary file that gets everything read. A thread reads it as the program writes (a program
        blocked on a full pipe would never settle); drain() reads the rest under the same lock."""
        self.pipe, self.log = pipe, log
        fcntl.fcntl(pipe.fileno(), fcntl.F_SETFL, fcntl.fcntl(pipe.fileno(), fcntl.F_GETFL) | os.O_NONBLOCK)
        self.lock = threading.Lock()
        self.ended = False
        self.pending = b""
        self.xdg_output = {}      # zxdg_output_v1 id -> wl_output id
        self.output_at = {}       # wl_output id -> (x, y)
        self.layer_surface = {}   # zwlr_layer_surface_v1 id -> wl_surface id
        self.surface_output = {}  # wl_surface id -> wl_output id
        self.margin = {}          # wl_surface id -> (left, top)
        self.size = {}            # wl_surface id -> (width, height)
        self.on = None            # the wl_surface under the pointer, None when none of the program's
        self.local = (0.0, 0.0)
        self.reader = threading.Thread(target=self.follow, daemon=True)
        self.reader.start()

    def follow(self):
        while not self.ended:
            try:
                select.select([self.pipe], [], [])
            except (OSError, ValueError):   # closed by close()
                return
            self.drain()

    def drain(self):
        """Reads all the program has written so far (after a settle: all it has had)."""
        with self.lock:
            if self.ended:
                return
            while True:
                try:
                    chunk = os.read(self.pipe.fileno(), 65536)
                except BlockingIOError:
                    break
                if not chunk:
                    self.ended = True
                    break
                self.log.write(chunk)
                self.pending += chunk
            self.log.flush()
            *lines, self.pending = self.pending.split(b"\n")
            for line in lines:
                self.take(line.decode(errors="replace"))

    def close(self):
        """After the program ended: the rest read, the pipe and the log closed."""
        self.drain()
        with self.lock:
            self.ended = True
            self.pipe.close()
            self.log.close()
        self.reader.join(5)   # a fuse: the thread sees the end at once

    def take(self, line):
        match = MESSAGE.search(line)
        if not match or match.group("discarded"):
            return
        interface, message, args = match.group("interface"), match.group("message"), match.group("args")
        ident = int(match.group("id"))
        ids = [int(v) for v in OBJECT.findall(args)]
        numbers = [v.strip() for v in args.split(",")]
        if message == "get_xdg_output" and len(ids) == 2:
            self.xdg_output[ids[0]] = ids[1]
        elif interface == "zxdg_output_v1" and message == "logical_position":
            if ident in self.xdg_output:
                self.output_at[self.xdg_output[ident]] = (int(numbers[0]), int(numbers[1]))
        elif message == "get_layer_surface" and len(ids) >= 3:
            self.layer_surface[ids[0]] = ids[1]
            self.surface_output[ids[1]] = ids[2]
            self.margin[ids[1]] = (0, 0)
        elif interface == "zwlr_layer_surface_v1" and message == "set_margin" and ident in self.layer_surface:
            top, _, _, left = (int(v) for v in numbers)
            self.margin[self.layer_surface[ident]] = (left, top)
        elif interface == "zwlr_layer_surface_v1" and message == "set_size" and ident in self.layer_surface:
            self.size[self.layer_surface[ident]] = (int(numbers[0]), int(numbers[1]))
        elif interface == "wl_pointer" and message == "enter" and len(ids) == 1:
            self.on = ids[0] if ids[0] in self.surface_output else None
            self.local = (float(numbers[2]), float(numbers[3]))
        elif interface == "wl_pointer" and message == "motion":
            self.local = (float(numbers[1]), float(numbers[2]))
        elif interface == "wl_pointer" and message == "leave":
            self.on = None

    def pointer(self):
        """Where the pointer is on one of the program's surfaces (compositor coordinates), None
        when it is on none of them."""
        self.drain()
        if self.on is None or self.surface_output.get(self.on) not in self.output_at:
            return None
        ox, oy = self.output_at[self.surface_output[self.on]]
        left, top = self.margin[self.on]
        width, height = self.size.get(self.on, (1, 1))
        # wl_fixed can round a pointer held a fraction short of a far edge onto that edge.
        x = min(max(math.floor(self.local[0]), 0), max(width, 1) - 1)
        y = min(max(math.floor(self.local[1]), 0), max(height, 1) - 1)
        return ox + left + x, oy + top + y
