// The benchmark's bare KWin script: what any script of Trevasso's kind does at each pointer
// move and no more, a handler on workspace.cursorPosChanged that reads workspace.cursorPos.
// Loaded with org.kde.kwin.Scripting.loadScript by bench/plasma/bench_handlers.sh.
const position = {x: 0, y: 0};
workspace.cursorPosChanged.connect(() => {
    const cursor = workspace.cursorPos;
    position.x = cursor.x;
    position.y = cursor.y;
});
console.info('bench: bare handler connected');
