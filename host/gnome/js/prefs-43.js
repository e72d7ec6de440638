// GNOME 43 and 44: the preferences as a legacy GJS script (page shared with 45+).

/* exported init, fillPreferencesWindow */
const {Adw, Gio, Gtk} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;

const Me = ExtensionUtils.getCurrentExtension();

function init() {
}

function fillPreferencesWindow(window) {
    Me.imports.settingsPage.fillSettingsPage(window, ExtensionUtils.getSettings(), {Adw, Gio, Gtk},
        Me.imports.rules.MaxLagMilliseconds);
}
