// A GObject's signals as far as the extension's host uses them, for the tests under gjs:
// connect, disconnect (of a handler it gave out: anything else is a fault of the host), emit
// (to the handlers of that signal, and of its details: 'changed' reaches 'changed::lag'), and
// how many handlers are connected.
export function signals() {
    const handlers = new Map();
    let nextId = 1;
    return {
        connect(name, handler) {
            handlers.set(nextId, {name, handler});
            return nextId++;
        },
        disconnect(id) {
            if (!handlers.delete(id))
                throw new Error(`disconnect of unknown handler ${id}`);
        },
        emit(name, ...args) {
            for (const {name: n, handler} of [...handlers.values()]) {
                if (n === name || name.startsWith(`${n}::`))
                    handler(this, ...args);
            }
        },
        get connected() {
            return handlers.size;
        },
    };
}
