// The preferences page: the two settings, bound to the extension's GSettings keys, so a
// change applies at once. Shared by both prefs.js entries, loaded like host.js (the build
// appends an `export` line for 45+), so the toolkit comes in as `gi`: {Adw, Gio, Gtk}, and the
// largest lag as rules.js's MaxLagMilliseconds.

/* exported fillSettingsPage */

// libadwaita 1.2 (GNOME 43) has no switch or spin row of its own, so plain rows hold them.
function fillSettingsPage(window, settings, gi, maxLagMilliseconds) {
    const {Adw, Gio, Gtk} = gi;
    // The window keeps the settings alive as long as it shows them.
    window._trevassoSettings = settings;

    const group = new Adw.PreferencesGroup({
        title: 'Carrying the pointer',
        description: 'Changes apply at once.',
    });

    const cornersRow = new Adw.ActionRow({
        title: 'Only at corners',
        subtitle: 'Carry the pointer only at the corners of a monitor, not along its edges',
    });
    const cornersSwitch = new Gtk.Switch({valign: Gtk.Align.CENTER});
    settings.bind('corners', cornersSwitch, 'active', Gio.SettingsBindFlags.DEFAULT);
    cornersRow.add_suffix(cornersSwitch);
    cornersRow.activatable_widget = cornersSwitch;
    group.add(cornersRow);

    const lagRow = new Adw.ActionRow({
        title: 'Lag',
        subtitle: 'Minimum time between two jumps, in milliseconds; 0 for none',
    });
    const lagButton = new Gtk.SpinButton({
        adjustment: new Gtk.Adjustment({
            lower: 0, upper: maxLagMilliseconds, step_increment: 50, page_increment: 500,
        }),
        numeric: true,
        valign: Gtk.Align.CENTER,
    });
    settings.bind('lag', lagButton, 'value', Gio.SettingsBindFlags.DEFAULT);
    lagRow.add_suffix(lagButton);
    lagRow.activatable_widget = lagButton;
    group.add(lagRow);

    const page = new Adw.PreferencesPage({title: 'Trevasso', icon_name: 'input-mouse-symbolic'});
    page.add(group);
    window.add(page);
    return page;
}
