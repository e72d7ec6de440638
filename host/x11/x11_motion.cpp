#include "x11_motion.h"

#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include "x11_desktop.h"

namespace {

Display* Main;             // the program's connection: the context and the pixmap live there
Display* Stream = nullptr; // the connection RECORD sends the motion on
XRecordContext Context = 0;
Pixmap Self = None; // names the program's connection in the context
Window Root;
int RecordOpcode = 0;
bool Ended = false;  // the server has stopped recording
bool Moved = false;  // motion came since the last read
bool Latest = false; // a position from the stream waits for the desktop
ScreenPoint Position{0, 0};
bool OnScreen = false;
// The program's QueryPointer and WarpPointer requests recorded so far. A motion recorded
// while fewer have come than the desktop sent was handled by the server before the last of
// them, so it is older than the position that one gave (a warp's target, a query's answer).
unsigned long PointerRequestsSeen = 0;

bool Refused = false; // the server refused to create or enable the recording
XErrorHandler PassOn = nullptr;

// Only RECORD's own errors mean a refusal; any other error is the program's handler's.
int NoteRefusal(Display* display, XErrorEvent* error)
{
    if (error->request_code != RecordOpcode)
        return PassOn ? PassOn(display, error) : 0;
    Refused = true;
    return 0;
}

// Called by Xlib for each block the server sends; a block of device events holds one
// 32-byte core event. Only the position is kept: the tick wants the latest one.
void Intercept(XPointer, XRecordInterceptData* data)
{
    if (data->category == XRecordEndOfData) {
        Ended = true;
    } else if (data->category == XRecordFromClient && data->data_len > 0) {
        if (data->data[0] == X_QueryPointer || data->data[0] == X_WarpPointer)
            ++PointerRequestsSeen;
    } else if (data->category == XRecordFromServer && PointerRequestsSeen >= X11DesktopPointerRequests()) {
        const unsigned long bytes = data->data_len * 4;
        for (unsigned long at = 0; at + sizeof(xEvent) <= bytes; at += sizeof(xEvent)) {
            const xEvent* event = reinterpret_cast<const xEvent*>(data->data + at);
            if ((event->u.u.type & 0x7f) != MotionNotify)
                continue;
            Position = {event->u.keyButtonPointer.rootX, event->u.keyButtonPointer.rootY};
            OnScreen = event->u.keyButtonPointer.root == Root;
            Moved = Latest = true;
        }
    }
    XRecordFreeData(data);
}

// The core motion events, and the program's QueryPointer and WarpPointer requests (two
// ranges: the core requests between them are not asked for). Null when out of memory.
bool AllocRanges(XRecordRange* ranges[2]) noexcept
{
    ranges[0] = XRecordAllocRange();
    ranges[1] = XRecordAllocRange();
    if (!ranges[0] || !ranges[1])
        return false;
    ranges[0]->device_events.first = ranges[0]->device_events.last = MotionNotify;
    ranges[0]->core_requests.first = ranges[0]->core_requests.last = X_QueryPointer;
    ranges[1]->core_requests.first = ranges[1]->core_requests.last = X_WarpPointer;
    return true;
}

} // namespace

bool MotionStreamOpen(Display* display) noexcept
{
    // Asked quietly first: libXtst's own query tells standard error when it is missing.
    int event, error, major, minor;
    if (!XQueryExtension(display, "RECORD", &RecordOpcode, &event, &error) ||
        !XRecordQueryVersion(display, &major, &minor))
        return false;
    Main = display;
    Root = DefaultRootWindow(display);
    Stream = XOpenDisplay(DisplayString(display));
    if (!Stream)
        return false;
    XRecordRange* ranges[2];
    bool started = false;
    if (AllocRanges(ranges)) {
        // The server keeps the ranges per client named; device events come whichever client
        // it is, so this one is named (by a resource of its own): no other client's traffic is
        // looked at. A refusal (a server that lets only some clients record) means asking
        // instead, not a fault.
        PassOn = XSetErrorHandler(NoteRefusal);
        Self = XCreatePixmap(display, Root, 1, 1, 1);
        XRecordClientSpec self = Self;
        Context = XRecordCreateContext(display, 0, &self, 1, ranges, 2);
        XSync(display, False);
        if (Refused)
            Context = 0; // not created: nothing to free
        // Enabling waits for the server's first reply (start of data): recording has begun
        // once it returns true, and every later motion comes on the stream.
        started = Context && !Refused && XRecordEnableContextAsync(Stream, Context, Intercept, nullptr);
        XSetErrorHandler(PassOn);
    }
    XFree(ranges[0]);
    XFree(ranges[1]);
    if (!started || Refused) {
        MotionStreamClose();
        return false;
    }
    PointerRequestsSeen = X11DesktopPointerRequests();
    X11DesktopAskPointer();
    Latest = false;
    return true;
}

int MotionStreamFd() noexcept { return ConnectionNumber(Stream); }

// libXtst reads RECORD's data as replies to the enabling request, in Xlib's reply handling:
// none of it is ever queued as an event, so what poll() does not see readable has all been read.
bool MotionStreamRead() noexcept
{
    Moved = false;
    XRecordProcessReplies(Stream);
    if (Latest)
        X11DesktopPointerAt(Position, OnScreen);
    Latest = false;
    return Moved;
}

bool MotionStreamRecording() noexcept { return !Ended; }

void MotionStreamClose() noexcept
{
    // Freed first: freeing a context disables it, so the second connection is an ordinary
    // one again by the time it closes.
    if (Context)
        XRecordFreeContext(Main, Context);
    if (Self != None)
        XFreePixmap(Main, Self);
    Context = 0;
    Self = None;
    XSync(Main, False);
    if (Stream)
        XCloseDisplay(Stream);
    Stream = nullptr;
}
