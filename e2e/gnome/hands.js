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
//
// The shell tells of a change by the test helper extension's signal
// org.trevasso.E2eHelper.Changed, and by taking its name org.gnome.Shell on the bus. The harness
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
