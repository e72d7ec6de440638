// The extension's rules in JavaScript (host/gnome/js/rules.js) against the native rules
// (build/native/landing_oracle, e2e/oracle/landing.h): both are asked the same questions, one
// a line, and must answer alike, bit for bit. Runs under gjs, the engine of the shell.
//   gjs -m rules_oracle.js questions SEED FOLDER
//       writes FOLDER/KIND.questions for every kind of question below; the lags kind takes
//       the native oracle's answer to "lags apart | COUNT" from FOLDER/lags-apart.native
//   gjs -m rules_oracle.js check SEED FOLDER STAGED_43 STAGED_45 RULES_JS [--no-faults]
//       answers them with rules.js as GNOME 43/44 load it (STAGED_43, a legacy import) and as
//       45+ load it (STAGED_45, an ES module), compares with FOLDER/KIND.native, then makes
//       copies of RULES_JS with one deliberate fault each and must tell every one apart (not
//       with --no-faults: the quick loop's, tests/gnome/quick.sh).
//       Prints TAP (tests/gnome/tap.js); exits 1 when a check failed.
// The kinds:
//   landings  fixed questions: every pixel within two of a monitor corner and points along
//             every edge of the fixed layouts (monitors one and two pixels wide or high, and
//             at both ends of the 32-bit plane among them), the pointer coming from eleven
//             directions, from another monitor and from the plane's far corners, corners on
//             and off; the whole outcome of the tick compared
//   lags      LagToDays: every lag up to 20000 ms, the lags whose value one division in
//             doubles misses (found natively), the limits, a random sample
//   clock     ticks with a lag and the clock as local date-time fields: a jump held back, one
//             at exactly the lag after the last jump and one a millisecond later, a clock set
//             back, the first jump after the settings changed, a clock that moves between the
//             tick's two readings
//   walks     random layouts and walks of moves over them, the rules' state carried from tick
//             to tick, with corners on and off, lags, a clock that moves on or back (within a
//             tick too), a cursor that cannot be read, the last position set anywhere (as a
//             layout change leaves it), and settings and layouts changed on the way
//   layouts   the layout texts all the others are written in, good and bad: read by this
//             file's parser as by the oracle's (tools/simulated_desktop.cpp)
import GLib from 'gi://GLib';
import System from 'system';

import {createReport} from './tap.js';

const kinds = ['landings', 'lags', 'clock', 'walks', 'layouts'];

// ---- Reading and writing the questions' words, as the oracle does.

// Layouts as the end-to-end tables write them: one monitor a word, WIDTHxHEIGHT@LEFT,TOP.
// The oracle's parser (tools/simulated_desktop.cpp, ParseLayout) line for line: words split at
// the C locale's white space, numbers of at most 11 digits, no area or the plane left is an
// error. Returns the rectangles {left, top, right, bottom}, or a string saying what is wrong.
function parseLayout(text) {
    const monitors = [];
    for (const word of text.split(/[ \t\n\v\f\r]+/).filter(w => w !== '')) {
        const monitor = parseMonitor(word);
        if (!monitor)
            return `not a monitor: '${word}' (want WIDTHxHEIGHT@LEFT,TOP)`;
        monitors.push(monitor);
    }
    return monitors.length ? monitors : 'no monitors given';
}

function parseMonitor(word) {
    const times = word.indexOf('x'), at = word.indexOf('@'), comma = word.indexOf(',');
    if (times < 0 || at < 0 || comma < 0 || !(times < at && at < comma))
        return null;
    const width = readNumber(word.slice(0, times)), height = readNumber(word.slice(times + 1, at));
    const left = readNumber(word.slice(at + 1, comma)), top = readNumber(word.slice(comma + 1));
    if (width === null || height === null || left === null || top === null)
        return null;
    const lowest = -2147483648, highest = 2147483647;
    if (width <= 0 || height <= 0 || left < lowest || top < lowest || left + width > highest || top + height > highest)
        return null;
    return {left, top, right: left + width, bottom: top + height};
}

// A whole decimal integer of at most 11 digits with an optional minus sign, or null.
function readNumber(text) {
    const digits = text.startsWith('-') ? text.slice(1) : text;
    if (digits === '' || digits.length > 11 || !/^[0-9]+$/.test(digits))
        return null;
    const value = Number(digits);
    return text.startsWith('-') ? -value : value;
}

function formatMonitor(m) {
    return `${m.right - m.left}x${m.bottom - m.top}@${m.left},${m.top}`;
}

// The oracle's cells: split at '|', spaces and tabs trimmed, and a carriage return at the end.
function cells(question) {
    return question.split('|').map(cell => cell.replace(/^[ \t]+/, '').replace(/[ \t\r]+$/, ''));
}

function readPoint(text) {
    const [x, y] = text.split(',').map(Number);
    return {x, y};
}

const dateTimePattern = /^(\d+)-(\d+)-(\d+)T(\d+):(\d+):(\d+)\.(\d+)$/;

// A clock reading as the host's clock gives it: the local date and time's seven fields.
function dateTime(fields) {
    const [year, month, day, hour, minute, second, millisecond] = fields;
    const two = n => String(n).padStart(2, '0');
    return `${String(year).padStart(4, '0')}-${two(month)}-${two(day)}T${two(hour)}:${two(minute)}:${two(second)}.` +
        `${String(millisecond).padStart(3, '0')}`;
}

// The fields of a time given as milliseconds since 1970 on a clock without time zones.
function fieldsAt(ms) {
    const t = new Date(ms);
    return [t.getUTCFullYear(), t.getUTCMonth() + 1, t.getUTCDate(), t.getUTCHours(), t.getUTCMinutes(),
        t.getUTCSeconds(), t.getUTCMilliseconds()];
}

function msOf(year, month, day, hour = 0, minute = 0, second = 0, millisecond = 0) {
    const t = new Date(0);
    t.setUTCFullYear(year, month - 1, day);
    t.setUTCHours(hour, minute, second, millisecond);
    return t.getTime();
}

// A double's 64 bits as 16 hex digits.
function bits(value) {
    const view = new DataView(new ArrayBuffer(8));
    view.setFloat64(0, value);
    return view.getBigUint64(0).toString(16).padStart(16, '0');
}

// ---- The questions.

// Numbers from a seed (mulberry32): the same seed gives the same questions.
function randomFrom(seed) {
    let state = seed >>> 0;
    const next = () => {
        state = state + 0x6d2b79f5 >>> 0;
        let t = state;
        t = Math.imul(t ^ t >>> 15, t | 1);
        t ^= t + Math.imul(t ^ t >>> 7, t | 61);
        return ((t ^ t >>> 14) >>> 0) / 4294967296;
    };
    return {
        below: n => Math.floor(next() * n),       // 0 .. n - 1
        between: (a, b) => a + Math.floor(next() * (b - a + 1)),
        chance: p => next() < p,
        pick: list => list[Math.floor(next() * list.length)],
    };
}

// Layouts as the end-to-end tables write them (the primary at 0,0): steps between monitors
// of different sizes, a corner-only touch, negative coordinates, tiny monitors whose every
// pixel lies near an edge, monitors one or two pixels wide or high (where the right and left
// edges, or the bottom and top ones, are the same column or row, or neighbours), and both
// corners of the 32-bit plane (one probe onto its lowest column and row).
const Lowest = -2147483648, Highest = 2147483647;
const fixedLayouts = [
    '1920x1080@0,0 1280x1024@1920,56',
    '1920x1080@0,0 1280x1024@-1280,28',
    '1920x1080@0,0 1920x1080@1920,1080',
    '1920x1080@0,0 1920x1080@0,1080 1920x1080@1920,1080',
    '2560x1440@0,0 1920x1080@2560,360 1280x1024@-1280,-1024 1024x768@100,1440',
    '4x3@0,0 2x2@4,3 3x2@-3,1 1x1@4,-1',
    '1920x1080@0,0 1x1080@1920,0 1920x1080@1921,0',
    '1920x1080@0,0 1920x1@0,1080 1920x1080@0,1081',
    '1920x1080@0,0 2x1080@1920,0 1920x1080@1922,0 1920x2@0,1080',
    '1x5@0,0 5x1@1,0 1x5@6,0 5x1@1,4 2x1@-2,2 1x2@3,-2',
    '1x1080@-2147483648,-2147483647 1920x1080@-2147483647,-2147483647 1920x1@-2147483647,-2147483648',
    '1920x1080@2147479807,2147482567 1920x1080@2147481727,2147482567 1920x1@2147481727,2147482566',
];
// Where the pointer came from, relative to where it is now: the eight directions, near and
// a step away, and standing still.
const lastOffsets = [[0, 0], [-1, 0], [1, 0], [0, -1], [0, 1], [-3, -3], [3, 3], [-3, 3], [3, -3], [-5, 0], [0, 5]];
// The pointer's coordinates stay in the 32-bit plane.
const inPlane = v => Math.min(Math.max(v, Lowest), Highest);

// Every pixel within two of a corner, and a few spread along each edge with their neighbours.
function pointsNearBorders(monitors) {
    const points = new Set();
    const add = (x, y) => points.add(`${x},${y}`);
    for (const {left: l, top: t, right, bottom} of monitors) {
        const r = right - 1, b = bottom - 1, w = right - l, h = bottom - t;
        for (const [cx, cy] of [[l, t], [r, t], [l, b], [r, b]]) {
            for (let dx = -2; dx <= 2; dx++) {
                for (let dy = -2; dy <= 2; dy++)
                    add(cx + dx, cy + dy);
            }
        }
        for (const f of [0.25, 0.5, 0.75]) {
            const x = l + Math.floor(w * f), y = t + Math.floor(h * f);
            for (const d of [-1, 0, 1]) {
                for (const [px, py] of [[x + d, t - 1], [x + d, t], [x + d, b], [x + d, b + 1],
                    [l - 1, y + d], [l, y + d], [r, y + d], [r + 1, y + d]])
                    add(px, py);
            }
        }
    }
    return [...points].map(point => point.split(',').map(Number));
}

// tick | LAYOUT | CORNERS | LAG | LASTX,LASTY | LASTJUMP | NOW | X,Y (NOW: one reading, or
// "NOW LATER"; X,Y: '-' for a cursor that cannot be read)
function tick(layout, corners, lag, last, lastJump, now, position) {
    const settings = corners === '=' ? '= | =' : `${corners ? 1 : 0} | ${lag}`;
    const lastPos = last === '=' ? '=' : `${last[0]},${last[1]}`;
    const at = position === '-' ? '-' : `${position[0]},${position[1]}`;
    return `tick | ${layout} | ${settings} | ${lastPos} | ${lastJump} | ${now} | ${at}`;
}

function landingQuestions() {
    const lines = [];
    for (const layout of fixedLayouts) {
        const monitors = parseLayout(layout);
        // From the middle of another monitor than the first, and from the plane's far corners.
        const [, {left, top, right, bottom}] = monitors;
        const lasts = [[Math.floor((left + right) / 2), Math.floor((top + bottom) / 2)], [Lowest, Lowest],
            [Highest, Highest]];
        for (const [x, y] of pointsNearBorders(monitors).map(point => point.map(inPlane))) {
            for (const corners of [false, true]) {
                for (const [dx, dy] of lastOffsets)
                    lines.push(tick(layout, corners, 0, [inPlane(x + dx), inPlane(y + dy)], '=', '-', [x, y]));
                for (const last of lasts)
                    lines.push(tick(layout, corners, 0, last, '=', '-', [x, y]));
            }
        }
    }
    return lines;
}

// The lags where the last bit is easiest to get wrong, and the limits.
function lagQuestions(random, lagsApart) {
    const lags = [];
    for (let ms = 0; ms <= 20000; ms++)
        lags.push(ms);
    lags.push(...lagsApart, 2147483647, 2147483646, 1073741824, 86400000, 86400001, 3600000, 60000,
        -1, -500, -12037, -2147483647, -2147483648);
    for (let i = 0; i < 20000; i++)
        lags.push(random.between(0, 2147483647));
    return lags.map(ms => `lag | ${ms}`);
}

// Side by side, the seam at x = 1919 | 1920; a push onto it from the left, and the top end of
// the seam for corners only.
const sideBySide = '1920x1080@0,0 1920x1080@1920,0';
const jumpPlaces = [
    {corners: false, last: [1915, 500], at: [1919, 500]},
    {corners: true, last: [1915, 1], at: [1919, 0]},
];

function clockQuestions(random, lagsApart) {
    // Times of the last jump: day 0 of the clock and its neighbours (where a lag's last bit
    // decides alone), the ends of days, months and leap years, and today's dates.
    const fixedStarts = [msOf(1899, 12, 30), msOf(1899, 12, 30, 0, 0, 0, 1), msOf(1899, 12, 29, 23, 59, 59, 999),
        msOf(1900, 1, 1), msOf(1900, 2, 28, 23, 59, 59, 500), msOf(1970, 1, 1), msOf(2000, 2, 29, 23, 59, 59, 999),
        msOf(2026, 3, 29, 1, 59, 59, 999), msOf(2026, 12, 16, 10), msOf(2026, 12, 31, 23, 59, 59, 750),
        msOf(2100, 2, 28, 12), msOf(1600, 2, 29, 12)];
    const randomStart = () => random.chance(0.3)
        ? msOf(1899, 12, 30) + random.between(0, 86400000 * 3)
        : msOf(random.between(1900, 2199), 1, 1) + random.between(0, 365 * 86400000);
    const boundaryLags = [1, 2, 9, 10, 499, 500, 501, 999, 1000, 12037, 60000, 86400000, 2147483647];
    const lines = [];
    const around = (lag, start) => {
        const place = random.pick(jumpPlaces);
        // Half the ticks read a clock that has moved on by the jump's second reading (now and
        // then an hour back, as at the end of daylight saving time).
        const readings = now => {
            if (random.chance(0.5))
                return dateTime(fieldsAt(now));
            const later = random.chance(0.1) ? now - 3600000 : now + random.between(1, 5);
            return `${dateTime(fieldsAt(now))} ${dateTime(fieldsAt(later))}`;
        };
        const ask = (now, lastJump = dateTime(fieldsAt(start))) =>
            lines.push(tick(sideBySide, place.corners, lag, place.last, lastJump, readings(now), place.at));
        ask(start + lag);       // exactly the lag after the last jump
        ask(start + lag + 1);   // a millisecond later
        ask(start + lag - 1);   // a millisecond earlier: held back
        ask(start + random.below(Math.max(lag, 1)));   // somewhere within the lag
        if (random.chance(0.2))
            ask(start - random.between(1, 3600000));   // the clock set back
        if (random.chance(0.2))
            ask(start, '=');    // the first jump after the settings changed
    };
    for (const lag of boundaryLags) {
        for (const start of fixedStarts)
            around(lag, start);
    }
    for (const lag of lagsApart) {
        around(lag, msOf(1899, 12, 30));
        around(lag, randomStart());
    }
    for (let i = 0; i < 2000; i++)
        around(random.chance(0.5) ? random.between(1, 5000) : random.between(1, 2147483647), randomStart());
    // A lag of none, and a negative one, counts as none.
    for (const lag of [0, -1, -2147483648])
        lines.push(tick(sideBySide, false, lag, [1915, 500], dateTime(fieldsAt(msOf(2026, 12, 16))), '-', [1919, 500]));
    return lines;
}

// Monitor sizes: common ones, and tiny ones whose every pixel lies near an edge.
// Monitors one or two pixels wide or high, too.
const sizes = [[1920, 1080], [1280, 1024], [2560, 1440], [3840, 2160], [1024, 768], [1366, 768], [1080, 1920],
    [800, 600], [1, 1], [2, 2], [3, 2], [4, 3], [5, 5], [2, 7], [1, 7], [7, 1], [1, 1080], [1920, 1], [1, 2], [2, 1],
    [2, 600], [800, 2]];

// One to six monitors, each touching another along an edge (with any step) or at a corner
// alone; now and then overlapping one, or far out towards the ends of the 32-bit plane.
function randomLayout(random) {
    const monitors = [];
    const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const count = random.chance(0.1) ? 1 : random.between(2, random.chance(0.2) ? 6 : 3);
    for (let tries = 0; monitors.length < count && tries < 100; tries++) {
        const [w, h] = random.pick(sizes);
        if (!monitors.length) {
            monitors.push({left: 0, top: 0, right: w, bottom: h});
            continue;
        }
        const a = random.pick(monitors), aw = a.right - a.left, ah = a.bottom - a.top;
        // along a side, anywhere from touching at the first pixel to touching at the last
        const alongX = a.left + random.between(-w, aw), alongY = a.top + random.between(-h, ah);
        const left = [a.right, a.left - w, alongX, alongX][random.below(4)];
        const top = left === a.right || left === a.left - w
            ? alongY
            : [a.bottom, a.top - h][random.below(2)];
        const m = {left, top, right: left + w, bottom: top + h};
        if (random.chance(0.05) || !monitors.some(other => overlaps(m, other)))
            monitors.push(m);
    }
    if (random.chance(0.1)) {
        // out to an end of the plane, where a probe one pixel beyond lies outside it
        const minLeft = Math.min(...monitors.map(m => m.left)), maxRight = Math.max(...monitors.map(m => m.right));
        const minTop = Math.min(...monitors.map(m => m.top)), maxBottom = Math.max(...monitors.map(m => m.bottom));
        const dx = random.chance(0.5) ? Lowest - minLeft : Highest - maxRight;
        const dy = random.chance(0.5) ? Lowest - minTop : Highest - maxBottom;
        for (const m of monitors) {
            m.left += dx;
            m.right += dx;
            m.top += dy;
            m.bottom += dy;
        }
    }
    return monitors;
}

// A point near where the rules look: a corner, an edge, a step from the last point, or
// anywhere around the layout; kept in the 32-bit plane, as a pointer is.
function randomPoint(random, monitors, last) {
    const m = random.pick(monitors);
    const near = v => v + random.pick([-2, -1, 0, 0, 0, 0, 1, 2]);
    // corners and edges 6 in 20 each, steps 5, anywhere 2, standing still 1
    let p;
    switch ([0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 4][random.below(20)]) {
    case 0:
        p = [near(random.pick([m.left, m.right - 1])), near(random.pick([m.top, m.bottom - 1]))];
        break;
    case 1:
        p = random.chance(0.5)
            ? [near(random.pick([m.left, m.right - 1])), random.between(m.top, m.bottom - 1)]
            : [random.between(m.left, m.right - 1), near(random.pick([m.top, m.bottom - 1]))];
        break;
    case 2:
        p = [last[0] + random.between(-3, 3), last[1] + random.between(-3, 3)];
        break;
    case 3:
        p = [random.between(m.left - 5, m.right + 4), random.between(m.top - 5, m.bottom + 4)];
        break;
    default:
        p = [...last];
    }
    return p.map(inPlane);
}

function randomSettings(random) {
    const lag = random.pick([0, 0, 0, 1, 9, 500, -100, random.between(1, 5000), random.between(1, 2147483647)]);
    return {corners: random.chance(0.4), lag};
}

function walkQuestions(random) {
    // A fresh process: the start state, untouched by any setting or earlier tick.
    const lines = [tick(sideBySide, '=', '=', '=', '=', '-', [1919, 500])];
    for (let walk = 0; walk < 400; walk++) {
        let monitors = randomLayout(random);
        let layout = monitors.map(formatMonitor).join(' ');
        let {corners, lag} = randomSettings(random);
        let clock = msOf(random.between(1900, 2199), 1, 1) + random.between(0, 365 * 86400000);
        let position = randomPoint(random, monitors, [0, 0]);
        lines.push(tick(layout, corners, lag, randomPoint(random, monitors, position), '=', dateTime(fieldsAt(clock)),
            position));
        for (let step = 1; step < 75; step++) {
            let settings = '=';
            if (random.chance(0.02)) {
                ({corners, lag} = randomSettings(random));
                settings = corners;
            }
            if (random.chance(0.02)) {
                monitors = randomLayout(random);
                layout = monitors.map(formatMonitor).join(' ');
            }
            clock += random.chance(0.05)
                ? -random.between(1, 3600000)
                : random.between(0, Math.min(Math.max(lag, 0) * 2, 100000) + 2);
            // Now and then the clock moves on between the tick's two readings.
            let now = dateTime(fieldsAt(clock));
            if (random.chance(0.2)) {
                clock += random.between(1, 3);
                now += ` ${dateTime(fieldsAt(clock))}`;
            }
            // The last position anywhere: on another monitor, at a corner of the plane, as a host
            // that has just read another layout has it.
            let last = '=';
            if (random.chance(0.02)) {
                const far = [random.pick([Lowest, Highest]), random.pick([Lowest, Highest])];
                last = random.chance(0.8) ? randomPoint(random, monitors, position) : far;
            }
            position = randomPoint(random, monitors, position);
            lines.push(tick(layout, settings, lag, last, '=', now, random.chance(0.03) ? '-' : position));
        }
    }
    return lines;
}

// Texts the parser must read as the oracle's does: good ones, bad ones, and random edits of
// good ones. No '|' (it splits the cells) and no line end.
function layoutQuestions(random) {
    const texts = [
        ...fixedLayouts, '1920x1080@0,0', '  1920x1080@0,0 \t 1280x1024@1920,56\t', '1x1@0,0\v2x2@1,1\f3x3@3,3',
        '1x1@-2147483648,-2147483648', '1x1@2147483646,2147483646', '2147483647x1@0,0', '2147483648x1@0,0',
        '1x2147483647@0,0', '1x1@2147483647,0', '1x1@-2147483649,0', '99999999999x1@0,0', '999999999999x1@0,0',
        '00000000005x5@0,0', '000000000005x5@0,0', '0005x0005@0007,0008', '5x5@-0,-0', '-0x5@0,0', '0x5@0,0',
        '5x0@0,0', '-5x5@0,0', '+5x5@0,0', '5X5@0,0', '5x5@0,0,0', '5x5@0', '5x5@0,0x', '5x5@,0', 'x5@0,0', '5x@0,0',
        '5@5x0,0', '5x5,0@0', '', ' ', '\t', '5x5@0,0 junk', '5x5@0,0 1x1@5,5 x', '１920x1080@0,0',
        '1920x1080@0,0\u00a01x1@5,5', '1920x1080@0,0\u3000', '5x5@0,0\r', '5x5@0.5,0', '5x5@1e3,0', '5x5@0x10,0',
        '5 x5@0,0', '5x5 @0,0', '5x5@0, 0', '--5x5@0,0', '5x5@--1,0',
    ];
    const alphabet = '0123456789x@,- \tX.+ab';
    for (let i = 0; i < 3000; i++) {
        let text = randomLayout(random).map(formatMonitor).join(random.pick([' ', '  ', '\t']));
        for (let edits = random.between(0, 3); edits > 0; edits--) {
            const at = random.below(text.length + 1), c = random.pick([...alphabet]);
            text = [text.slice(0, at) + c + text.slice(at), text.slice(0, at) + text.slice(at + 1),
                text.slice(0, at) + c + text.slice(at + 1)][random.below(3)];
        }
        texts.push(text);
    }
    return texts.map(text => `layout | ${text}`);
}

// ---- The answers of a copy of the rules.

// Answers the questions of one file with a fresh set of the rules, as a fresh native process
// does: the rules' state carries from one question to the next.
function answerer(createRules) {
    const rules = createRules();
    const names = Object.fromEntries(Object.entries(rules.TickResult).map(([name, value]) => [value, name]));
    const desktop = {
        monitors: [], cursor: {x: 0, y: 0}, readable: true, now: 0, later: null,
        cursorPosition(position) {
            if (!this.readable)
                return false;
            position.x = this.cursor.x;
            position.y = this.cursor.y;
            return true;
        },
        moveCursor(target) {
            this.cursor = {x: target.x, y: target.y};
        },
        monitorAt(point) {
            return rules.MonitorAtPoint(this.monitors, point);
        },
        monitorRect(monitor, rect) {
            return rules.RectOfMonitor(this.monitors, monitor, rect);
        },
        // The first reading, then the later one when the clock moves within the tick.
        localTime() {
            const reading = this.now;
            if (this.later !== null)
                this.now = this.later;
            return reading;
        },
    };
    const days = text => rules.ToDateTimeDays(...text.match(dateTimePattern).slice(1).map(Number));

    return question => {
        const c = cells(question);
        if (c[0] === 'lag')
            return bits(rules.LagToDays(Number(c[1])));
        if (c[0] === 'layout') {
            const monitors = parseLayout(c[1]);
            return typeof monitors === 'string' ? `error: ${monitors}` : monitors.map(formatMonitor).join(' ');
        }
        const [, layout, corners, lag, last, lastJump, now, position] = c;
        desktop.monitors = parseLayout(layout);
        const [first, later] = now.split(' ');
        desktop.now = first === '-' ? 0 : days(first);
        desktop.later = later === undefined ? null : days(later);
        desktop.readable = position !== '-';
        desktop.cursor = desktop.readable ? readPoint(position) : {x: 0, y: 0};
        if (corners !== '=')
            rules.ApplySettings(corners === '1', Number(lag));
        if (last !== '=')
            rules.LastPos = readPoint(last);
        if (lastJump !== '=')
            rules.LastJumpTime = days(lastJump);
        const result = rules.CheckCursor(desktop);
        const {x, y} = rules.LastPos;
        return `${desktop.cursor.x},${desktop.cursor.y} ${names[result]} ${x},${y} ${bits(rules.LastJumpTime)}`;
    };
}

function readLines(path) {
    const [, bytes] = GLib.file_get_contents(path);
    const text = new TextDecoder().decode(bytes);
    return text.endsWith('\n') ? text.slice(0, -1).split('\n') : text.split('\n');
}

function writeLines(path, lines) {
    GLib.file_set_contents(path, `${lines.join('\n')}\n`);
}

// How the answers of a copy differ from the native ones: the count, and the first few.
function differences(questions, native, answer) {
    const shown = [];
    let count = 0;
    for (let i = 0; i < questions.length; i++) {
        const own = answer(questions[i]);
        if (own !== native[i] && count++ < 8)
            shown.push(`${questions[i]} -> native ${native[i]}, rules.js ${own}`);
    }
    return {count, shown};
}

// The deliberate faults: each must make some answers differ.
const mutants = [
    {
        name: 'one probe moved by a pixel (the top-left corner\'s diagonal)',
        from: 'return probe(L - M, T - M) ||',
        to: 'return probe(L - M, T - M - 1) ||',
    },
    {
        name: 'one direction test dropped (the top edge\'s)',
        from: 'return towardsTop && probe(x, T - M);',
        to: 'return probe(x, T - M);',
    },
    {
        name: 'the lag in one division of doubles',
        from: 'return Math.sign(milliseconds) * RoundToDouble(significand, exponent);',
        to: 'return milliseconds / 86400000;',
    },
    {
        name: 'the left edge examined before the right one',
        from: `        if (x === R - 1)                    // right edge
            return towardsRight && probe(R - 1 + M, y);
        if (x === L)                        // left edge
            return towardsLeft && probe(L - M, y);`,
        to: `        if (x === L)                        // left edge
            return towardsLeft && probe(L - M, y);
        if (x === R - 1)                    // right edge
            return towardsRight && probe(R - 1 + M, y);`,
    },
    {
        name: 'the jump\'s time taken from the first reading of the clock',
        from: 'LastJumpTime = desktop.localTime();',
        to: 'LastJumpTime = now;',
    },
    {
        name: 'a cursor that could not be read taken as read',
        from: 'if (!desktop.cursorPosition(position))\n            return TickResult.Nothing;',
        to: 'desktop.cursorPosition(position);',
    },
    {
        name: 'the plane\'s lowest pixel taken as off it',
        from: 'if (x < Lowest || x > Highest || y < Lowest || y > Highest)',
        to: 'if (x <= Lowest || x > Highest || y <= Lowest || y > Highest)',
    },
];

async function check(seed, folder, stage43, stage45, rulesPath, faults) {
    const report = createReport('rules');
    const questions = {}, native = {};
    for (const kind of kinds) {
        questions[kind] = readLines(`${folder}/${kind}.questions`);
        native[kind] = readLines(`${folder}/${kind}.native`);
    }
    const total = kinds.reduce((sum, kind) => sum + questions[kind].length, 0);
    print(`# ${total} questions, seed ${seed} (SEED=${seed} asks the same again)`);

    for (const kind of kinds.filter(k => k !== 'layouts')) {
        const errors = native[kind].filter(line => line.startsWith('error'));
        report.result(errors.length === 0 && native[kind].length === questions[kind].length,
            `the native rules answer the ${questions[kind].length} ${kind} questions`,
            `${native[kind].length} answers, ${errors.length} errors: ${errors.slice(0, 3).join('; ')}`);
    }

    imports.searchPath.unshift(stage43);
    const loaders = {
        'as GNOME 43/44 load it (legacy import)': imports.rules.createRules,
        'as GNOME 45+ load it (ES module)': (await import(`file://${stage45}/rules.js`)).createRules,
    };
    const rulesKinds = kinds.filter(k => k !== 'layouts');
    for (const [loading, createRules] of Object.entries(loaders)) {
        for (const kind of rulesKinds) {
            const {count, shown} = differences(questions[kind], native[kind], answerer(createRules));
            report.result(count === 0, `rules.js ${loading} answers the ${questions[kind].length} ${kind} questions ` +
                'like the native rules', [`${count} answers differ`, ...shown].join('\n'));
        }
    }
    const parsed = differences(questions.layouts, native.layouts, answerer(loaders[Object.keys(loaders)[0]]));
    report.result(parsed.count === 0, `the layout parser here reads the ${questions.layouts.length} layout texts ` +
        'as the native one does', [`${parsed.count} answers differ`, ...parsed.shown].join('\n'));

    if (!faults) {
        report.finish();
        return;
    }
    // The copies with a fault, made as the build makes the 45+ module: the text and an export line.
    const [, source] = GLib.file_get_contents(rulesPath);
    const text = new TextDecoder().decode(source);
    const work = GLib.dir_make_tmp('trevasso-mutants-XXXXXX');
    const paths = mutants.map((mutant, i) => {
        if (!text.includes(mutant.from))
            return null;
        const path = `${work}/rules-${i}.js`;
        GLib.file_set_contents(path, `${text.replace(mutant.from, mutant.to)}\nexport {createRules};\n`);
        return path;
    });
    const copies = await Promise.all(paths.map(path => path && import(`file://${path}`)));
    for (const [i, mutant] of mutants.entries()) {
        const name = `a copy of rules.js with ${mutant.name} is told apart`;
        if (!copies[i]) {
            report.result(false, name, `rules.js no longer holds '${mutant.from}'`);
            continue;
        }
        const counts = rulesKinds.map(kind => [kind, differences(questions[kind], native[kind],
            answerer(copies[i].createRules)).count]);
        const differing = counts.reduce((sum, [, count]) => sum + count, 0);
        report.result(differing > 0, `${name}: ${differing} answers differ ` +
            `(${counts.map(([kind, count]) => `${kind} ${count}`).join(', ')})`, 'no answer differs');
    }
    for (const path of paths.filter(p => p))
        GLib.unlink(path);
    GLib.rmdir(work);
    report.finish();
}

const [mode, ...args] = ARGV;
if (mode === 'questions' && args.length === 2) {
    const [seed, folder] = args;
    const lagsApart = readLines(`${folder}/lags-apart.native`)[0].split(' ').map(Number);
    // Each kind from its own numbers, so that a change to one leaves the others' questions as they were.
    const random = n => randomFrom(Number(seed) + n * 0x9e3779b9);
    writeLines(`${folder}/landings.questions`, landingQuestions());
    writeLines(`${folder}/lags.questions`, lagQuestions(random(1), lagsApart));
    writeLines(`${folder}/clock.questions`, clockQuestions(random(2), lagsApart));
    writeLines(`${folder}/walks.questions`, walkQuestions(random(3)));
    writeLines(`${folder}/layouts.questions`, layoutQuestions(random(4)));
} else if (mode === 'check' && (args.length === 5 || args.length === 6 && args[5] === '--no-faults')) {
    const [seed, ...paths] = args.slice(0, 5);
    await check(seed, ...paths.map(path => GLib.canonicalize_filename(path, null)), args.length === 5);
} else {
    printerr('usage: rules_oracle.js questions SEED FOLDER | check SEED FOLDER STAGED_43 STAGED_45 RULES_JS ' +
        '[--no-faults]');
    System.exit(2);
}
