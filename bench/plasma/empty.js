// The benchmark's empty KWin script: a handler on workspace.cursorPosChanged that does nothing,
// the cost of KWin calling into a script's engine at each move. Loaded by
// bench/plasma/bench_handlers.sh.
workspace.cursorPosChanged.connect(() => {});
console.info('bench: empty handler connected');
