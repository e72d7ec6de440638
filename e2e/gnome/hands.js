// The end-to-end harness's hands and eyes on a headless GNOME Shell (gjs, on the shell's
// session bus): holds one RemoteDesktop session, which lives as long as this process's bus
// connection, and answers one command a line with one line, "ok ..." or "fail <why>".
//
//   move DX DY          one relative pointer motion, as a mouse makes it
//   pace N DX US        N relative motions of DX, -DX, DX... pixels, one every US microseconds
//                       as a mouse reports them (none waits for the shell), the last sent
//                       when it answers
//   button CODE DOWN    a pointer button (evdev code, 272 is the left one) pressed (1) or released (0)
//   eval JS             org.gnome.Shell.Eval (unsafe mode): "ok RESULT", the shell's JSON text
//   state               org.gnome.Mutter.DisplayConfig.GetCurrentState as one line of JSON
//   apply JSON          ApplyMonitorsConfig(serial, 1 (temporary), logical monitors, {}) with
//                       JSON {"serial": N, "monitors": [[x, y, primary, connector, mode], ...]}
//   pid NAME            "ok PID": the process that owns the bus name NAME
//   changes             "ok N": how often the shell has told of a change so far
//   after N MS          waits until the shell tells of a change after the Nth: "ok M", M > N;
//                       MS is only a fuse
//   widget WINDOW|NAME  the widget named NAME in the window named WINDOW on the accessibility bus
//                       (AT-SPI, as a screen reader sees it): "ok {"role": ..., "actions": [...],
//                       "checked": BOOL, "value": N}" ("value" for widgets with one), "ok null"
//                       while there is none
//   act WINDOW|NAME|ACTION  does the widget's action ACTION (AT-SPI's DoAction), as a screen reader
//   set-value WINDOW|NAME|N sets the widget's value (AT-SPI's Value), as a screen reader
//   screenshot PATH     org.gnome.Shell.Screenshot.ScreenshotWindow of the focused window, with its
//                       frame, into PATH (a PNG)
//
// The shell tells of a change by the test helper extension's signal
// org.trevasso.E2eHelper.Changed, and by taking its name org.gnome.Shell on the bus; once a
// widget was asked for, every event on the accessibility bus counts as a change too (an
// application joining it, a widget added or changed). The harness
// (e2e/gnome/adapter.py, e2e/gnome/shell.py) decides what to wait for: it reads `changes`, asks its
// question, and when the answer is not yet the one it waits for, waits with `after`. Signals
// that come while this process is busy are queued by the bus connection, so none is missed.
const {Gio, GLib} = imports.gi;

const bus = Gio.DBus.session;

let changes = 0;
bus.signal_subscribe(null, 'org.trevasso.E2eHelper', 'Changed', '/org/trevasso/E2eHelper', null,
    Gio.DBusSignalFlags.NONE, () => changes++);
Gio.bus_watch_name_on_connection(bus, 'org.gnome.Shell', Gio.BusNameWatcherFlags.NONE, () => changes++, null);

// Runs what the bus connection has queued for this process.
function dispatch(mayBlock) {
    const context = GLib.MainContext.default();
    if (mayBlock)
        context.iteration(true);
    while (context.pending())
        context.iteration(false);
}

function after(seen, fuseMs) {
    let fuseOut = false;
    const fuse = GLib.timeout_add(GLib.PRIORITY_DEFAULT, fuseMs, () => {
        fuseOut = true;
        return GLib.SOURCE_REMOVE;
    });
    dispatch(false);
    while (changes <= seen && !fuseOut)
        dispatch(true);
    if (!fuseOut)
        GLib.Source.remove(fuse);
    return changes > seen ? `ok ${changes}` : `fail the shell told of no change in ${fuseMs} ms`;
}

function call(name, path, iface, method, args, replyType) {
    return bus.call_sync(name, path, iface, method, args, replyType ? new GLib.VariantType(replyType) : null,
        Gio.DBusCallFlags.NO_AUTO_START, 10000, null);
}

function remoteSession() {
    const [path] = call('org.gnome.Mutter.RemoteDesktop', '/org/gnome/Mutter/RemoteDesktop',
        'org.gnome.Mutter.RemoteDesktop', 'CreateSession', null, '(o)').deepUnpack();
    call('org.gnome.Mutter.RemoteDesktop', path, 'org.gnome.Mutter.RemoteDesktop.Session', 'Start', null, null);
    return path;
}

let session = null;

// The accessibility bus, through libatspi (the shell's own release of it), joined at the first
// question about a widget; from then on its events count as changes.
let Atspi = null;
const A11Y_EVENTS = ['object:children-changed', 'object:state-changed', 'object:property-change',
    'object:value-changed', 'window:create'];

function a11y() {
    if (!Atspi) {
        Atspi = imports.gi.Atspi;
        Atspi.init();
        // Nothing cached: libatspi would update a cached state only when the toolkit's event has
        // been dispatched here, so a widget read just after its action could show the old one.
        // Uncached, every read is a call the application answers in order after the action.
        Atspi.get_desktop(0).set_cache_mask(Atspi.Cache.NONE);
        const listener = Atspi.EventListener.new(() => changes++);
        for (const event of A11Y_EVENTS)
            listener.register(event);
        // Held for good: the listener lives as long as this process.
        a11y.listener = listener;
    }
    return Atspi;
}

function findNamed(accessible, name, depth) {
    if (accessible.get_name() === name && accessible.get_role() !== Atspi.Role.LABEL &&
        accessible.get_role() !== Atspi.Role.LIST_ITEM)
        return accessible;
    for (let i = 0; depth < 40 && i < accessible.get_child_count(); i++) {
        const child = accessible.get_child_at_index(i);
        const found = child && findNamed(child, name, depth + 1);
        if (found)
            return found;
    }
    return null;
}

// The widget NAME (not its label or its row, which share the name) in the window WINDOW of any
// application on the accessibility bus.
function widget(windowName, name) {
    const desktop = a11y().get_desktop(0);
    for (let i = 0; i < desktop.get_child_count(); i++) {
        const application = desktop.get_child_at_index(i);
        for (let j = 0; application && j < application.get_child_count(); j++) {
            const window = application.get_child_at_index(j);
            const found = window && window.get_name() === windowName && findNamed(window, name, 0);
            if (found)
                return found;
        }
    }
    return null;
}

function describe(found) {
    const action = found.get_action_iface();
    const actions = [];
    for (let i = 0; action && i < action.get_n_actions(); i++)
        actions.push(action.get_action_name(i));
    const value = found.get_value_iface();
    return {
        role: found.get_role_name(), actions,
        checked: found.get_state_set().contains(Atspi.StateType.CHECKED),
        ...value ? {value: value.get_current_value()} : {},
    };
}

function widgetOrFail(windowName, name) {
    const found = widget(windowName, name);
    if (!found)
        throw new Error(`no widget '${name}' in a window '${windowName}' on the accessibility bus`);
    return found;
}

// Sends without waiting for the shell's reply: a mouse's reports do not wait for the shell either.
function sessionSend(method, args) {
    if (!session)
        session = remoteSession();
    const message = Gio.DBusMessage.new_method_call('org.gnome.Mutter.RemoteDesktop', session,
        'org.gnome.Mutter.RemoteDesktop.Session', method);
    message.set_body(args);
    message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED);
    bus.send_message(message, Gio.DBusSendMessageFlags.NONE);
}

// Each motion at its time, counted from the first, so a late one does not delay the rest.
function pace(count, dx, periodUs) {
    const start = GLib.get_monotonic_time();
    for (let n = 0; n < count; n++) {
        const wait = start + n * periodUs - GLib.get_monotonic_time();
        if (wait > 0)
            GLib.usleep(wait);
        sessionSend('NotifyPointerMotionRelative', new GLib.Variant('(dd)', [n % 2 === 0 ? dx : -dx, 0]));
    }
    bus.flush_sync(null);
}

function sessionCall(method, args) {
    if (!session)
        session = remoteSession();
    call('org.gnome.Mutter.RemoteDesktop', session, 'org.gnome.Mutter.RemoteDesktop.Session', method, args, null);
}

function answer(line) {
    const space = line.indexOf(' ');
    const word = space < 0 ? line : line.slice(0, space);
    const rest = space < 0 ? '' : line.slice(space + 1);
    if (word === 'move') {
        const [dx, dy] = rest.split(' ').map(Number);
        sessionCall('NotifyPointerMotionRelative', new GLib.Variant('(dd)', [dx, dy]));
        return 'ok';
    }
    if (word === 'pace') {
        const [count, dx, periodUs] = rest.split(' ').map(Number);
        pace(count, dx, periodUs);
        return 'ok';
    }
    if (word === 'button') {
        const [code, down] = rest.split(' ').map(Number);
        sessionCall('NotifyPointerButton', new GLib.Variant('(ib)', [code, down !== 0]));
        return 'ok';
    }
    if (word === 'eval') {
        const [success, result] = call('org.gnome.Shell', '/org/gnome/Shell', 'org.gnome.Shell', 'Eval',
            new GLib.Variant('(s)', [rest]), '(bs)').deepUnpack();
        return success ? `ok ${result}` : `fail the shell's Eval said: ${result}`;
    }
    if (word === 'state') {
        const state = call('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig',
            'org.gnome.Mutter.DisplayConfig', 'GetCurrentState', null, null).recursiveUnpack();
        return `ok ${JSON.stringify(state)}`;
    }
    if (word === 'apply') {
        const config = JSON.parse(rest);
        const logical = config.monitors.map(([x, y, primary, connector, mode]) =>
            [x, y, 1.0, 0, primary, [[connector, mode, {}]]]);
        call('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig', 'org.gnome.Mutter.DisplayConfig',
            'ApplyMonitorsConfig', new GLib.Variant('(uua(iiduba(ssa{sv}))a{sv})', [config.serial, 1, logical, {}]),
            null);
        return 'ok';
    }
    if (word === 'pid') {
        const [pid] = call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [rest]), '(u)').deepUnpack();
        return `ok ${pid}`;
    }
    if (word === 'changes') {
        dispatch(false);
        return `ok ${changes}`;
    }
    if (word === 'after') {
        const [seen, fuseMs] = rest.split(' ').map(Number);
        return after(seen, fuseMs);
    }
    if (word === 'widget') {
        const [windowName, name] = rest.split('|');
        const found = widget(windowName, name);
        return `ok ${JSON.stringify(found ? describe(found) : null)}`;
    }
    if (word === 'act') {
        const [windowName, name, actionName] = rest.split('|');
        const action = widgetOrFail(windowName, name).get_action_iface();
        for (let i = 0; action && i < action.get_n_actions(); i++) {
            if (action.get_action_name(i) === actionName)
                return action.do_action(i) ? 'ok' : `fail '${name}' refused its action '${actionName}'`;
        }
        return `fail '${name}' has no action '${actionName}'`;
    }
    if (word === 'set-value') {
        const [windowName, name, value] = rest.split('|');
        const valued = widgetOrFail(windowName, name).get_value_iface();
        if (!valued)
            return `fail '${name}' has no value`;
        return valued.set_current_value(Number(value)) ? 'ok' : `fail '${name}' refused the value ${value}`;
    }
    if (word === 'screenshot') {
        const [done] = call('org.gnome.Shell.Screenshot', '/org/gnome/Shell/Screenshot', 'org.gnome.Shell.Screenshot',
            'ScreenshotWindow', new GLib.Variant('(bbbs)', [true, false, false, rest]), '(bs)').deepUnpack();
        return done ? 'ok' : 'fail the shell made no screenshot';
    }
    return `fail unknown command '${word}'`;
}

const input = new Gio.DataInputStream({base_stream: new Gio.UnixInputStream({fd: 0})});
const output = new Gio.DataOutputStream({base_stream: new Gio.UnixOutputStream({fd: 1})});
for (;;) {
    const [bytes] = input.read_line_utf8(null);
    if (bytes === null)
        break;
    let reply;
    try {
        reply = answer(bytes.trim());
    } catch (e) {
        reply = `fail ${String(e.message || e).replace(/\n/g, ' ')}`;
    }
    output.put_string(`${reply}\n`, null);
    output.flush(null);
}
