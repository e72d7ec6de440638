// The end-to-end harness's eyes in KWin: tells e2e/plasma/hands.cpp where the pointer is, at
// load and after every move. Loaded with org.kde.kwin.Scripting.loadScript, after Trevasso's
// script, so for each move Trevasso's tick has run when the report is sent.
function report() {
    const cursor = workspace.cursorPos;
    callDBus('io.github.trevasso.Hands', '/Hands', 'io.github.trevasso.Hands', 'Moved', cursor.x, cursor.y);
}
workspace.cursorPosChanged.connect(report);
report();
