// GNOME 45 and later: the preferences as an ES module (page shared with 43/44).
import Adw from 'gi://Adw';
import Gio from 'gi://Gio';
import Gtk from 'gi://Gtk';

import {ExtensionPreferences} from 'resource:///org/gnome/Shell/Extensions/js/extensions/prefs.js';

import {MaxLagMilliseconds} from './rules.js';
import {fillSettingsPage} from './settingsPage.js';

export default class TrevassoPreferences extends ExtensionPreferences {
    fillPreferencesWindow(window) {
        fillSettingsPage(window, this.getSettings(), {Adw, Gio, Gtk}, MaxLagMilliseconds);
    }
}
