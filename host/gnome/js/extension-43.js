// GNOME 43 and 44: the extension as a legacy GJS script. init() makes the state object the
// shell keeps, and nothing else: enable() starts the host shared with the 45+ entry (a fresh
// set of the rules, the settings, the handlers), disable() stops it.

/* exported init */
const {Clutter, GLib, Meta} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const Main = imports.ui.main;

const Me = ExtensionUtils.getCurrentExtension();

class Extension {
    constructor() {
        // Ticks since the shell loaded the extension, across disable and enable (the
        // end-to-end tests sync on them).
        this.ticks = 0;
        this._host = null;
    }

    enable() {
        this._host = Me.imports.host.startHost({
            GLib, Meta, Clutter, global,
            layoutManager: Main.layoutManager,
            createRules: Me.imports.rules.createRules,
            getSettings: () => ExtensionUtils.getSettings(),
            logError: (error, message) => logError(error, message),
        }, this);
    }

    disable() {
        this._host?.stop();
        this._host = null;
    }
}

function init() {
    return new Extension();
}
