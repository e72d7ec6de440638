// The extension's host: the rules of js/rules.js over the shell. It gives the rules the
// desktop operations in the shell's calls, ticks them when the pointer moves, and holds the
// settings and the monitors. GNOME 43 and 44 load this file as a legacy GJS import, as it
// stands; for 45 and later the build appends an `export` line and it loads as an ES module.
// So it imports nothing itself: everything it uses comes in through `shell`.

/* exported startHost */

// The largest coordinate of the 32-bit plane the rules work in (ScreenPoint's int32 in
// logic/desktop.h): a monitor's exclusive right and bottom edges go no further.
const HighestCoordinate = 2147483647;

// Starts the extension in the shell, as the shell's enable() does: a fresh set of the rules,
// the settings, the monitors, and the handlers that tick the rules and follow changes. Returns
// the session; its stop() undoes all of it (disable()). When it cannot start, it lets go of
// what it got and throws, so the shell shows the extension's ERROR state with the message. A
// fault later, in a tick or a handler, is logged once; the session then stops itself and the
// extension stays still until it is enabled again.
//
// shell: {GLib, Meta, Clutter, global, layoutManager (Main.layoutManager),
//         createRules (js/rules.js), getSettings() (the extension's Gio.Settings),
//         logError(error, message)}
// counter: the shell's state object; its `ticks` counts every tick (the end-to-end tests sync on it).
function startHost(shell, counter) {
    const {GLib, Meta, Clutter, global, layoutManager} = shell;
    const rules = shell.createRules();
    const {HeldBack} = rules.TickResult;
    // What the session holds, let go of by stop().
    const signals = [];
    let settings = null, timeoutId = 0, live = true, ticking = false;
    // The monitors as the shell keeps the pointer on them: rectangles, read at start and on
    // every change; each rectangle is its monitor's handle for the rules.
    let monitors = [];
    let seat = null;
    // Where a jump in two warps passes (moveCursor), until the pointer is read anywhere else.
    let waypoint = null;

    // The desktop operations of the rules (DesktopServices in logic/desktop.h).
    const desktop = {
        cursorPosition(position) {
            const pointer = global.get_pointer();
            // The shell lands the two warps one at a time on its input thread and reports each:
            // a tick may read the pointer between them (seen on 51 on a loaded machine). Read
            // as a move, the waypoint is the primary's corner, which jumps the pointer back.
            if (waypoint) {
                if (pointer[0] === waypoint[0] && pointer[1] === waypoint[1])
                    return false;
                waypoint = null;
            }
            position.x = pointer[0];
            position.y = pointer[1];
            return true;
        },
        moveCursor(target) {
            const {x, y} = target;
            // The top bar's barrier (the primary's right edge along the bar's rows) lets a
            // warp to the left through only when it goes straight: one that also moves up or
            // down is stopped on the barrier's line (measured in Mutter 43). Such a jump, a
            // corner's sideways one, goes along the row first, onto the primary, then along
            // the column, and lands where it lands everywhere else.
            const bar = layoutManager._rightPanelBarrier;
            if (bar) {
                const [fromX, fromY] = global.get_pointer();
                if (y !== fromY && x < bar.x1 && fromX >= bar.x1 && fromY >= bar.y1 && fromY <= bar.y2) {
                    seat.warp_pointer(x, fromY);
                    waypoint = [x, fromY];
                }
            }
            seat.warp_pointer(x, y);
        },
        monitorAt(point) {
            return rules.MonitorAtPoint(monitors, point);
        },
        monitorRect(monitor, rect) {
            return rules.RectOfMonitor(monitors, monitor, rect);
        },
        localTime() {
            const now = GLib.DateTime.new_now_local();
            return rules.ToDateTimeDays(now.get_year(), now.get_month(), now.get_day_of_month(), now.get_hour(),
                now.get_minute(), now.get_second(), Math.floor(now.get_microsecond() / 1000));
        },
    };

    function stop() {
        live = false;
        if (timeoutId) {
            GLib.Source.remove(timeoutId);
            timeoutId = 0;
        }
        for (const [object, id] of signals.splice(0))
            object.disconnect(id);
        settings = null;
        seat = null;
        monitors = [];
        waypoint = null;
    }

    // A fault in a handler is logged once and never reaches the shell; the session then lets
    // go of everything and stays still until the extension is enabled again.
    function fault(what, error) {
        shell.logError(error, `Trevasso: ${what} failed; it does nothing more until it is enabled again`);
        try {
            stop();
        } catch (unusedError) {
            // Logged once already; what could be let go of is gone.
        }
    }

    // A handler that a stop left connected (one whose release failed) does nothing.
    function connect(object, signal, what, handler) {
        signals.push([object, object.connect(signal, () => {
            if (!live)
                return;
            try {
                handler();
            } catch (error) {
                fault(what, error);
            }
        })]);
    }

    // ApplySettings restarts the lag's clock, which only a change may do: the shell can deliver
    // the notification of a write made before enable() after it, when the values it carries were
    // read already (seen: the lag held no jump back after the first one).
    let appliedCorners = null, appliedLag = null;
    function configure() {
        const corners = settings.get_boolean('corners'), lag = settings.get_int('lag');
        if (corners === appliedCorners && lag === appliedLag)
            return;
        appliedCorners = corners;
        appliedLag = lag;
        rules.ApplySettings(corners, lag);
    }

    function readDesktop() {
        const display = global.display;
        const read = [];
        for (let i = 0; i < display.get_n_monitors(); i++) {
            const {x, y, width, height} = display.get_monitor_geometry(i);
            // One without area, or leaving the 32-bit plane the rules work in, is left out.
            if (width > 0 && height > 0 && x + width <= HighestCoordinate && y + height <= HighestCoordinate)
                read.push({left: x, top: y, right: x + width, bottom: y + height});
        }
        monitors = read;
        // The top bar's pointer barrier (the primary's right edge along the bar's rows, which
        // stops motion and warps to the right) holds the pointer on its line, the neighbour's
        // first column; a jump to the right moves one pixel, landing on that line at most,
        // which the shell allows. So those rows are carried like any edge, to where the
        // shell's own motion goes, and the barrier holds the pointer there as ever. Leaving
        // the line to the left aslant needs two warps (moveCursor).
    }

    // One tick per pointer move; while the lag holds a jump back, a 1 ms timeout ticks on
    // for as long as the answer stays HeldBack; at rest there is no timer.
    function onPointerMoved() {
        // A tick never runs inside another: 43 reports the extension's own warp later, from
        // its input thread, but a shell that reported it inside warp_pointer would land here.
        if (ticking)
            return;
        const heldBack = tick() === HeldBack;
        if (heldBack && !timeoutId) {
            timeoutId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 1, onTimeout);
        } else if (!heldBack && timeoutId) {
            GLib.Source.remove(timeoutId);
            timeoutId = 0;
        }
    }

    function onTimeout() {
        // Not ours to remove while it runs: a fault in the tick stops the session.
        const id = timeoutId;
        timeoutId = 0;
        let heldBack = false;
        try {
            heldBack = live && tick() === HeldBack;
        } catch (error) {
            fault('a tick', error);
        }
        if (!heldBack || !live)
            return GLib.SOURCE_REMOVE;
        timeoutId = id;
        return GLib.SOURCE_CONTINUE;
    }

    function tick() {
        counter.ticks++;
        ticking = true;
        try {
            return rules.CheckCursor(desktop);
        } finally {
            ticking = false;
        }
    }

    try {
        // 43 offers the seat and the cursor tracker only through Clutter and Meta; later
        // versions moved them to the stage's context and the backend and then dropped the
        // old calls, so the newer way goes first where the shell has it.
        seat = global.stage.get_context
            ? global.stage.get_context().get_backend().get_default_seat()
            : Clutter.get_default_backend().get_default_seat();
        const tracker = global.backend.get_cursor_tracker
            ? global.backend.get_cursor_tracker()
            : Meta.CursorTracker.get_for_display(global.display);
        settings = shell.getSettings();
        configure();
        readDesktop();
        connect(tracker, 'position-invalidated', 'a tick', onPointerMoved);
        connect(layoutManager, 'monitors-changed', 'reading the monitors', readDesktop);
        connect(settings, 'changed', 'reading the settings', configure);
    } catch (error) {
        try {
            stop();
        } catch (unusedError) {
            // What could be let go of is gone; the first fault is the one to tell.
        }
        throw error;
    }
    return {stop};
}
