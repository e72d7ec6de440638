// The extension's host: the shell's side of trevasso.wasm, the cursor rules compiled from
// logic/. It answers the module's desktop imports with the shell's calls, ticks the module
// when the pointer moves, and holds the settings; the rules and the lag arithmetic stay in
// the module. GNOME 43 and 44 load this file as a legacy GJS import, as it stands; for 45
// and later the build appends an `export` line and it loads as an ES module. So it imports
// nothing itself: everything it uses from the shell comes in through `shell`.

/* exported createHost */

// tick()'s answers: TickResult in logic/cursor.h.
var TickResult = {Nothing: 0, Remembered: 1, Jumped: 2, HeldBack: 3};

// The state object the shell keeps for the extension: enable(), disable() and `ticks`, how
// many ticks ran since it was made (kept across disable and enable; tests sync on it).
//
// shell: {GLib, Meta, Clutter, global, layoutManager (Main.layoutManager),
//         modulePath (trevasso.wasm), getSettings() (the extension's Gio.Settings),
//         logError(error, message)}
function createHost(shell) {
    const {GLib, Meta, Clutter, global, layoutManager} = shell;
    const host = {ticks: 0, enable, disable};
    // What one enable holds; null while disabled or after a fault.
    let session = null;

    function enable() {
        disable();
        guarded('enable', () => {
            session = {exports: null, settings: null, signals: [], timeoutId: 0, ticking: false};
            start(session);
        });
    }

    function disable() {
        const ending = session;
        session = null;
        if (ending)
            guarded('disable', () => release(ending));
    }

    // A fault in the glue or the module is logged once and never reaches the shell; the
    // extension then lets go of everything and stays still until it is enabled again.
    function guarded(what, action, fallback) {
        try {
            return action();
        } catch (error) {
            const faulted = session;
            session = null;
            shell.logError(error, `Trevasso: ${what} failed; it does nothing more until it is enabled again`);
            if (faulted) {
                try {
                    release(faulted);
                } catch (releaseError) {
                    // Logged once already; what could be let go of is gone.
                }
            }
            return fallback;
        }
    }

    function start(s) {
        const [, bytes] = GLib.file_get_contents(shell.modulePath);
        // The module never grows its memory (it allocates nothing), so one view serves its life.
        let words = null;
        // 43 offers the seat and the cursor tracker only through Clutter and Meta; later
        // versions moved them to the stage's context and the backend and then dropped the
        // old calls, so the newer way goes first where the shell has it.
        const seat = global.stage.get_context
            ? global.stage.get_context().get_backend().get_default_seat()
            : Clutter.get_default_backend().get_default_seat();
        const tracker = global.backend.get_cursor_tracker
            ? global.backend.get_cursor_tracker()
            : Meta.CursorTracker.get_for_display(global.display);
        const desktop = {
            readPointer(address) {
                const [x, y] = global.get_pointer();
                words[address >> 2] = x;
                words[(address >> 2) + 1] = y;
                return 1;
            },
            warpPointer(x, y) {
                // The top bar's barrier (the primary's right edge along the bar's rows) lets a
                // warp to the left through only when it goes straight: one that also moves up or
                // down is stopped on the barrier's line (measured in Mutter 43). Such a jump, a
                // corner's sideways one, goes along the row first, onto the primary, then along
                // the column, and lands where it lands everywhere else.
                const bar = layoutManager._rightPanelBarrier;
                if (bar) {
                    const [fromX, fromY] = global.get_pointer();
                    if (y !== fromY && x < bar.x1 && fromX >= bar.x1 && fromY >= bar.y1 && fromY <= bar.y2)
                        seat.warp_pointer(x, fromY);
                }
                seat.warp_pointer(x, y);
            },
            readLocalTime(address) {
                const now = GLib.DateTime.new_now_local();
                const fields = [now.get_year(), now.get_month(), now.get_day_of_month(), now.get_hour(),
                    now.get_minute(), now.get_second(), Math.floor(now.get_microsecond() / 1000)];
                words.set(fields, address >> 2);
            },
        };
        // A fresh instance: the clean start state of the rules (LastPos 0,0, no jump yet).
        const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {desktop});
        words = new Int32Array(instance.exports.memory.buffer);
        s.exports = instance.exports;

        s.settings = shell.getSettings();
        configure(s);
        readDesktop(s);

        connect(s, tracker, 'position-invalidated', () => guarded('a tick', () => onPointerMoved(s)));
        connect(s, layoutManager, 'monitors-changed', () => guarded('reading the monitors', () => readDesktop(s)));
        connect(s, s.settings, 'changed', () => guarded('reading the settings', () => configure(s)));
    }

    // A handler of a session that is over (one a failed release left behind) does nothing.
    function connect(s, object, signal, handler) {
        s.signals.push([object, object.connect(signal, () => {
            if (session === s)
                handler();
        })]);
    }

    function release(s) {
        if (s.timeoutId) {
            GLib.Source.remove(s.timeoutId);
            s.timeoutId = 0;
        }
        for (const [object, id] of s.signals.splice(0))
            object.disconnect(id);
        s.settings = null;
        s.exports = null;
    }

    function configure(s) {
        s.exports.configure(s.settings.get_boolean('corners') ? 1 : 0, s.settings.get_int('lag'));
    }

    // The monitors as the shell keeps the pointer on them.
    function readDesktop(s) {
        const display = global.display;
        s.exports.clearMonitors();
        for (let i = 0; i < display.get_n_monitors(); i++) {
            const rect = display.get_monitor_geometry(i);
            s.exports.addMonitor(rect.x, rect.y, rect.width, rect.height);
        }
        // The top bar's pointer barrier (the primary's right edge along the bar's rows, which
        // stops motion and warps to the right) holds the pointer on its line, the neighbour's
        // first column; a jump to the right moves one pixel, landing on that line at most,
        // which the shell allows. So those rows are carried like any edge, to where the
        // shell's own motion goes, and the barrier holds the pointer there as ever. Leaving
        // the line to the left aslant needs two warps (warpPointer).
    }

    // One tick per pointer move; while the lag holds a jump back, a 1 ms timeout ticks on
    // for as long as the answer stays HeldBack; at rest there is no timer.
    function onPointerMoved(s) {
        // A tick never runs inside another: 43 reports the module's own warp later, from its
        // input thread, but a shell that reported it inside warp_pointer would land here.
        if (s.ticking)
            return;
        const heldBack = tick(s) === TickResult.HeldBack;
        if (heldBack && !s.timeoutId) {
            s.timeoutId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 1, () => onTimeout(s));
        } else if (!heldBack && s.timeoutId) {
            GLib.Source.remove(s.timeoutId);
            s.timeoutId = 0;
        }
    }

    function onTimeout(s) {
        const id = s.timeoutId;
        s.timeoutId = 0;
        const heldBack = guarded('a tick', () => tick(s) === TickResult.HeldBack, false);
        if (!heldBack || session !== s)
            return GLib.SOURCE_REMOVE;
        s.timeoutId = id;
        return GLib.SOURCE_CONTINUE;
    }

    function tick(s) {
        host.ticks++;
        s.ticking = true;
        try {
            return s.exports.tick();
        } finally {
            s.ticking = false;
        }
    }

    return host;
}
