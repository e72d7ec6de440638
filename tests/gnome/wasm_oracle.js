// The module built for the GNOME Shell extension asked the landing oracle's questions
// (e2e/oracle/landing.h): "LAYOUT | WORDS | LASTX,LASTY | X,Y" -> "X,Y", the pointer after
// the tick. Runs under gjs, the engine of the shell, through the module's own exports.
//   gjs -m wasm_oracle.js questions          prints the fixed set of questions tests/check_wasm.sh asks
//   gjs -m wasm_oracle.js answers MODULE     answers the questions on stdin, one a line
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

// Layouts as the end-to-end tables write them (the primary at 0,0): steps between monitors
// of different sizes, a corner-only touch, negative coordinates, and tiny monitors whose
// every pixel lies near an edge.
const layouts = [
    '1920x1080@0,0 1280x1024@1920,56',
    '1920x1080@0,0 1280x1024@-1280,28',
    '1920x1080@0,0 1920x1080@1920,1080',
    '1920x1080@0,0 1920x1080@0,1080 1920x1080@1920,1080',
    '2560x1440@0,0 1920x1080@2560,360 1280x1024@-1280,-1024 1024x768@100,1440',
    '4x3@0,0 2x2@4,3 3x2@-3,1 1x1@4,-1',
];
// Where the pointer came from, relative to where it is now: the eight directions, near and
// a step away, and standing still.
const lastOffsets = [[0, 0], [-1, 0], [1, 0], [0, -1], [0, 1], [-3, -3], [3, 3], [-3, 3], [3, -3], [-5, 0], [0, 5]];

function parseLayout(text) {
    return text.split(' ').map(word => {
        const [, w, h, l, t] = word.match(/^(\d+)x(\d+)@(-?\d+),(-?\d+)$/).map(Number);
        return [l, t, w, h];
    });
}

// Every pixel within two of a corner, and a few spread along each edge with their neighbours.
function pointsNearBorders(monitors) {
    const points = new Set();
    const add = (x, y) => points.add(`${x},${y}`);
    for (const [l, t, w, h] of monitors) {
        const r = l + w - 1, b = t + h - 1;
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
    return [...points];
}

function questions() {
    const lines = [];
    for (const layout of layouts) {
        for (const point of pointsNearBorders(parseLayout(layout))) {
            const [x, y] = point.split(',').map(Number);
            for (const words of ['', 'corners']) {
                for (const [dx, dy] of lastOffsets)
                    lines.push(`${layout} | ${words} | ${x + dx},${y + dy} | ${x},${y}`);
            }
        }
    }
    return lines;
}

function answerer(modulePath) {
    let pointer = [0, 0];
    let words = null;
    const desktop = {
        readPointer(address) {
            words[address >> 2] = pointer[0];
            words[(address >> 2) + 1] = pointer[1];
            return 1;
        },
        warpPointer(x, y) {
            pointer = [x, y];
        },
        readLocalTime() {
            throw new Error('the oracle\'s questions have no lag');
        },
    };
    const [, bytes] = GLib.file_get_contents(modulePath);
    const module = new WebAssembly.Instance(new WebAssembly.Module(bytes), {desktop}).exports;
    words = new Int32Array(module.memory.buffer);
    // One monitor far larger than any question's layout: a tick on it with the pointer at
    // LAST only remembers LAST, as the oracle sets it before its tick.
    const everywhere = [-1073741824, -1073741824, 2147483647, 2147483647];

    return question => {
        const [layout, switchWords, last, position] = question.split('|').map(cell => cell.trim());
        module.configure(switchWords === 'corners' ? 1 : 0, 0);
        module.clearMonitors();
        module.addMonitor(...everywhere);
        pointer = last.split(',').map(Number);
        module.tick();
        module.clearMonitors();
        for (const monitor of parseLayout(layout))
            module.addMonitor(...monitor);
        pointer = position.split(',').map(Number);
        module.tick();
        return `${pointer[0]},${pointer[1]}`;
    };
}

const [mode, modulePath] = ARGV;
if (mode === 'questions') {
    print(questions().join('\n'));
} else if (mode === 'answers' && modulePath) {
    const answer = answerer(modulePath);
    const input = new Gio.DataInputStream({base_stream: new Gio.UnixInputStream({fd: 0, close_fd: false})});
    const decoder = new TextDecoder();
    const out = [];
    for (let line; ([line] = input.read_line(null)) && line !== null;)
        out.push(answer(decoder.decode(line)));
    print(out.join('\n'));
} else {
    printerr('usage: wasm_oracle.js questions | answers MODULE');
    System.exit(2);
}
