/* Trevasso's end-to-end test helper, never shipped: the part both entries share. GNOME 43 and 44
 * load this file as a legacy GJS import, as it stands; for 45 and later the harness appends an
 * `export` line when it puts the helper in place (e2e/gnome/shell.py), and it loads as an ES
 * module. So it imports nothing itself: what it uses comes in through `shell`.
 *
 * Turns on the shell's unsafe mode, so that org.gnome.Shell.Eval answers the harness, and counts
 * the cursor tracker's position-invalidated signals: `motions` grows once per pointer motion the
 * shell has processed (also a push against an edge that moves nothing) and once per warp. The
 * warps are counted too (`warps`: the seat's warp_pointer, Trevasso's and the harness's, passes
 * through here), so the harness knows when every motion it sent and every warp made since has
 * been processed: when motions reaches the motions sent plus warps.
 *
 * The harness waits on the shell, not the clock: after each thing a wait can be about (a pointer
 * report, a layout, an extension's state, a watched setting, a window made, titled, shown,
 * focused or closed, the overview hidden, the end of the start-up) this helper emits the D-Bus
 * signal org.trevasso.E2eHelper.Changed on the session bus, and the harness's hands (hands.js)
 * ask their question again only when one has come.
 *
 * For the benchmarks it can also time Trevasso's own handler: handlers of one signal run in the
 * order they were connected, so the counting one (connected before Trevasso's enable) and one
 * connected after it (timeAfter) bracket Trevasso's handler with two GLib.get_monotonic_time()
 * readings; in place of Trevasso, a bare handler that only reads the pointer (readPointer) shows
 * what any such handler costs; and it can trace when the pointer was where (trace), for the
 * reaction time.
 */
/* exported createHelper */

class Helper {
    // shell: {Clutter, Gio, GLib, Meta, Main, System}
    constructor(shell) {
        this._shell = shell;
        this.motions = 0;
        this.samples = [];
        this.warps = 0;
        this.traced = null;
        this._afterId = 0;
        this._readerId = 0;
        this._tracker = null;
        this._seat = null;
        this._ids = [];
        this._others = [];
        this._before = 0;
        this.changed = {};
        this._settings = null;
        this._settingsId = 0;
    }

    // Records each value a settings key changes to, as the shell is told of it.
    watchSettings(uuid, schemaId) {
        if (this._settings)
            return true;
        const {Gio, Main} = this._shell;
        const dir = Main.extensionManager.lookup(uuid).dir.get_child('schemas').get_path();
        const source = Gio.SettingsSchemaSource.new_from_directory(dir,
            Gio.SettingsSchemaSource.get_default(), false);
        this._settings = new Gio.Settings({settings_schema: source.lookup(schemaId, true)});
        this._settingsId = this._settings.connect('changed', (settings, key) => {
            this.changed[key] = settings.get_value(key).deepUnpack();
            this._tell();
        });
        // Some backends tell only of keys read before.
        for (const key of this._settings.settings_schema.list_keys())
            this._settings.get_value(key);
        return true;
    }

    // Tells the harness that something it may be waiting for has happened.
    _tell() {
        this._shell.Gio.DBus.session.emit_signal(null, '/org/trevasso/E2eHelper', 'org.trevasso.E2eHelper',
            'Changed', null);
    }

    enable() {
        const {Clutter, GLib, Meta, Main} = this._shell;
        global.context.unsafe_mode = true;
        // As in host/gnome/js/host.js: 43 offers the seat and the cursor tracker only through
        // Clutter and Meta; later shells moved them to the stage's context (47) and the backend
        // (48) and then dropped the old calls (Meta's in 48, Clutter's in 50).
        this._tracker = global.backend.get_cursor_tracker
            ? global.backend.get_cursor_tracker()
            : Meta.CursorTracker.get_for_display(global.display);
        // Everyone gets this one JavaScript object for the seat while it is held here.
        this._seat = global.stage.get_context
            ? global.stage.get_context().get_backend().get_default_seat()
            : Clutter.get_default_backend().get_default_seat();
        const warp = this._seat.warp_pointer;
        this._seat.warp_pointer = (x, y) => {
            this.warps++;
            warp.call(this._seat, x, y);
        };
        this._ids.push(this._tracker.connect('position-invalidated', () => {
            this.motions++;
            if (this.traced) {
                const [x, y] = global.get_pointer();
                this.traced.push([GLib.get_monotonic_time(), x, y]);
            }
            this._tell();
            // Last, so that the bracket holds Trevasso's handler and nothing of this one.
            this._before = GLib.get_monotonic_time();
        }));
        this._others = [
            [Main.layoutManager, Main.layoutManager.connect('monitors-changed', () => this._tell())],
            // The start-up is over once this signal's handlers have run (_startingUp is false then).
            [Main.layoutManager, Main.layoutManager.connect('startup-complete', () => {
                GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                    this._tell();
                    return GLib.SOURCE_REMOVE;
                });
            })],
            [Main.extensionManager, Main.extensionManager.connect('extension-state-changed', () => this._tell())],
            // A window made, titled, shown, focused or closed (the extension's settings page), the
            // overview left; a window's own handlers end with it.
            [global.display, global.display.connect('window-created', (display, window) => {
                for (const signal of ['notify::title', 'shown', 'unmanaged'])
                    window.connect(signal, () => this._tell());
                this._tell();
            })],
            [global.display, global.display.connect('notify::focus-window', () => this._tell())],
            [Main.overview, Main.overview.connect('hidden', () => this._tell())],
        ];
        this._tell();
    }

    warp(x, y) {
        this._seat.warp_pointer(x, y);
    }

    // Connects the closing bracket: call after Trevasso is enabled (its handler then runs between).
    timeAfter() {
        this.samples = [];
        this._afterId = this._tracker.connect('position-invalidated', () => {
            this.samples.push(this._shell.GLib.get_monotonic_time() - this._before);
        });
        return true;
    }

    // Connects a handler that only reads the pointer, as the least a handler of Trevasso's kind
    // does: call before timeAfter, with Trevasso disabled.
    readPointer() {
        this._readerId = this._tracker.connect('position-invalidated', () => global.get_pointer());
        return true;
    }

    stopTiming() {
        for (const id of [this._afterId, this._readerId].filter(Boolean))
            this._tracker.disconnect(id);
        this._afterId = this._readerId = 0;
        return true;
    }

    // Records [time in us, x, y] at each position-invalidated (before Trevasso's handler), or stops.
    trace(on) {
        this.traced = on ? [] : null;
        return true;
    }

    // The samples so far (microseconds), emptied.
    takeSamples() {
        const taken = this.samples;
        this.samples = [];
        return taken;
    }

    // Counts what the shell's JavaScript still holds, after a garbage collection, from a dump of
    // its heap (System.dumpHeap): function objects by name (FUNCTIONS; a closure is made anew at
    // every call of the function that holds it, so each live call leaves one) and objects of a
    // GObject class by its constructor's name (CLASSES, e.g. Gio_Settings). Returns {NAME: count}.
    // It needs no hook in the extension it looks at, and holds none of what it counts: weak
    // references could not do it on 43, whose GJS keeps every WeakRef's target alive for good.
    countInHeap(functions, classes) {
        const {GLib, System} = this._shell;
        System.gc();
        const [fd, path] = GLib.file_open_tmp('trevasso-heap-XXXXXX');
        GLib.close(fd);
        let text;
        try {
            System.dumpHeap(path);
            text = new TextDecoder().decode(GLib.file_get_contents(path)[1]);
        } finally {
            GLib.unlink(path);
        }
        // A thing's line ("0xADDRESS COLOUR KIND ..."), then its edges ("> 0xADDRESS COLOUR NAME").
        // An object's class is the constructor of its prototype: object -shape-> shape -base->
        // base shape -baseshape_proto-> prototype -constructor-> function.
        const counts = Object.fromEntries([...functions, ...classes].map(name => [name, 0]));
        const functionNames = new Map();
        const edges = new Map(['shape', 'base', 'baseshape_proto', 'constructor'].map(name => [name, new Map()]));
        const gobjects = [];
        let address = null, isGObject = false;
        let heap = false;
        for (const line of text.split('\n')) {
            if (line.startsWith('==========')) {
                heap = true;   // the roots and weak maps come before it
                continue;
            }
            if (!heap || line.startsWith('#'))
                continue;
            const [first, where, , ...rest] = line.split(' ');
            if (first !== '>') {
                address = first;
                const kind = line.slice(line.indexOf(' ', line.indexOf(' ') + 1) + 1);
                isGObject = kind.startsWith('GObject_Object');
                if (isGObject)
                    gobjects.push(address);
                if (kind.startsWith('Function ')) {
                    const name = kind.slice('Function '.length);
                    functionNames.set(address, name);
                    if (functions.includes(name))
                        counts[name]++;
                }
                continue;
            }
            const edge = rest.join(' ');
            if (edges.has(edge) && (edge !== 'shape' || isGObject))
                edges.get(edge).set(address, where);
        }
        for (const object of gobjects) {
            const [shape, base, prototype, constructor] = [...edges.values()];
            const name = functionNames.get(constructor.get(prototype.get(base.get(shape.get(object)))));
            if (classes.includes(name))
                counts[name]++;
        }
        return counts;
    }

    disable() {
        this.stopTiming();
        for (const id of this._ids)
            this._tracker.disconnect(id);
        this._ids = [];
        for (const [object, id] of this._others)
            object.disconnect(id);
        this._others = [];
        this._tracker = null;
        delete this._seat.warp_pointer;
        if (this._settings)
            this._settings.disconnect(this._settingsId);
        this._settings = null;
        this._seat = null;
        global.context.unsafe_mode = false;
    }
}

// The helper as both entries keep it: their state object's `helper` (the harness reaches it
// through Main.extensionManager.lookup(UUID).stateObj.helper on every version).
function createHelper(shell) {
    return new Helper(shell);
}
