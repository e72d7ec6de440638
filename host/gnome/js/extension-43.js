// GNOME 43 and 44: the extension as a legacy GJS script. init() gives the shell the state
// object (enable(), disable(), ticks) made by the host shared with the 45+ entry.

/* exported init */
const {Clutter, GLib, Meta} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const Main = imports.ui.main;

const Me = ExtensionUtils.getCurrentExtension();

function init() {
    return Me.imports.host.createHost({
        GLib, Meta, Clutter, global,
        layoutManager: Main.layoutManager,
        modulePath: Me.dir.get_child('trevasso.wasm').get_path(),
        getSettings: () => ExtensionUtils.getSettings(),
        logError: (error, message) => logError(error, message),
    });
}
