// The extension's host (host/gnome/js/host.js) outside the shell: gjs runs it, and the real
// rules (js/rules.js), over small fakes of the shell objects it uses. Every case runs twice:
// on the host and rules as GNOME 43/44 load them (legacy imports) and as 45+ load them (ES
// modules).
// Usage: gjs -m host_test.js STAGED_43_FOLDER STAGED_45_FOLDER   (CTest test gnome_host)
// Prints TAP; exits 1 when a case failed.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

import {signals} from './fake_signals.js';
import {createReport, expect, same} from './tap.js';

const [stage43, stage45] = ARGV.map(path => GLib.canonicalize_filename(path, null));
imports.searchPath.unshift(stage43);
const loaders = {
    'legacy import (43, 44)': {startHost: imports.host.startHost, createRules: imports.rules.createRules},
    'ES module (45+)': {
        startHost: (await import(`file://${stage45}/host.js`)).startHost,
        createRules: (await import(`file://${stage45}/rules.js`)).createRules,
    },
};

// The state object as both entries make it: ticks, and a host started at enable and stopped
// at disable.
function extensionOver({startHost}, shell) {
    let host = null;
    return {
        ticks: 0,
        enable() {
            host = startHost(shell.host, this);
        },
        disable() {
            host?.stop();
            host = null;
        },
    };
}

// One shell: two monitors side by side unless a case says otherwise, a pointer the host
// reads and warps, a clock, GLib's timeouts as a list the case runs by hand, the settings.
const sideBySide = [[0, 0, 1920, 1080], [1920, 0, 1920, 1080]];
function makeShell(loader, {layout = sideBySide, corners = false, lag = 0, barrier = null} = {}) {
    const shell = {
        pointer: [960, 540], warps: [], errors: [], now: [2026, 12, 16, 10, 0, 0, 0],
        layout, timeouts: new Map(), removed: [], settingsRead: 0,
    };
    let nextSource = 100;
    shell.tracker = signals();
    shell.layoutManager = Object.assign(signals(), {_rightPanelBarrier: barrier});
    shell.settings = Object.assign(signals(), {
        values: {corners, lag},
        get_boolean(key) {
            return this.values[key];
        },
        get_int(key) {
            return this.values[key];
        },
        set(key, value) {
            this.values[key] = value;
            this.emit(`changed::${key}`, key);
        },
    });
    shell.seat = {
        warp_pointer(x, y) {
            shell.warps.push([x, y]);
            shell.pointer = [x, y];
        },
    };
    shell.global = {
        display: {
            get_n_monitors: () => shell.layout.length,
            get_monitor_geometry: i => {
                const [x, y, width, height] = shell.layout[i];
                return {x, y, width, height};
            },
        },
        backend: {},
        stage: {},
        get_pointer: () => [...shell.pointer, 0],
    };
    shell.GLib = {
        PRIORITY_DEFAULT: GLib.PRIORITY_DEFAULT,
        SOURCE_CONTINUE: GLib.SOURCE_CONTINUE,
        SOURCE_REMOVE: GLib.SOURCE_REMOVE,
        timeout_add(priority, interval, callback) {
            shell.timeouts.set(nextSource, {interval, callback});
            return nextSource++;
        },
        Source: {
            remove(id) {
                if (!shell.timeouts.delete(id))
                    throw new Error(`removal of unknown source ${id}`);
                shell.removed.push(id);
            },
        },
        DateTime: {
            new_now_local() {
                const [year, month, day, hour, minute, second, millisecond] = shell.now;
                return {
                    get_year: () => year, get_month: () => month, get_day_of_month: () => day,
                    get_hour: () => hour, get_minute: () => minute, get_second: () => second,
                    get_microsecond: () => millisecond * 1000 + 999,
                };
            },
        },
    };
    shell.Meta = {CursorTracker: {get_for_display: () => shell.tracker}};
    shell.Clutter = {get_default_backend: () => ({get_default_seat: () => shell.seat})};
    shell.host = {
        GLib: shell.GLib, Meta: shell.Meta, Clutter: shell.Clutter, global: shell.global,
        layoutManager: shell.layoutManager, createRules: loader.createRules,
        getSettings: () => {
            shell.settingsRead++;
            return shell.settings;
        },
        logError: (error, message) => shell.errors.push(`${message}: ${error}`),
    };
    // Moves the pointer as the shell does before it reports the move.
    shell.move = (x, y) => {
        shell.pointer = [x, y];
        shell.tracker.emit('position-invalidated');
    };
    // Runs the pending timeouts once, as the main loop would; a source whose callback
    // returns SOURCE_REMOVE is gone afterwards.
    shell.runTimeouts = () => {
        for (const [id, {callback}] of [...shell.timeouts]) {
            if (shell.timeouts.has(id) && callback() === GLib.SOURCE_REMOVE)
                shell.timeouts.delete(id);
        }
    };
    shell.connected = () => shell.tracker.connected + shell.layoutManager.connected + shell.settings.connected;
    return shell;
}

const cases = [];
// A case: its name, its body (the extension's state object over the shell, the shell) and the
// options of its shell (makeShell).
function test(name, body, shellOptions = {}) {
    cases.push({name, body, shellOptions});
}

test('enable connects the pointer, the monitors and the settings; disable leaves nothing', (host, shell) => {
    host.enable();
    same([shell.tracker.connected, shell.layoutManager.connected, shell.settings.connected], [1, 1, 1],
        'handlers connected after enable');
    host.disable();
    same(shell.connected(), 0, 'handlers connected after disable');
    same(shell.timeouts.size, 0, 'timeouts after disable');
    same(shell.errors, [], 'errors');
});

// Pointer moves on two monitors side by side (the seam at x = 1920), with the warps they cause.
const topBar = {x1: 1920, y1: 0, x2: 1920, y2: 32};
const moveCases = [
    {name: 'a push onto the seam is carried across', moves: [[1915, 500], [1919, 500]], warps: [[1920, 500]]},
    {name: 'a move inside a monitor is only remembered', moves: [[1000, 500], [1010, 510]], warps: []},
    {
        name: 'corners only: the middle of the seam is not a jump place', settings: {corners: true},
        moves: [[1915, 500], [1919, 500]], warps: [],
    },
    {
        name: 'corners only: the seam\'s end is, sideways first', settings: {corners: true},
        moves: [[1915, 1], [1919, 0]], warps: [[1920, 1]],
    },
    {
        name: 'a step between monitors of different heights', layout: [[0, 0, 1920, 1080], [1920, 56, 1280, 1024]],
        moves: [[1915, 56], [1919, 56], [1919, 40]], warps: [[1920, 56]],
    },
    // The top bar's barrier on the primary's right edge, rows 0 to 32, as GNOME 43 puts it.
    {
        name: 'top bar: a corner jump leaving the barrier\'s line aslant goes along the row first',
        settings: {barrier: topBar}, moves: [[1925, 5], [1920, 0]], warps: [[1919, 0], [1919, 1]],
    },
    {
        name: 'top bar: a straight jump off the barrier\'s line is one warp', settings: {barrier: topBar},
        moves: [[1925, 20], [1920, 20]], warps: [[1919, 20]],
    },
    {
        name: 'top bar: a jump onto the barrier\'s line is one warp', settings: {barrier: topBar},
        moves: [[1915, 1], [1919, 0]], warps: [[1920, 1]],
    },
    {
        name: 'below the top bar a corner jump is one warp', settings: {barrier: topBar},
        layout: [[0, 0, 1920, 1080], [1920, 0, 1920, 1080], [0, 1080, 1920, 1080]],
        moves: [[1925, 1075], [1920, 1079]], warps: [[1919, 1080]],
    },
];
for (const c of moveCases) {
    test(`moves: ${c.name}`, (host, shell) => {
        host.enable();
        for (const [x, y] of c.moves)
            shell.move(x, y);
        same(shell.warps, c.warps, 'warps');
        same(host.ticks, c.moves.length, 'ticks (one per reported move)');
        same(shell.timeouts.size, 0, 'timeouts');
        host.disable();
    }, {...c.settings, layout: c.layout});
}

// The shell lands warps one at a time on its input thread and reports each, so a tick can
// read the pointer between the two warps of a jump off the barrier's line. That waypoint is
// the primary's top-right corner: read as a move there, it would be carried back.
test('top bar: a tick between the two warps of a jump leaves the waypoint alone', (host, shell) => {
    const landing = [];
    shell.seat.warp_pointer = (x, y) => {
        shell.warps.push([x, y]);
        landing.push([x, y]);
    };
    host.enable();
    shell.move(1925, 5);
    shell.move(1920, 0);
    same(landing, [[1919, 0], [1919, 1]], 'the jump off the line: along the row, then down');
    for (const [x, y] of landing.splice(0))
        shell.move(x, y);
    same([shell.warps, shell.pointer], [[[1919, 0], [1919, 1]], [1919, 1]], 'no jump back from the waypoint');
    shell.move(1919, 0);
    same(shell.warps.slice(2), [[1920, 1]], 'moved there later, the corner jumps as ever');
    host.disable();
}, {barrier: topBar, corners: true});

// Side by side, and a third monitor below the first: a jump, then one held back by the lag.
const threeMonitorsWithLag = {lag: 2000, layout: [[0, 0, 1920, 1080], [1920, 0, 1920, 1080], [0, 1080, 1920, 1080]]};

test('a held-back jump arms exactly one 1 ms timeout; the next answer that is not held back removes it',
    (host, shell) => {
        host.enable();
        shell.move(1915, 500);
        shell.move(1919, 500);
        same(shell.warps, [[1920, 500]], 'the first jump is carried out');
        shell.move(1000, 1079);   // onto the bottom edge, above the third monitor: held back by the lag
        same(shell.warps.length, 1, 'no second warp within the lag');
        same([...shell.timeouts.values()].map(t => t.interval), [1], 'timeouts armed');
        shell.move(1919, 900);    // onto the seam on the right: held back again, still the one timeout
        same(shell.timeouts.size, 1, 'timeouts after a second held-back answer');
        shell.move(1200, 900);    // away from the edge: not held back
        same([shell.timeouts.size, shell.removed.length], [0, 1], 'timeouts left, removed');
        host.disable();
        same(shell.connected(), 0, 'handlers connected after disable');
    }, threeMonitorsWithLag);

test('the timeout ticks while held back and goes by itself after the first other answer', (host, shell) => {
    host.enable();
    shell.move(1915, 500);
    shell.move(1919, 500);
    shell.move(1000, 1079);
    const ticksBefore = host.ticks;
    shell.runTimeouts();   // the pointer stands still: the rules remember the held target and let go
    same(host.ticks, ticksBefore + 1, 'the timeout ticked');
    same(shell.timeouts.size, 0, 'the timeout went by itself');
    host.disable();
    same(shell.removed, [], 'no removal of a source that is gone');
}, threeMonitorsWithLag);

test('settings changed while enabled apply at once', (host, shell) => {
    host.enable();
    shell.settings.set('corners', true);
    shell.move(1915, 500);
    shell.move(1919, 500);
    same(shell.warps, [], 'corners only: no jump mid-seam');
    shell.settings.set('corners', false);
    shell.move(1915, 500);
    shell.move(1919, 500);
    same(shell.warps, [[1920, 500]], 'edges again: the jump');
    shell.settings.set('lag', 60000);
    shell.move(1925, 600);
    shell.move(1920, 600);   // back across: the first jump with a lag is carried out
    shell.move(1915, 650);
    shell.move(1919, 650);   // and across again within the minute (the clock stands): held back
    same([shell.warps.length, shell.timeouts.size], [2, 1], 'warps and timeouts with a lag');
    shell.settings.set('lag', 0);
    shell.move(1915, 700);
    shell.move(1919, 700);
    same(shell.warps.slice(1), [[1919, 600], [1920, 700]], 'no lag: carried again');
    same(shell.timeouts.size, 0, 'timeouts');
    host.disable();
});

test('a settings notification that changes nothing leaves the lag\'s clock running', (host, shell) => {
    shell.settings.set('lag', 2000);   // written before enable, its notification delivered after
    host.enable();
    shell.move(1915, 500);
    shell.move(1919, 500);
    shell.settings.set('lag', 2000);
    shell.move(1925, 600);
    shell.move(1920, 600);
    same(shell.warps, [[1920, 500]], 'warps: the jump back is held back by the lag');
    host.disable();
});

test('the monitors are read again when the layout manager says they changed', (host, shell) => {
    host.enable();
    shell.layout = [[0, 0, 1920, 1080], [-1920, 0, 1920, 1080]];   // the neighbour moved to the left
    shell.layoutManager.emit('monitors-changed');
    shell.move(1915, 500);
    shell.move(1919, 500);
    shell.move(5, 500);
    shell.move(0, 500);
    same(shell.warps, [[-1, 500]], 'warps');
    host.disable();
});

test('enabling again starts from a clean state and ticks keeps counting', (host, shell) => {
    host.enable();
    shell.move(1919, 500);   // first tick of a fresh module: moving right from 0,0, carried
    shell.move(1919, 500);   // the shell put it back: remembered there
    same(shell.warps, [[1920, 500]], 'warps in the first session');
    host.disable();
    shell.move(1919, 501);
    same(host.ticks, 2, 'ticks while disabled');
    host.enable();
    shell.pointer = [1919, 500];
    shell.tracker.emit('position-invalidated');   // a fresh module again: carried as at the start
    same(shell.warps, [[1920, 500], [1920, 500]], 'warps after enabling again');
    same(host.ticks, 3, 'ticks across disable and enable');
    host.disable();
});

// Each fault is logged once, with the extension's name; nothing reaches the shell, and the
// extension lets go of everything and stays still until it is enabled again.
const faultCases = [
    {
        name: 'reading the pointer', during: 'a tick', arm: shell => {
            shell.global.get_pointer = () => {
                throw new Error('no pointer');
            };
        },
    },
    {
        name: 'a warp', during: 'a tick', arm: shell => {
            shell.seat.warp_pointer = () => {
                throw new Error('no seat');
            };
        },
    },
    {
        name: 'reading the clock', during: 'a tick', arm: shell => {
            shell.settings.set('lag', 100);
            shell.GLib.DateTime.new_now_local = () => {
                throw new Error('no clock');
            };
        },
    },
    {
        name: 'reading the settings', during: 'reading the settings', arm: shell => {
            shell.settings.get_int = () => {
                throw new Error('no key');
            };
            shell.settings.set('lag', 5);
        },
    },
    {
        name: 'reading the monitors', during: 'reading the monitors', arm: shell => {
            shell.global.display.get_monitor_geometry = () => null;
            shell.layoutManager.emit('monitors-changed');
        },
    },
];
for (const c of faultCases) {
    test(`a fault in ${c.name} is logged once and thrown nowhere`, (host, shell) => {
        host.enable();
        c.arm(shell);
        shell.move(1915, 500);
        shell.move(1919, 500);
        shell.move(1915, 600);
        same(shell.errors.length, 1, `errors logged (${shell.errors})`);
        expect(shell.errors[0].startsWith(`Trevasso: ${c.during} failed`), `the log line: ${shell.errors[0]}`);
        same([shell.connected(), shell.timeouts.size], [0, 0], 'handlers and timeouts left after the fault');
        host.disable();
        same(shell.errors.length, 1, 'errors after disable');
    });
}

// A start that fails reaches the shell as the error enable() throws (the shell then shows
// ERROR with its message, and logs it); what the start got is let go of first.
const failedStartCases = [
    {
        name: 'no settings schema', message: 'GSettings schema not found', arm: shell => {
            shell.host.getSettings = () => {
                throw new Error('GSettings schema not found');
            };
        },
    },
    {
        name: 'no cursor tracker', message: 'CursorTracker', arm: shell => {
            shell.Meta.CursorTracker = null;
        },
    },
    {
        name: 'monitors that cannot be read', message: 'null', arm: shell => {
            shell.global.display.get_monitor_geometry = () => null;
        },
    },
    {
        name: 'a signal that cannot be connected, after two that were', message: 'no such signal', arm: shell => {
            shell.settings.connect = () => {
                throw new Error('no such signal');
            };
        },
    },
];
for (const c of failedStartCases) {
    test(`a start that fails (${c.name}) throws from enable, having let go of all it got`, (host, shell) => {
        c.arm(shell);
        let thrown = null;
        try {
            host.enable();
        } catch (error) {
            thrown = error;
        }
        expect(thrown?.message.includes(c.message), `enable threw ${thrown}, want an error about '${c.message}'`);
        same([shell.connected(), shell.timeouts.size, shell.errors], [0, 0, []],
            'handlers, timeouts and errors logged after the failed start');
        shell.move(1915, 500);
        shell.move(1919, 500);
        same([shell.warps, host.ticks], [[], 0], 'warps and ticks after the failed start');
    });
}

test('a fault in the held-back timeout\'s tick is logged once; the timeout goes by itself', (host, shell) => {
    host.enable();
    shell.move(1915, 500);
    shell.move(1919, 500);
    shell.move(1000, 1079);   // held back by the lag: the timeout is armed
    shell.global.get_pointer = () => {
        throw new Error('no pointer');
    };
    shell.runTimeouts();
    same(shell.errors.length, 1, `errors logged (${shell.errors})`);
    expect(shell.errors[0].startsWith('Trevasso: a tick failed'), `the log line: ${shell.errors[0]}`);
    same([shell.connected(), shell.timeouts.size, shell.removed], [0, 0, []],
        'handlers and timeouts left, sources removed by the host');
    host.disable();
}, threeMonitorsWithLag);

test('disable while a jump is held back removes the timeout', (host, shell) => {
    host.enable();
    shell.move(1915, 500);
    shell.move(1919, 500);
    shell.move(1000, 1079);
    same(shell.timeouts.size, 1, 'timeouts armed');
    host.disable();
    same([shell.connected(), shell.timeouts.size, shell.removed.length], [0, 0, 1],
        'handlers and timeouts left, sources removed');
}, threeMonitorsWithLag);

test('after a fault, enabling again works', (host, shell) => {
    host.enable();
    const seat = shell.seat.warp_pointer;
    shell.seat.warp_pointer = () => {
        throw new Error('no seat');
    };
    shell.move(1915, 500);
    shell.move(1919, 500);
    shell.seat.warp_pointer = seat;
    host.disable();
    host.enable();
    shell.move(1915, 500);
    shell.move(1919, 500);
    same(shell.warps, [[1920, 500]], 'warps after enabling again');
    same(shell.errors.length, 1, 'errors');
    host.disable();
});

test('a shell that reports the warp inside warp_pointer gets no tick inside a tick', (host, shell) => {
    const warp = shell.seat.warp_pointer;
    shell.seat.warp_pointer = (x, y) => {
        warp(x, y);
        shell.tracker.emit('position-invalidated');
    };
    host.enable();
    shell.move(1915, 500);
    shell.move(1919, 500);
    same([shell.warps, host.ticks], [[[1920, 500]], 2], 'warps and ticks');
    host.disable();
});

// The same shell objects as the newer versions offer them (the cursor tracker from the
// backend, the seat from the stage's context): the host takes those where they exist.
test('newer shells: the tracker and the seat come from the backend and the stage', (host, shell) => {
    shell.global.backend.get_cursor_tracker = () => shell.tracker;
    shell.global.stage.get_context = () => ({get_backend: () => ({get_default_seat: () => shell.seat})});
    shell.Meta.CursorTracker = null;
    shell.Clutter.get_default_backend = null;
    host.enable();
    shell.move(1915, 500);
    shell.move(1919, 500);
    same(shell.warps, [[1920, 500]], 'warps');
    host.disable();
    same([shell.connected(), shell.errors.length], [0, 0], 'handlers and errors');
});

const report = createReport('gnome host');
for (const [loading, loader] of Object.entries(loaders)) {
    for (const c of cases) {
        report.test(`${loading}: ${c.name}`, () => {
            const shell = makeShell(loader, c.shellOptions);
            c.body(extensionOver(loader, shell), shell);
        });
    }
}

// The largest lag is written once, as rules.js's MaxLagMilliseconds: the preferences page is
// given it, and the schema, XML that cannot read it, is held to it here, compiled as the shell
// reads it.
const stagedLimits = {
    'legacy import (43, 44)': {
        stage: stage43, MaxLagMilliseconds: imports.rules.MaxLagMilliseconds,
        fillSettingsPage: imports.settingsPage.fillSettingsPage,
    },
    'ES module (45+)': {
        stage: stage45, ...await import(`file://${stage45}/rules.js`),
        ...await import(`file://${stage45}/settingsPage.js`),
    },
};
for (const [loading, {stage, MaxLagMilliseconds, fillSettingsPage}] of Object.entries(stagedLimits)) {
    report.test(`${loading}: the schema's lag range and the preferences page end at rules.js's largest lag`, () => {
        expect(Number.isInteger(MaxLagMilliseconds), `MaxLagMilliseconds is ${MaxLagMilliseconds}`);
        const schemas = Gio.SettingsSchemaSource.new_from_directory(`${stage}/schemas`, null, true);
        const lag = schemas.lookup('org.gnome.shell.extensions.trevasso', false).get_key('lag');
        same(lag.get_range().recursiveUnpack(), ['range', [0, MaxLagMilliseconds]],
            'the lag key\'s range');
        // The page, on stand-ins of the toolkit that keep what they are given.
        const made = [];
        const widget = kind => class {
            constructor(properties = {}) {
                made.push({kind, ...properties});
            }

            add() {}

            add_suffix() {}
        };
        const gi = {
            Adw: {PreferencesGroup: widget('group'), ActionRow: widget('row'), PreferencesPage: widget('page')},
            Gtk: {Switch: widget('switch'), SpinButton: widget('spin'), Adjustment: widget('adjustment'), Align: {}},
            Gio: {SettingsBindFlags: {}},
        };
        fillSettingsPage({add: () => {}}, {bind: () => {}}, gi, MaxLagMilliseconds);
        same(made.filter(m => m.kind === 'adjustment').map(m => [m.lower, m.upper]), [[0, MaxLagMilliseconds]],
            'the lag\'s spin button');
    });
}
report.finish();
