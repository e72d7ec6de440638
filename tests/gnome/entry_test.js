// The staged entry points outside the shell: the GNOME 43/44 extension.js (a legacy script)
// and the 45+ one (an ES module) are loaded as each shell loads them, over fakes of the
// shell's own modules (imports.misc.extensionUtils and imports.ui.main for 43; for 45+ the
// resource:/// modules, registered here as a GResource): making the state object makes nothing
// of the extension's own; enable() starts it and disable() lets go of all of it; a start that
// fails reaches the shell as enable()'s error. Both prefs.js are loaded (their page needs a
// display, so it is not built here).
// Usage: gjs -m entry_test.js STAGED_43_FOLDER STAGED_45_FOLDER extensions|prefs   (CTest tests
// gnome_entries and gnome_prefs; GI_TYPELIB_PATH must hold Mutter's Meta and Clutter, and
// glib-compile-resources be on PATH)
// Prints TAP; exits 1 when a case failed.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

import {signals} from './fake_signals.js';
import {createReport, same} from './tap.js';

const [stage43, stage45] = ARGV.slice(0, 2).map(path => GLib.canonicalize_filename(path, null));
// The shell loads Mutter's Meta (which holds GTK 3), the preferences run with GTK 4: one
// process cannot load both, so each part runs in a process of its own.
const part = ARGV[2];
const UUID = 'trevasso@trevasso.github.io';

// The shell objects both entries reach, as the newer shells offer them (so neither touches
// Mutter's real Meta and Clutter, which need a running compositor).
const fakes = {pointer: [1915, 500], warps: [], tracker: signals(), layoutManager: signals(), settingsRead: 0};
fakes.settings = Object.assign(signals(), {get_boolean: () => false, get_int: () => 0});
// What the shell's getSettings() does: the extension's settings, or the error of a schema not
// found (settingsMissing).
fakes.settingsMissing = false;
fakes.getSettings = () => {
    fakes.settingsRead++;
    if (fakes.settingsMissing)
        throw new Error('GSettings schema org.gnome.shell.extensions.trevasso not found');
    return fakes.settings;
};
const seat = {warp_pointer: (x, y) => fakes.warps.push([x, y])};
globalThis.global = {
    display: {
        get_n_monitors: () => 2,
        get_monitor_geometry: i => ({x: 1920 * i, y: 0, width: 1920, height: 1080}),
    },
    backend: {get_cursor_tracker: () => fakes.tracker},
    stage: {get_context: () => ({get_backend: () => ({get_default_seat: () => seat})})},
    get_pointer: () => [...fakes.pointer, 0],
};
globalThis.trevassoFakes = fakes;

const folder = GLib.dir_make_tmp('trevasso-entries-XXXXXX');
function write(path, text) {
    const file = Gio.File.new_for_path(`${folder}/${path}`);
    GLib.mkdir_with_parents(file.get_parent().get_path(), 0o700);
    file.replace_contents(new TextEncoder().encode(text), null, false, Gio.FileCreateFlags.NONE, null);
}

// GNOME 43/44's modules for the legacy entry.
write('legacy/misc/extensionUtils.js', `
    const {Gio} = imports.gi;
    function getCurrentExtension() {
        imports.searchPath.unshift(${JSON.stringify(stage43)});
        return {uuid: '${UUID}', dir: Gio.File.new_for_path(${JSON.stringify(stage43)}), imports};
    }
    function getSettings() {
        return globalThis.trevassoFakes.getSettings();
    }`);
write('legacy/ui/main.js', 'var layoutManager = globalThis.trevassoFakes.layoutManager;');
imports.searchPath.unshift(`${folder}/legacy`);

// GNOME 45+'s modules, where the ES entries look for them.
write('resources/main.js', 'export const layoutManager = globalThis.trevassoFakes.layoutManager;');
write('resources/extension.js', `
    export class Extension {
        constructor(metadata) {
            this.metadata = metadata;
        }
        get path() {
            return this.metadata.path;
        }
        getSettings() {
            return globalThis.trevassoFakes.getSettings();
        }
    }`);
write('resources/prefs.js', 'export class ExtensionPreferences {}');
write('resources/fake.gresource.xml', `<?xml version="1.0" encoding="UTF-8"?>
<gresources>
  <gresource prefix="/org/gnome/shell">
    <file alias="ui/main.js">main.js</file>
    <file alias="extensions/extension.js">extension.js</file>
  </gresource>
  <gresource prefix="/org/gnome/Shell/Extensions/js">
    <file alias="extensions/prefs.js">prefs.js</file>
  </gresource>
</gresources>`);
const [compiled] = GLib.spawn_sync(`${folder}/resources`, ['glib-compile-resources', 'fake.gresource.xml'], null,
    GLib.SpawnFlags.SEARCH_PATH, null);
if (!compiled)
    throw new Error('glib-compile-resources failed');
Gio.Resource.load(`${folder}/resources/fake.gresource`)._register();

const report = createReport(`gnome ${part}`);

function connected() {
    return fakes.tracker.connected + fakes.layoutManager.connected + fakes.settings.connected;
}

// The shell's state object as the shell has it before enable(): nothing of the extension's
// own made, read or connected, and the ticks readable.
function madeNothing(stateObject) {
    same([fakes.settingsRead, connected(), stateObject.ticks], [0, 0, 0], 'settings read, handlers, ticks');
}

// enable, one move onto the seam, disable; ticks on the object.
function enableMoveDisable(stateObject) {
    fakes.warps = [];
    stateObject.enable();
    same([fakes.tracker.connected, fakes.layoutManager.connected, fakes.settings.connected], [1, 1, 1],
        'handlers connected');
    const ticks = stateObject.ticks;
    fakes.pointer = [1915, 500];
    fakes.tracker.emit('position-invalidated');
    fakes.pointer = [1919, 500];
    fakes.tracker.emit('position-invalidated');
    same([fakes.warps, stateObject.ticks - ticks], [[[1920, 500]], 2], 'warps and ticks');
    stateObject.disable();
    same(connected(), 0, 'handlers connected after disable');
}

// A start that fails throws out of enable(), where the shell catches it and shows ERROR.
function failedStartThrows(stateObject) {
    fakes.settingsMissing = true;
    let thrown = null;
    try {
        stateObject.enable();
    } catch (error) {
        thrown = error;
    }
    fakes.settingsMissing = false;
    same([String(thrown), connected()], [String(new Error('GSettings schema org.gnome.shell.extensions.trevasso ' +
        'not found')), 0], 'the error enable threw, handlers connected');
}

async function extensionParts() {
    report.test('43/44: init() makes the state object alone; enable and disable run over the shell', () => {
        fakes.settingsRead = 0;
        imports.searchPath.unshift(stage43);
        const stateObject = imports.extension.init();
        madeNothing(stateObject);
        enableMoveDisable(stateObject);
        failedStartThrows(stateObject);
        enableMoveDisable(stateObject);
    });
    await report.testAsync('45+: the Extension, an ES module, makes nothing when made; enable and disable run',
        async () => {
            fakes.settingsRead = 0;
            const {default: TrevassoExtension} = await import(`file://${stage45}/extension.js`);
            const [, bytes] = GLib.file_get_contents(`${stage45}/metadata.json`);
            const extension = new TrevassoExtension({...JSON.parse(new TextDecoder().decode(bytes)), path: stage45});
            madeNothing(extension);
            enableMoveDisable(extension);
            failedStartThrows(extension);
            enableMoveDisable(extension);
        });
}

async function prefsParts() {
    imports.gi.versions.Gtk = '4.0';
    await import('gi://Gtk?version=4.0');
    report.test('43/44: prefs.js loads and has init() and fillPreferencesWindow()', () => {
        imports.searchPath.unshift(stage43);
        const prefs = imports.prefs;
        same([typeof prefs.init, typeof prefs.fillPreferencesWindow], ['function', 'function'], 'its functions');
    });
    await report.testAsync('45+: prefs.js loads as an ES module with its ExtensionPreferences', async () => {
        const {default: TrevassoPreferences} = await import(`file://${stage45}/prefs.js`);
        same(typeof TrevassoPreferences.prototype.fillPreferencesWindow, 'function', 'fillPreferencesWindow');
    });
}

await (part === 'prefs' ? prefsParts() : extensionParts());
GLib.spawn_sync(null, ['rm', '-rf', folder], null, GLib.SpawnFlags.SEARCH_PATH, null);
report.finish();
