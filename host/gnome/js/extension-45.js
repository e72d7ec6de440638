// GNOME 45 and later: the extension as an ES module. The Extension instance is the state
// object; enable(), disable() and `ticks` come from the host shared with the 43/44 entry.
import Clutter from 'gi://Clutter';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';

import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {createHost} from './host.js';

export default class TrevassoExtension extends Extension {
    constructor(metadata) {
        super(metadata);
        this._host = createHost({
            GLib, Meta, Clutter, global,
            layoutManager: Main.layoutManager,
            modulePath: GLib.build_filenamev([this.path, 'trevasso.wasm']),
            getSettings: () => this.getSettings(),
            logError: (error, message) => console.error(message, error),
        });
    }

    get ticks() {
        return this._host.ticks;
    }

    enable() {
        this._host.enable();
    }

    disable() {
        this._host.disable();
    }
}
