// The host of Trevasso's KWin script: the rules (createRules, above in the built main.js) on
// KWin's scripting calls. KWin tells the script of every pointer move
// (workspace.cursorPosChanged) and the script runs one tick of the rules for it; nothing runs
// while the pointer rests, except a 1 ms timer while the last tick answered HeldBack. A script
// cannot move the pointer, so a jump asks trevasso-kwin-helper over D-Bus (Place), which puts
// the pointer there through KWin's libei socket.
//
// At start the script asks the helper whether it can place the pointer (Status; D-Bus starts
// it if it is not running). Only when it can does the script connect to the pointer: a missing
// helper or a refused link is one warning in KWin's log, and the script does nothing else.
// Its settings are the script's own in kwinrc ([Script-trevasso] CornersOnly, Lag), set in
// System Settings (Window Management, KWin Scripts, Trevasso's configure button); they are read
// at start and whenever KWin reloads its configuration. Disabling the script unloads it with
// everything it connected.

/* global createRules, MaxLagMilliseconds */

// The tick runs on every move, in Qt's engine, where each call and each property read costs
// (main.js is compiled with the engine's property caches, make_script.py says how, but a
// property read still costs a cached lookup): KWin's workspace and the rules' entry points are
// held in the host's own variables, and the desktop's monitor operations read the monitors
// from arrays of numbers by index, without a call into the rules' monitor list.

const HelperName = 'io.github.trevasso.KWinHelper';
const HelperPath = '/io/github/trevasso/KWinHelper';

function startHost() {
    const rules = createRules();
    const kwin = workspace, CheckCursor = rules.CheckCursor, HeldBack = rules.TickResult.HeldBack;
    // The monitors, in the order KWin lists them: the rectangle of monitor i is lefts[i],
    // tops[i], rights[i] (exclusive), bottoms[i] (exclusive), and its handle is i. A handle
    // lives for one tick, and the list is read again only between ticks.
    let monitorCount = 0, lefts = [], tops = [], rights = [], bottoms = [];
    let heldBackTimer = null;
    let running = true;
    // The last pixel the helper was asked to place the pointer on, until the next move shows
    // whether it got there, and whether KWin's barriers were found holding a jump back.
    const placed = {x: 0, y: 0};
    let placing = false, barriersTold = false;

    const desktop = {
        cursorPosition(position) {
            const cursor = kwin.cursorPos;
            position.x = cursor.x;
            position.y = cursor.y;
            return true;
        },
        moveCursor(target) {
            placed.x = target.x;
            placed.y = target.y;
            placing = true;
            // A callback, so that a refused Place is logged by KWin ("Received D-Bus message is error").
            // The time lets the helper refuse a Place that reaches it late (a late jump is worse
            // than none).
            callDBus(HelperName, HelperPath, HelperName, 'Place', target.x, target.y, Date.now(), () => {});
        },
        // The first monitor holding the point, as the rules' MonitorAtPoint finds it.
        monitorAt(point) {
            const x = point.x, y = point.y;
            for (let i = 0; i < monitorCount; ++i) {
                if (lefts[i] <= x && x < rights[i] && tops[i] <= y && y < bottoms[i])
                    return i;
            }
            return null; // the rules' NoMonitor
        },
        monitorRect(monitor, rect) {
            if (monitor === null || monitor >= monitorCount)
                return false;
            rect.left = lefts[monitor];
            rect.top = tops[monitor];
            rect.right = rights[monitor];
            rect.bottom = bottoms[monitor];
            return true;
        },
        localTime() {
            const now = new Date();
            return rules.ToDateTimeDays(now.getFullYear(), now.getMonth() + 1, now.getDate(), now.getHours(),
                now.getMinutes(), now.getSeconds(), now.getMilliseconds());
        },
    };

    function readMonitors() {
        const geometries = workspace.screens.map(output => output.geometry);
        monitorCount = geometries.length;
        lefts = geometries.map(g => g.x);
        tops = geometries.map(g => g.y);
        rights = geometries.map(g => g.x + g.width);
        bottoms = geometries.map(g => g.y + g.height);
    }

    function readSettings() {
        const lag = Number(readConfig('Lag', 0));
        rules.ApplySettings(String(readConfig('CornersOnly', false)) === 'true',
            Math.min(Math.max(Math.trunc(lag) || 0, 0), MaxLagMilliseconds));
    }

    // Whether this KWin holds placed pointers back at its barriers: 6.3 applies them to absolute
    // motion too, 6.7 skips them there (pointer_input.cpp). Asked only once a jump was missed.
    function barriersHoldPlaced() {
        const found = /KWin version: (\d+)\.(\d+)/.exec(workspace.supportInformation());
        return !found || Number(found[1]) < 6 || (Number(found[1]) === 6 && Number(found[2]) < 7);
    }

    // A jump the barriers hold back leaves the pointer where it was, which the next move shows.
    function checkPlaced() {
        placing = false;
        const cursor = kwin.cursorPos;
        if ((cursor.x !== placed.x || cursor.y !== placed.y) && !barriersTold &&
            (options.edgeBarrier > 0 || options.cornerBarrier)) {
            barriersTold = true; // asked once: the answer does not change
            if (!barriersHoldPlaced())
                return;
            console.warn(`Trevasso: KWin held a jump to ${placed.x},${placed.y} back: its Edge barrier ` +
                `(${options.edgeBarrier}) or Corner barrier (${options.cornerBarrier ? 'on' : 'off'}) stops ` +
                'placed pointers too on this KWin; set them to 0 and off (System Settings, Screen Edges).');
        }
    }

    function tick() {
        if (!running)
            return;
        if (placing)
            checkPlaced();
        const result = CheckCursor(desktop);
        if (result === HeldBack) {
            if (!heldBackTimer) {
                heldBackTimer = new QTimer();
                heldBackTimer.interval = 1;
                heldBackTimer.timeout.connect(tick);
            }
            if (!heldBackTimer.active)
                heldBackTimer.start();
        } else if (heldBackTimer && heldBackTimer.active) {
            heldBackTimer.stop();
        }
    }

    function begin() {
        readMonitors();
        readSettings();
        workspace.screensChanged.connect(readMonitors);
        options.configChanged.connect(readSettings);
        workspace.cursorPosChanged.connect(tick);
        console.info('Trevasso: running');
        // The rules judge a move's direction from the last position a tick saw; the script sees
        // the pointer only when it moves, so one tick now reads where it rests, as a timer's
        // first tick would (else the first move is judged from 0,0, the layout's top-left, and
        // a jump up or left fails its test).
        tick();
    }

    function refuse(why) {
        running = false;
        console.warn(`Trevasso: ${why}; the script does nothing until it is enabled again.`);
    }

    // D-Bus itself answers whether the helper can be had: a callback that never comes (an
    // error, which KWin logs) would leave the reason unsaid.
    callDBus('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'ListActivatableNames',
        names => {
            callDBus('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner', HelperName,
                owned => {
                    if (!owned && names.indexOf(HelperName) < 0) {
                        refuse(`its helper is not installed (no D-Bus service ${HelperName}: ` +
                            'install the trevasso-kwin package)');
                        return;
                    }
                    callDBus(HelperName, HelperPath, HelperName, 'Status', (ready, why) => {
                        if (ready)
                            begin();
                        else
                            refuse(`its helper cannot place the pointer: ${why}`);
                    });
                });
        });
}

startHost();
