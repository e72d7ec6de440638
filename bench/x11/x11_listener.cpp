// A bare X client for the X11 benchmarks: it receives pointer motion one way and does
// nothing with it, the least any program woken that way can cost the X server and itself.
//   x11_listener record       RECORD, core MotionNotify device events only (root position)
//   x11_listener raw          XInput 2 raw motion on the root window (no position)
//   x11_listener raw-query    the same and one XQueryPointer per wake-up (a round trip)
//   x11_listener motion       XInput 2 motion on the root window (root position, but only
//                             while no window under the pointer takes the motion itself)
// It prints "ready" once the server sends it the motion, runs until SIGTERM or SIGINT, then
// prints the events and wake-ups it had and the last position it learnt. With -v it prints
// every event's type, position, root window and same-screen flag on stderr as it comes.
// Build: g++ -O2 x11_listener.cpp -lXtst -lXi -lX11
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <cstring>

namespace {

bool Started = false; // RECORD: the server has begun to send
unsigned long Events = 0;
unsigned long Wakeups = 0;
int LastX = -1, LastY = -1;
bool Verbose = false;

void Intercept(XPointer, XRecordInterceptData* data)
{
    if (data->category == XRecordStartOfData)
        Started = true;
    if (data->category == XRecordFromServer && data->data_len * 4 >= sizeof(xEvent)) {
        const xEvent* event = reinterpret_cast<const xEvent*>(data->data);
        ++Events;
        LastX = event->u.keyButtonPointer.rootX;
        LastY = event->u.keyButtonPointer.rootY;
        if (Verbose)
            std::fprintf(stderr, "%d %d %d root %lx same %d\n", event->u.u.type & 0x7f, LastX, LastY,
                         static_cast<unsigned long>(event->u.keyButtonPointer.root),
                         event->u.keyButtonPointer.sameScreen);
    }
    XRecordFreeData(data);
}

bool SelectXI(Display* display, int type)
{
    int opcode, event, error, major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success)
        return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    return true;
}

void Query(Display* display)
{
    Window root, child;
    int wx, wy;
    unsigned buttons;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &LastX, &LastY, &wx, &wy, &buttons);
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[argc - 1] : "";
    Verbose = argc > 2 && std::strcmp(argv[1], "-v") == 0;
    const bool record = std::strcmp(mode, "record") == 0;
    const bool query = std::strcmp(mode, "raw-query") == 0;
    const bool raw = query || std::strcmp(mode, "raw") == 0;
    const bool motion = std::strcmp(mode, "motion") == 0;
    if (!record && !raw && !motion) {
        std::fprintf(stderr, "usage: x11_listener [-v] record|raw|raw-query|motion\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const int signalFd = signalfd(-1, &stop, 0);

    Display* display = XOpenDisplay(nullptr);
    Display* data = record ? XOpenDisplay(nullptr) : display;
    if (!display || !data) {
        std::fprintf(stderr, "x11_listener: no X display\n");
        return 2;
    }
    if (record) {
        int major, minor;
        if (!XRecordQueryVersion(display, &major, &minor)) {
            std::fprintf(stderr, "x11_listener: no RECORD extension\n");
            return 2;
        }
        XRecordRange* range = XRecordAllocRange();
        range->device_events.first = range->device_events.last = MotionNotify;
        // As the program asks: its own client named, so no client's traffic is looked at.
        XRecordClientSpec self = XCreatePixmap(display, DefaultRootWindow(display), 1, 1, 1);
        XRecordContext context = XRecordCreateContext(display, 0, &self, 1, &range, 1);
        XFree(range);
        XSync(display, False);
        if (!context || !XRecordEnableContextAsync(data, context, Intercept, nullptr)) {
            std::fprintf(stderr, "x11_listener: cannot record\n");
            return 2;
        }
        pollfd wait{ConnectionNumber(data), POLLIN, 0};
        for (XRecordProcessReplies(data); !Started; XRecordProcessReplies(data))
            poll(&wait, 1, -1);
    } else if (!SelectXI(display, motion ? XI_Motion : XI_RawMotion)) {
        std::fprintf(stderr, "x11_listener: no XInput 2\n");
        return 2;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);

    pollfd waits[2] = {{ConnectionNumber(data), POLLIN, 0}, {signalFd, POLLIN, 0}};
    for (;;) {
        if (record) {
            XRecordProcessReplies(data);
        } else {
            bool moved = false;
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != GenericEvent || !XGetEventData(display, &event.xcookie))
                    continue;
                moved = true;
                ++Events;
                if (motion) {
                    const XIDeviceEvent* device = static_cast<XIDeviceEvent*>(event.xcookie.data);
                    LastX = static_cast<int>(device->root_x);
                    LastY = static_cast<int>(device->root_y);
                }
                XFreeEventData(display, &event.xcookie);
            }
            if (moved && query)
                Query(display);
            if (XEventsQueued(display, QueuedAlready) > 0)
                continue;
        }
        if (poll(waits, 2, -1) < 0 || waits[1].revents)
            break;
        ++Wakeups;
    }
    std::printf("events %lu wakeups %lu last %d %d\n", Events, Wakeups, LastX, LastY);
    return 0;
}
