/* Trevasso's end-to-end test helper (GNOME 43/44), never shipped.
 *
 * Turns on the shell's unsafe mode, so that org.gnome.Shell.Eval answers the harness, and counts
 * the cursor tracker's position-invalidated signals: `motions` grows once per pointer motion the
 * shell has processed (also a push against an edge that moves nothing) and once per warp. The
 * warps are counted too (`warps`: the seat's warp_pointer, Trevasso's and the harness's, passes
 * through here), so the harness knows when every motion it sent and every warp made since has
 * been processed: when motions reaches the motions sent plus warps.
 *
 * The harness waits on the shell, not the clock: after each thing a wait can be about (a pointer
 * report, a layout, an extension's state, a watched setting, the end of the start-up) this
 * helper emits the D-Bus signal org.trevasso.E2eHelper.Changed on the session bus, and the
 * harness's hands (hands.js) ask their question again only when one has come.
 *
 * For the benchmarks it can also time Trevasso's own handler: handlers of one signal run in the
 * order they were connected, so the counting one (connected before Trevasso's enable) and one
 * connected after it (timeAfter) bracket Trevasso's handler with two GLib.get_monotonic_time()
 * readings; and it can trace when the pointer was where (trace), for the reaction time.
 */
/* exported init */
const {Clutter, Gio, GLib, Meta} = imports.gi;

class Helper {
    constructor() {
        this.motions = 0;
        this.samples = [];
        this.warps = 0;
        this.traced = null;
        this._afterId = 0;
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
        const dir = imports.ui.main.extensionManager.lookup(uuid).dir.get_child('schemas').get_path();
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
        Gio.DBus.session.emit_signal(null, '/org/trevasso/E2eHelper', 'org.trevasso.E2eHelper', 'Changed', null);
    }

    enable() {
        global.context.unsafe_mode = true;
        const main = imports.ui.main;
        this._tracker = Meta.CursorTracker.get_for_display(global.display);
        // Everyone gets this one JavaScript object for the seat while it is held here.
        this._seat = Clutter.get_default_backend().get_default_seat();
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
            [main.layoutManager, main.layoutManager.connect('monitors-changed', () => this._tell())],
            // The start-up is over once this signal's handlers have run (_startingUp is false then).
            [main.layoutManager, main.layoutManager.connect('startup-complete', () => {
                GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                    this._tell();
                    return GLib.SOURCE_REMOVE;
                });
            })],
            [main.extensionManager, main.extensionManager.connect('extension-state-changed', () => this._tell())],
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
            this.samples.push(GLib.get_monotonic_time() - this._before);
        });
        return true;
    }

    stopTiming() {
        if (this._afterId)
            this._tracker.disconnect(this._afterId);
        this._afterId = 0;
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

function init() {
    return new Helper();
}
