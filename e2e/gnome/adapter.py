"""The GNOME host: the Trevasso extension in a headless GNOME Shell on Wayland with virtual
monitors (e2e/gnome/shell.py), not on the shared Xorg desktop. Each variant is one GNOME Shell
(shell.VERSIONS, the one place where they differ for the harness): gnome43 the machine's own,
gnome48, gnome50 and gnome51 in Debian roots. Each installs the zip of dist/ a user of that
GNOME installs, as a user does (`gnome-extensions install --force`, the shell started,
`gnome-extensions enable`, `gnome-extensions info` saying it runs), before any row.

Virtual monitors get their sizes when the shell starts, so before the first row the driver
tells the adapter every layout its rows use (prepare) and the shell starts once with enough
monitors of each size; a row that needs more restarts it. Layouts are applied with Mutter's
DisplayConfig (ApplyMonitorsConfig, temporary); monitors the layout does not name are off.
Mutter wants no negative coordinates: the table's layout is shifted by its origin (the
primary's place in Mutter), and points are shifted back and forth by it.

The pointer moves by RemoteDesktop relative motion (e2e/gnome/hands.js) and is read with
Eval('global.get_pointer()') (the test helper extension turns on unsafe mode). Every move
waits until the shell has processed it (the helper extension counts position-invalidated,
one per motion and per warp) and the ticks the driver waits on are the extension's own
`ticks`: like a program woken by the mouse, it ticks when the pointer moves and not at rest, so each count
first sends a motion of 0,0 (one position-invalidated, one tick) and waits for it.

`start` enables the extension with the settings the row's switch words give, as the project's
own command-line reader reads them (the oracle, e2e/rules.py); `stop` disables it. Steps of its
own (see e2e/gnome/scenarios.txt): set:KEY=VALUE, disable, ticks-unchanged, cycle:N,
objects-flat, memory-flat:KB, press:N, release:N, buttons:N, running, prefs, page:KEY=VALUE.

The settings page is opened as a user opens it (`gnome-extensions prefs`: the shell's prefs
service shows it in a GTK window on the shell) and worked through its widgets on the
accessibility bus, as a screen reader works them (hands.js): its switch's action, its spin
button's value. GTK then writes GSettings through the page's bindings, as for a click.

Shared rows the shell cannot run are reported as skips with the reason (skip()): Mutter
refuses monitors that touch only at a corner, and the top bar's barrier on the primary's
right edge holds the pointer on its line (the neighbour's first column) in the bar's rows,
so a move of the harness's across it there ends on the line.
"""

import os

from e2e import rules
from e2e.common import Fault, bounds, layout_text, primary_of, table_layout
from e2e.gnome import shell
from e2e.adapter import Host

# What each enable of the extension makes anew, as the shell's JavaScript heap shows it (the
# helper's countInHeap): closures by the function that holds them, one a live call of the function
# that makes them, and objects by their class.
HEAP_FUNCTIONS = {"CheckCursor": "rules (createRules)", "onTimeout": "sessions (startHost)",
                  "cursorPosition": "desktop operations (startHost)"}
HEAP_CLASSES = {"Gio_Settings": "settings objects (Gio.Settings, the shell's own too)"}
BUTTON1_MASK = 1 << 8      # Clutter's, in global.get_pointer()'s modifier mask; the next buttons follow it
BUTTON_CODES = {1: 272, 2: 274, 3: 273}   # evdev's BTN_LEFT, BTN_MIDDLE, BTN_RIGHT, as RemoteDesktop takes them
# The settings page's widget of each key, by the label a user (and a screen reader) reads.
PAGE_WIDGETS = {"corners": "Only at corners", "lag": "Lag"}


def edge_connected(monitors):
    """Whether every monitor is joined to the others by shared edges (of at least a pixel):
    what Mutter asks of a layout."""
    def touch(a, b):
        side = (a.right == b.left or b.right == a.left) and a.top < b.bottom and b.top < a.bottom
        stacked = (a.bottom == b.top or b.bottom == a.top) and a.left < b.right and b.left < a.right
        return side or stacked
    joined, todo = set(), [0]
    while todo:
        i = todo.pop()
        if i not in joined:
            joined.add(i)
            todo += [j for j, m in enumerate(monitors) if j not in joined and touch(monitors[i], m)]
    return len(joined) == len(monitors)


def overlapping(monitors):
    """Whether two monitors share a pixel: Mutter refuses that ("Logical monitors overlap"). The
    soak's monitors left of and above the primary can (seen once, on 51, in a random layout)."""
    return any(a.left < b.right and b.left < a.right and a.top < b.bottom and b.top < a.bottom
               for i, a in enumerate(monitors) for b in monitors[i + 1:])


def size_counts(monitors):
    counts = {}
    for m in monitors:
        counts[(m.width, m.height)] = counts.get((m.width, m.height), 0) + 1
    return counts


class GnomeHost(Host):
    # The program under test is a part of gnome-shell: the soak's memory check would judge the
    # whole shell (which grows with every layout's framebuffers), so it only reports it; the row
    # of 50 disables and enables judges the shell's memory after a garbage collection.
    shares_process = True

    @classmethod
    def missing(cls, variant):
        if variant not in shell.VERSIONS:
            return f"no GNOME Shell is known for {variant} (e2e/gnome/shell.py's VERSIONS)"
        if why := rules.missing():
            return f"not built: {why} missing"
        return shell.missing(shell.VERSIONS[variant])

    def __init__(self, variant, desk, work, log):
        super().__init__(variant, desk, work, log)
        self.oracle = rules.Oracle()
        try:
            self.shell = shell.Shell(os.path.join(work, "shell"), shell.VERSIONS[variant])
        except BaseException:
            self.oracle.close()
            raise
        self.counts = {}           # virtual monitors of the running shell, by size
        self.origin = (0, 0)       # the primary's place in Mutter
        self.monitors = []
        self.running = False
        self.row_layout = []
        self.bar_height = 0
        self.ticks_at_disable = self.before_cycles = self.objects_before_cycles = None
        self.cycles = 0
        self.prefs_open = False

    # Layouts ------------------------------------------------------------------------

    def prepare(self, layouts):
        """Starts the shell with enough virtual monitors of each size for all LAYOUTS."""
        need = {}
        for monitors in layouts:
            for size, count in size_counts(monitors).items():
                need[size] = max(need.get(size, 0), count)
        self.start_shell(need)

    def start_shell(self, counts):
        self.counts = dict(counts)
        sizes = [size for size, count in sorted(self.counts.items(), key=lambda c: -c[0][0] * c[0][1])
                 for _ in range(count)]
        self.log(f"gnome-shell starts with virtual monitors {' '.join(f'{w}x{h}' for w, h in sizes)}")
        self.shell.start(sizes)
        self.log(f"{self.shell.version_text}: {shell.UUID} installed from dist/{self.shell.version.zip_name} with "
                 f"gnome-extensions install --force, enabled with gnome-extensions enable: State: "
                 f"{self.shell.info_state}")
        self.monitors = []
        self.bar_height = self.shell.eval("Main.layoutManager.panelBox.height")

    def accepts(self, monitors):
        """Whether the running shell can show MONITORS (sizes it has, joined by edges, none over another)."""
        sizes_there = all(self.counts.get(size, 0) >= count for size, count in size_counts(monitors).items())
        return edge_connected(monitors) and not overlapping(monitors) and sizes_there

    def skip(self, monitors, steps):
        """Why a row cannot run on the shell ("" when it can). STEPS are the row's steps."""
        for layout in [monitors] + [table_layout(s[7:]) for s in steps if s.startswith("layout:")]:
            if not edge_connected(layout):
                return (f"Mutter refuses {layout_text(layout)}: monitors that touch only at a corner "
                        f"(\"Logical monitors not adjacent\"); the gnome rows with a third monitor joining them "
                        f"run it")
        primary = primary_of(monitors)
        at = (primary.width // 2, primary.height // 2)
        for step in steps:
            if step.startswith("start"):
                at = (primary.width // 2, primary.height // 2)
            if not step[:1].isdigit() and not step.startswith("-"):
                continue
            point = tuple(map(int, step.split(",")))
            if self.barred(monitors, at, point):
                return (f"the move from {at[0]},{at[1]} to {step} crosses the top bar's barrier (the primary's "
                        f"right edge, rows 0..{self.bar_height}), which holds the pointer on its line; the gnome "
                        f"top-bar rows test those rows, a mirrored gnome row the rest")
            at = point
        return ""

    def barred(self, monitors, start, end):
        """Whether a move from START to END meets the top bar's barrier: the primary's right
        edge along the bar's rows and the one below (0..bar height). The shell holds the pointer
        on its line (the first column right of the primary): moving right it lets it onto the
        line and no further; moves through it from the right were seen stopped too. From the
        line itself only a move straight left (or along it) goes on: Mutter stops a motion at a
        barrier when the motion goes in any direction the barrier blocks, and the bar's barrier
        lets only leftward motion through, so left and up or down at once is stopped on the
        line (its up or down part still applies). Only while the barrier still holds the pointer
        after a push right does such a move pass, and the next motion of 0,0 (a tick count)
        ends that hold. Seen alike on 43 and 51: from 2560,5 to 2241,1 stopped on 2560,1."""
        primary = primary_of(monitors)
        edge = primary.right
        (sx, sy), (ex, ey) = start, end
        if sx == edge:
            on_bar = primary.top <= sy <= primary.top + self.bar_height
            return on_bar and (ex > edge or (ex < edge and ey != sy))
        if sx == ex or not min(sx, ex) <= edge <= max(sx, ex) or (ex == edge and sx < edge):
            return False
        y = sy + (ey - sy) * (edge - sx) / (ex - sx)
        return primary.top - 1 <= y <= primary.top + self.bar_height + 1

    def place(self, monitors):
        if not self.accepts(monitors):
            if not edge_connected(monitors) or overlapping(monitors):
                raise Fault(f"Mutter refuses {layout_text(monitors)}: not all joined by edges, or overlapping")
            need = dict(self.counts)
            for size, count in size_counts(monitors).items():
                need[size] = max(need.get(size, 0), count)
            self.start_shell(need)
        left, top, _, _ = bounds(monitors)
        self.origin = (-left, -top)
        self.shell.apply([(m.left + self.origin[0], m.top + self.origin[1], m.width, m.height, m.primary)
                          for m in monitors])
        self.monitors = list(monitors)

    def set_layout(self, monitors):
        if self.running:
            raise Fault("a layout is set for a scenario while the extension runs")
        self.row_layout = list(monitors)
        if self.monitors != list(monitors):
            self.place(monitors)
        primary = primary_of(monitors)
        self.shell.warp(*self.to_shell((primary.width // 2, primary.height // 2)))

    def change_layout(self, monitors):
        # The extension reads the monitors on the layout manager's monitors-changed, which the
        # shell emits before the new layout shows in Main.layoutManager.monitors (place waits
        # for that); the driver then waits for its ticks.
        self.place(monitors)

    def to_shell(self, point):
        return point[0] + self.origin[0], point[1] + self.origin[1]

    def from_shell(self, point):
        return point[0] - self.origin[0], point[1] - self.origin[1]

    # The extension ------------------------------------------------------------------

    def settings(self, words):
        """The extension's keys set as the switch WORDS would set the program (lag: 0 is none).
        Each change is awaited: one the shell learnt of only after the enable would configure the
        extension again, and so restart its lag's clock in the middle of a row."""
        for key, value in self.oracle.settings(words).items():
            if self.shell.gsettings("get", shell.SCHEMA, key) != value:
                self.set_key(key, value)

    def set_key(self, key, value, setting=None):
        """Sets one of the extension's keys, with gsettings or by calling SETTING (the settings
        page's widget); returns once the shell was told of the change (dconf's signal reaches
        every settings object of the schema in the same turn, the extension's too; the helper
        extension's tells when it came)."""
        self.shell.eval(f"{shell.HELPER_JS}.watchSettings('{shell.UUID}', '{shell.SCHEMA}') && "
                        f"delete {shell.HELPER_JS}.changed['{key}']")
        if setting:
            setting()
        else:
            self.shell.gsettings("set", shell.SCHEMA, key, value)
        self.shell.await_true(f"{shell.HELPER_JS}.changed['{key}']", f"the shell to see {key}={value}",
                              want=lambda seen: str(seen).lower() == value.lower())

    def state(self):
        return self.shell.eval(f"{shell.TREVASSO_JS}?.state ?? -1")

    @staticmethod
    def shown(key, widget):
        """What the page's WIDGET of KEY shows, written as gsettings writes the key."""
        return str(widget["checked"]).lower() if key == "corners" else str(round(widget["value"]))

    def open_page(self):
        """Opens the settings page; it must show what GSettings holds."""
        widgets = self.shell.open_prefs(PAGE_WIDGETS.values())
        self.prefs_open = True
        for key, name in PAGE_WIDGETS.items():
            stored = self.shell.gsettings("get", shell.SCHEMA, key)
            if self.shown(key, widgets[name]) != stored:
                raise Fault(f"the settings page shows {key} {self.shown(key, widgets[name])}, GSettings holds "
                            f"{stored}", [f"the page's '{name}': {widgets[name]}"])
        return " ".join(f"{key}={self.shown(key, widgets[name])}" for key, name in PAGE_WIDGETS.items())

    def set_on_page(self, key, value):
        """Sets KEY through its widget on the open page: the switch's action (it must change it),
        the spin button's value; returns what GSettings then holds, once the shell was told, and
        the widget must show it."""
        if not self.prefs_open:
            raise Fault("the settings page is not open (step prefs)")
        name = PAGE_WIDGETS[key]
        if key == "corners":
            if self.shown(key, self.shell.widget(name)) == value:
                raise Fault(f"the switch '{name}' shows {value} already")
            self.set_key(key, value, lambda: self.shell.act(name, "toggle"))
        else:
            self.set_key(key, value, lambda: self.shell.set_value(name, value))
        stored = self.shell.gsettings("get", shell.SCHEMA, key)
        widget = self.shell.widget(name)
        if stored != value or self.shown(key, widget) != value:
            raise Fault(f"after the page's '{name}' was set to {value}, GSettings holds {stored} and the page shows "
                        f"{self.shown(key, widget)}")
        return stored

    def enable(self):
        self.shell.eval(f"Main.extensionManager.enableExtension('{shell.UUID}')")
        self.shell.await_true(f"{shell.TREVASSO_JS}?.state", "the extension enabled",
                              want=lambda state: state == shell.STATE_RUNNING)
        self.running = True

    def disable(self):
        self.shell.eval(f"Main.extensionManager.disableExtension('{shell.UUID}')")
        self.shell.await_true(f"{shell.TREVASSO_JS}?.state", "the extension disabled",
                              want=lambda state: state != shell.STATE_RUNNING)
        # The settings object the extension let go of is finalized now, while no change of ours
        # is on its way: GNOME 51 (GLib 2.90) once hung for good when the garbage collector
        # finalized one as dconf's thread delivered a change (the main thread in
        # g_object_remove_toggle_ref, the dconf worker in g_weak_ref_get, both spinning).
        self.shell.eval("imports.system.gc()")
        self.running = False

    def start(self, word, words):
        if word != "start":
            raise Fault(f"the GNOME host has no step '{word}'")
        primary = primary_of(self.monitors)
        self.shell.warp(*self.to_shell((primary.width // 2, primary.height // 2)))
        self.settings(words)
        self.enable()
        return True

    def move(self, point):
        x, y, _ = self.shell.pointer()
        tx, ty = self.to_shell(point)
        self.shell.move_by(tx - x, ty - y)

    def ticks(self):
        self.shell.move_by(0, 0)
        return self.shell.eval(f"{shell.TREVASSO_JS}.stateObj.ticks")

    def ticks_at_rest(self):
        """The extension's ticks, giving it nothing to tick on."""
        return self.shell.eval(f"{shell.TREVASSO_JS}.stateObj.ticks")

    def cursor(self):
        x, y, _ = self.shell.pointer()
        return self.from_shell((x, y))

    def resident_kb(self):
        """The shell's resident memory after a garbage collection of its JavaScript."""
        self.shell.eval("imports.system.gc()")
        with open(f"/proc/{self.shell.pid()}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise Fault("no VmRSS for gnome-shell")

    def heap_objects(self):
        """How many of the extension's objects (HEAP_FUNCTIONS, HEAP_CLASSES) the shell's heap holds."""
        return self.shell.eval(f"{shell.HELPER_JS}.countInHeap({list(HEAP_FUNCTIONS)}, {list(HEAP_CLASSES)})")

    def command(self, word, arg):
        if word == "set":
            key, _, value = arg.partition("=")
            self.set_key(key, value)
            return value
        if word == "disable":
            self.disable()
            self.ticks_at_disable = self.shell.eval(f"{shell.TREVASSO_JS}.stateObj.ticks")
            return ""
        if word == "ticks-unchanged":
            ticks = self.ticks()
            if ticks != self.ticks_at_disable:
                raise Fault(f"the extension ticked {ticks - self.ticks_at_disable} times since it was disabled")
            return str(ticks)
        if word == "cycle":
            # Disable and enable ARG times; the extension's objects in the heap and the memory are
            # read before and after (objects-flat, memory-flat), the memory last: the heap's dump
            # takes memory, so both readings of it come after one.
            self.cycles = int(arg)
            self.objects_before_cycles = self.heap_objects()
            self.before_cycles = self.resident_kb()
            for _ in range(self.cycles):
                self.disable()
                self.enable()
            return ""
        if word == "objects-flat":
            after = self.heap_objects()
            kinds = {**HEAP_FUNCTIONS, **HEAP_CLASSES}
            counts = ", ".join(f"{kinds[name]} {self.objects_before_cycles[name]} -> {after[name]}" for name in kinds)
            # A leak keeps what every enable made: one of each an enable. The shell's compiled call
            # sites keep what the first calls through them passed (their inline caches), a few at
            # most (seen: one set of rules and desktop operations), however many enables follow.
            most = self.cycles // 2
            if any(after[name] - self.objects_before_cycles[name] > most for name in kinds):
                raise Fault(f"the shell's heap holds more than {most} more of the extension's objects after "
                            f"{self.cycles} disables and enables, after a garbage collection: {counts}")
            self.log(f"  the extension's objects in the shell's heap: {counts}")
            return ""
        if word == "memory-flat":
            after = self.resident_kb()
            if after - self.before_cycles > int(arg):
                raise Fault(f"the shell's resident memory grew from {self.before_cycles} kB to {after} kB, "
                            f"more than {arg} kB")
            self.log(f"  gnome-shell resident memory {self.before_cycles} kB before, {after} kB after")
            return str(after - self.before_cycles)
        if word in ("press", "release"):
            self.shell.button(word == "press", BUTTON_CODES[int(arg)])
            self.shell.move_by(0, 0)   # the button is processed in order with motions
            return ""
        if word == "buttons":
            _, _, mask = self.shell.pointer()
            down = " ".join(str(n) for n in range(1, 6) if mask & (BUTTON1_MASK << (n - 1))) or "none"
            if down != arg:
                raise Fault(f"the shell has buttons '{down}' down (modifier mask {mask}), want '{arg}'")
            return down
        if word == "prefs":
            return self.open_page()
        if word == "page":
            key, _, value = arg.partition("=")
            return self.set_on_page(key, value)
        if word == "running":
            if self.state() != shell.STATE_RUNNING:
                raise Fault(f"the extension's state is {self.state()}, not enabled")
            return ""
        raise Fault(f"the GNOME host has no step '{word}'")

    def program_pid(self):
        return self.shell.pid()

    def report(self):
        lines = []
        try:
            x, y, mask = self.shell.pointer()
            lines.append(f"cursor {self.cursor()}, in the shell's coordinates {x},{y} (buttons {mask})")
            lines.append(f"monitors the shell has (its coordinates; x, y, width, height, primary): "
                         f"{self.shell.monitors()}")
            lines.append(f"the extension's state {self.state()}, ticks "
                         f"{self.shell.eval(f'{shell.TREVASSO_JS}?.stateObj?.ticks')}")
        except Fault as e:
            lines.append(f"the shell: ({e})")
        lines.append(f"monitors set: {layout_text(self.monitors)}, origin in the shell {self.origin}")
        return lines

    def stop(self):
        if self.prefs_open:
            self.prefs_open = False
            self.shell.close_prefs()
        if self.running:
            self.disable()
        # A row that changed the layout leaves the next row with the same layout its own.
        if self.monitors != self.row_layout:
            self.place(self.row_layout)

    def close(self):
        self.shell.close()
        self.oracle.close()


HOST = GnomeHost
