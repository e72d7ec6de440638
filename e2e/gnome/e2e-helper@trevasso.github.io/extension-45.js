/* Trevasso's end-to-end test helper for GNOME 45 and later (an ES module), never shipped: the
 * Extension instance is the state object the shell keeps; its `helper` (helper.js) does the work. */
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import System from 'system';

import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {createHelper} from './helper.js';

export default class E2eHelperExtension extends Extension {
    helper = createHelper({Clutter, Gio, GLib, Meta, Main, System});

    enable() {
        this.helper.enable();
    }

    disable() {
        this.helper.disable();
    }
}
