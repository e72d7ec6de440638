/* Trevasso's end-to-end test helper for GNOME 43 and 44 (a legacy GJS script), never shipped:
 * init() makes the state object the shell keeps; its `helper` (helper.js) does the work. */
/* exported init */
const {Clutter, Gio, GLib, Meta} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const Main = imports.ui.main;
const System = imports.system;

const Me = ExtensionUtils.getCurrentExtension();

class Entry {
    constructor() {
        this.helper = Me.imports.helper.createHelper({Clutter, Gio, GLib, Meta, Main, System});
    }

    enable() {
        this.helper.enable();
    }

    disable() {
        this.helper.disable();
    }
}

function init() {
    return new Entry();
}
