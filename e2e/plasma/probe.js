// The end-to-end harness's eyes in KWin: tells e2e/plasma/hands.cpp where the pointer is, at
// load and after every move, and which outputs KWin has (as scripts see them, Trevasso's too),
// at load and after every change of them. Loaded with org.kde.kwin.Scripting.loadScript.
function report() {
    const cursor = workspace.cursorPos;
    callDBus('io.github.trevasso.Hands', '/Hands', 'io.github.trevasso.Hands', 'Moved', cursor.x, cursor.y);
}
function reportScreens() {
    const text = workspace.screens.map(output => {
        const g = output.geometry;
        return `${g.x},${g.y},${g.width},${g.height}`;
    }).join(' ');
    callDBus('io.github.trevasso.Hands', '/Hands', 'io.github.trevasso.Hands', 'Screens', text);
}
workspace.cursorPosChanged.connect(report);
workspace.screensChanged.connect(reportScreens);
report();
reportScreens();
