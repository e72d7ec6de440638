// GNOME 45 and later: the extension as an ES module. The Extension instance is the state
// object, and its constructor makes nothing else: enable() starts the host shared with the
// 43/44 entry (a fresh set of the rules, the settings, the handlers), disable() stops it.
import Clutter from 'gi://Clutter';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';

import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {startHost} from './host.js';
import {createRules} from './rules.js';

export default class TrevassoExtension extends Extension {
    // Ticks since the shell loaded the extension, across disable and enable (the end-to-end
    // tests sync on them).
    ticks = 0;
    _host = null;

    enable() {
        this._host = startHost({
            GLib, Meta, Clutter, global,
            layoutManager: Main.layoutManager,
            createRules,
            getSettings: () => this.getSettings(),
            logError: (error, message) => console.error(message, error),
        }, this);
    }

    disable() {
        this._host?.stop();
        this._host = null;
    }
}
