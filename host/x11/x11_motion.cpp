#include "x11_motion.h"

#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include "x11_desktop.h"

namespace {

Display* Stream; // the connection RECORD sends the motion on
Window Root;
bool Started = false; // the server has begun to record
bool Ended = false;   // ... and has stopped
bool Moved = false;   // motion came since the last read
bool Latest = false;  // a position from the stream waits for the desktop
ScreenPoint Position{0, 0};
bool OnScreen = false;
bool Refused = false; // the server refused to create or enable the recording

int NoteRefusal(Display*, XErrorEvent*)
{
    Refused = true;
    return 0;
}

// Called by Xlib for each block the server sends; a block of device events holds one
// 32-byte core event. Only the position is kept: the tick wants the latest one.
void Intercept(XPointer, XRecordInterceptData* data)
{
    if (data->category == XRecordStartOfData) {
        Started = true;
    } else if (data->category == XRecordEndOfData) {
        Ended = true;
    } else if (data->category == XRecordFromServer) {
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

} // namespace

bool MotionStreamOpen(Display* display) noexcept
{
    // Asked quietly first: libXtst's own query tells standard error when it is missing.
    int opcode, event, error, major, minor;
    if (!XQueryExtension(display, "RECORD", &opcode, &event, &error) || !XRecordQueryVersion(display, &major, &minor))
        return false;
    Stream = XOpenDisplay(DisplayString(display));
    if (!Stream)
        return false;
    Root = DefaultRootWindow(display);
    // Pointer motion only: no keys, no buttons, no client's requests or replies.
    XRecordRange* range = XRecordAllocRange();
    if (!range) {
        XCloseDisplay(Stream);
        return false;
    }
    range->device_events.first = range->device_events.last = MotionNotify;
    // The server keeps the ranges per client named; device events come whichever client it
    // is, so this one is named (by a resource of its own): no other client's traffic is looked at.
    // A refusal (a server that lets only some clients record) means asking instead, not a fault.
    const auto previousHandler = XSetErrorHandler(NoteRefusal);
    XRecordClientSpec self = XCreatePixmap(display, Root, 1, 1, 1);
    const XRecordContext context = XRecordCreateContext(display, 0, &self, 1, &range, 1);
    XFree(range);
    XSync(display, False);
    if (!Refused && context && XRecordEnableContextAsync(Stream, context, Intercept, nullptr)) {
        XFlush(Stream);
        // The position asked for once recording has begun: every later move comes as motion.
        pollfd wait{ConnectionNumber(Stream), POLLIN, 0};
        while (!Started && !Ended && !Refused) {
            XRecordProcessReplies(Stream);
            if (!Started && !Ended && !Refused && XEventsQueued(Stream, QueuedAlready) == 0)
                poll(&wait, 1, -1);
        }
    }
    XSetErrorHandler(previousHandler);
    if (!Started || Ended || Refused) {
        XCloseDisplay(Stream);
        Stream = nullptr;
        return false;
    }
    X11DesktopAskPointer();
    Latest = false;
    return true;
}

int MotionStreamFd() noexcept { return ConnectionNumber(Stream); }

bool MotionStreamRead() noexcept
{
    Moved = false;
    XRecordProcessReplies(Stream);
    if (Latest)
        X11DesktopPointerAt(Position, OnScreen);
    Latest = false;
    return Moved;
}

bool MotionStreamQueued() noexcept { return XEventsQueued(Stream, QueuedAlready) > 0; }

bool MotionStreamRecording() noexcept { return !Ended; }
