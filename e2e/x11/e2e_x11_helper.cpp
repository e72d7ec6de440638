// The end-to-end harness's hands and eyes on an X server, for the native X11 program:
// moves the pointer as a mouse does (XTest relative motion), holds its buttons, reads it
// back, lists the monitors and waits until the program has read every motion. The harness
// starts, signals and reaps the program itself (e2e/x11/adapter.py) and tells this helper
// its process id.
//
//   e2e_x11_helper monitors   prints the monitors and exits
//   e2e_x11_helper serve      reads commands from stdin, one per line
//
// Every command is answered with one line: "ok ..." or "fail <why>". Positions are X root
// coordinates.
//
//   monitors              "ok L,T,R,B* L,T,R,B ...": the active CRTCs, the primary starred
//   cursor                "ok X Y": where the pointer is
//   park X Y              warps the pointer there; only while the program does not run
//   watch PID             the program just started as process PID: its requests are counted
//                         from now on, its start included
//   started               waits until the program began to record motion, or selected raw
//                         motion (its start-up is over)
//   move X Y              one relative motion to X,Y; once the program has settled (below),
//                         "ok X Y" with where the pointer is then
//   burst N X Y           N relative motions ending at X,Y, sent at once (the program reads
//                         them in one go), then as `move`
//   ahead-of-jump X Y X2 Y2  a move to X,Y that makes the program jump, then a motion to
//                         X2,Y2 that the server takes in before that jump (the server held
//                         meanwhile), read by the program after it jumped; then as `move`
//   tick                  waits until the program has settled; "ok N": the times it did
//   count                 "ok N": the program's wake-ups so far, without bringing one
//   jump-by-itself        waits, moving nothing, until the program jumps, and it settled
//   jumps, seen           the program's jumps; what was seen since the last motion
//   press N, release N    presses or releases mouse button N, as a mouse does (XTest)
//   buttons               "ok N ...": the buttons the X server has down ("ok" for none)
//   grab, ungrab          this helper grabs the pointer actively (as a drag in an
//                         application does), or lets it go
//   window X Y W H        maps a window of this helper there that selects pointer motion
//                         itself (core and XInput 2); `clear` unmaps them and lets go the grab
//   keys N                types N keys (XTest); "ok" when the program did not wake for them
//   asks                  "ok ...": what the program asked RECORD to record, when that is
//                         pointer motion and its own pointer queries and warps, nothing else
//   unrecord              ends the program's recording, as any client may, and waits until
//                         the program selected raw motion instead (or ended) and settled
//   closed                "ok" when the program, gone on without RECORD, holds one socket and
//                         neither the pixmap nor the context it recorded with
//   await X Y             waits until the pointer is at X,Y (on a server without RECORD)
//
// The program is watched without touching it: the X RECORD extension reports every client's
// QueryPointer, WarpPointer (a jump), XISelectEvents and RECORD requests (start-up is over),
// and this helper's own XTest motions, in the order the server dispatched them. Clients are
// told apart by their process id (X-Resource). The program learns the pointer's position
// from the motion events RECORD sends it, with no request of its own; that it has read and
// acted on all of them is seen from Linux: it sleeps in poll() and none of its sockets holds
// unread bytes, either way (sock_diag). Without RECORD (and so without XTEST) it parks the
// pointer and waits for it to move, no more.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/record.h>
#include <X11/extensions/xtestproto.h>

#include <X11/extensions/recordproto.h>
#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../program_watch.h"

namespace {

constexpr int FuseMs = 10000;  // a generous bound on anything the program does
constexpr int PollMs = 10;     // how often the server is asked to send what it recorded
constexpr int QuietPollMs = 1; // how often the program's state is read while waiting for it
constexpr int XISelectEventsOpcode = 46;

struct Rect {
    int left, top, right, bottom;
    bool primary;
};

Display* Dpy = nullptr;       // commands, motion, pointer queries, RandR, X-Resource
Display* RecordDpy = nullptr; // the RECORD data connection
XRecordContext Context = 0;
Window Root = 0;
int XTestOpcode = 0;
int XInputOpcode = 0;
int RecordOpcode = 0;
bool Faking = false;    // the server has XTEST: this helper moves as a mouse does
bool Recording = false; // the server has RECORD: the program's requests are seen
bool ServerGone = false;
std::vector<Window> Windows; // mapped by `window`
int Diag = -1;               // a sock_diag socket

// What RECORD has reported, in the server's order.
struct Seen {
    unsigned long movesSent = 0; // XTest motions this helper sent
    unsigned long movesSeen = 0; // ... and RECORD has reported
    unsigned long ticks = 0;     // program's QueryPointer requests since its start
    unsigned long warps = 0;     // program's WarpPointer requests since its start
    unsigned long ticksSinceMove = 0;
    unsigned long warpsSinceMove = 0;
    unsigned long settled = 0; // times the program was seen settled
    bool selected = false;     // program began to record motion or selected raw motion
    std::string asked;         // the program's RecordCreateContext request
    XID client = 0;            // ... and the connection it came on (its resource id base)
} Record;

pid_t ProgramPid = 0; // the program the harness started last, 0 before the first
int ProgramEnd = -1;  // a pidfd of it: readable once it has ended
std::map<XID, pid_t> ClientPids;

std::string Position(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

int IoError(Display*)
{
    ServerGone = true;
    return 0;
}

// Without this, Xlib ends the process when the server goes; this way each command is
// answered with that reason instead.
void IoErrorExit(Display*, void*) { ServerGone = true; }

pid_t PidOf(XID idBase)
{
    auto known = ClientPids.find(idBase);
    if (known != ClientPids.end())
        return known->second;
    XResClientIdSpec clientId{idBase, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    pid_t pid = -1;
    if (XResQueryClientIds(Dpy, 1, &clientId, &count, &values) == Success) {
        for (long i = 0; i < count; ++i)
            if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID)
                pid = XResGetClientPid(&values[i]);
        XResClientIdsDestroy(count, values);
    }
    ClientPids[idBase] = pid;
    return pid;
}

void Intercept(XPointer, XRecordInterceptData* data)
{
    if (data->category == XRecordClientStarted || data->category == XRecordClientDied) {
        ClientPids.erase(data->id_base); // ids are handed out again
    } else if (data->category == XRecordFromClient && data->data_len > 0) {
        const unsigned major = data->data[0], minor = data->data[1];
        const pid_t pid = PidOf(data->id_base);
        // A button this helper presses is fake input too, but no motion.
        if (pid == getpid() && major == static_cast<unsigned>(XTestOpcode) && minor == X_XTestFakeInput &&
            reinterpret_cast<const xXTestFakeInputReq*>(data->data)->type == MotionNotify) {
            ++Record.movesSeen;
            Record.ticksSinceMove = Record.warpsSinceMove = 0;
        } else if (ProgramPid > 0 && pid == ProgramPid) {
            if (major == X_QueryPointer) {
                ++Record.ticks;
                ++Record.ticksSinceMove;
            } else if (major == X_WarpPointer) {
                ++Record.warps;
                ++Record.warpsSinceMove;
            } else if (major == static_cast<unsigned>(XInputOpcode) && minor == XISelectEventsOpcode) {
                Record.selected = true;
            } else if (major == static_cast<unsigned>(RecordOpcode) && minor == X_RecordEnableContext) {
                Record.selected = true;
            } else if (major == static_cast<unsigned>(RecordOpcode) && minor == X_RecordCreateContext) {
                Record.asked.assign(reinterpret_cast<const char*>(data->data), data->data_len * 4);
                Record.client = data->id_base;
            }
        }
    }
    XRecordFreeData(data);
}

bool Running()
{
    pollfd ended{ProgramEnd, POLLIN, 0};
    return ProgramEnd >= 0 && poll(&ended, 1, 0) == 0;
}

// Waits until done() holds, taking in what RECORD reports; false after the fuse.
template <typename Done>
bool Await(Done done, int fuseMs = FuseMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(fuseMs);
    for (;;) {
        XRecordProcessReplies(RecordDpy);
        if (ServerGone)
            return false;
        if (done())
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        // The server sends what it recorded when it next sends a reply to anybody, so a
        // request without a reply (XISelectEvents) waits for ours.
        XSync(Dpy, False);
        XRecordProcessReplies(RecordDpy);
        if (done())
            return true;
        pollfd fd{ConnectionNumber(RecordDpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left < PollMs ? left : PollMs));
    }
}

unsigned long Wakeups() { return program_watch::Wakeups(ProgramPid); }
bool Asleep() { return program_watch::Asleep(ProgramPid); }

void Backlog(unsigned long& toProgram, unsigned long& fromProgram)
{
    program_watch::Backlog(Diag, ProgramPid, toProgram, fromProgram);
}

// 0 once the program has read all the server sent it, and the server all it sent.
unsigned long Unread()
{
    unsigned long toProgram = 0, fromProgram = 0;
    Backlog(toProgram, fromProgram);
    return toProgram + fromProgram;
}

bool Quiet() { return Asleep() && Unread() == 0; }

std::string What()
{
    return std::to_string(Record.warpsSinceMove) + " jumps since the last move, " + std::to_string(Record.ticks) +
           " pointer queries, " + std::to_string(Record.warps) + " jumps, " + std::to_string(Wakeups()) +
           " wake-ups since the start; " + (Asleep() ? "asleep" : "awake") + " with " + std::to_string(Unread()) +
           " bytes unread" + (Running() ? std::string() : std::string(", the program is not running"));
}

std::vector<Rect> Monitors()
{
    std::vector<Rect> monitors;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(Dpy, Root);
    if (!resources)
        return monitors;
    RRCrtc primaryCrtc = None;
    if (RROutput primary = XRRGetOutputPrimary(Dpy, Root)) {
        if (XRROutputInfo* output = XRRGetOutputInfo(Dpy, resources, primary)) {
            primaryCrtc = output->crtc;
            XRRFreeOutputInfo(output);
        }
    }
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(Dpy, resources, resources->crtcs[i]);
        if (!crtc)
            continue;
        if (crtc->mode != None && crtc->noutput > 0)
            monitors.push_back({crtc->x, crtc->y, crtc->x + static_cast<int>(crtc->width),
                                crtc->y + static_cast<int>(crtc->height), resources->crtcs[i] == primaryCrtc});
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    return monitors;
}

// "ok L,T,R,B* L,T,R,B ...": the active CRTCs, the primary one starred.
std::string MonitorList()
{
    std::string line = "ok";
    for (const Rect& r : Monitors())
        line += " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                std::to_string(r.bottom) + (r.primary ? "*" : "");
    return line;
}

// Where the pointer is, and the mask of the buttons and modifiers down.
unsigned Pointer(int& x, int& y)
{
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(Dpy, Root, &root, &child, &x, &y, &wx, &wy, &mask);
    return mask;
}

std::string Cursor()
{
    int x = 0, y = 0;
    Pointer(x, y);
    return "ok " + Position(x, y);
}

// "ok N ...": the buttons the server has down, as any client asking it would learn.
std::string Buttons()
{
    int x = 0, y = 0;
    const unsigned mask = Pointer(x, y);
    std::string line = "ok";
    for (int button = 1; button <= 5; ++button)
        if (mask & (Button1Mask << (button - 1)))
            line += " " + std::to_string(button);
    return line;
}

std::string Button(int button, bool down)
{
    if (button < 1 || button > 5)
        return "fail no button " + std::to_string(button);
    XTestFakeButtonEvent(Dpy, static_cast<unsigned>(button), down, CurrentTime);
    XSync(Dpy, False);
    return "ok";
}

// One relative motion, as a mouse makes it; the server clamps it to the monitors.
void Motion(int dx, int dy)
{
    XTestFakeRelativeMotionEvent(Dpy, dx, dy, CurrentTime);
    XSync(Dpy, False);
    ++Record.movesSent;
}

void MotionTo(int x, int y)
{
    int cx = 0, cy = 0;
    Pointer(cx, cy);
    Motion(x - cx, y - cy);
}

// Two round trips: before it reads the second request the server has written out all it
// had for any client at the first, motion recorded for the program included.
void Flush()
{
    XSync(Dpy, False);
    XSync(Dpy, False);
    if (Recording)
        XRecordProcessReplies(RecordDpy);
}

// Waits until the program has settled: it has read every motion the server had for it and
// acted on it (the tick, and a jump the server has taken in), and sleeps. A jump brings a
// motion of its own, which the next round also waits for.
std::string Settle()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FuseMs);
    for (;;) {
        if (!Running())
            return "";
        Flush();
        while (!Quiet()) {
            if (!Running())
                return "";
            if (ServerGone || std::chrono::steady_clock::now() > until)
                return "the program did not settle: " + What();
            poll(nullptr, 0, QuietPollMs);
        }
        Flush();
        if (Quiet())
            break;
    }
    ++Record.settled;
    return "";
}

// After a motion: the server has taken it in (RECORD saw it), then the program settles.
std::string AfterMotion()
{
    if (!Running() || !Recording)
        return "";
    const unsigned long sent = Record.movesSent;
    if (!Await([&] { return Record.movesSeen == sent; }))
        return "the server did not take the move in: " + What();
    return Settle();
}

std::string Move(int x, int y)
{
    MotionTo(x, y);
    const std::string trouble = AfterMotion();
    if (!trouble.empty())
        return "fail " + trouble;
    return Cursor();
}

// COUNT relative motions ending at X,Y, written at once: the program finds them all waiting
// when it wakes. Each is a pixel or more along the way, so each moves the pointer.
std::string Burst(int count, int x, int y)
{
    if (count < 1)
        return "fail no motions";
    int cx = 0, cy = 0;
    Pointer(cx, cy);
    int doneX = 0, doneY = 0;
    for (int i = 1; i <= count; ++i) {
        const int toX = (x - cx) * i / count, toY = (y - cy) * i / count;
        XTestFakeRelativeMotionEvent(Dpy, toX - doneX, toY - doneY, CurrentTime);
        doneX = toX;
        doneY = toY;
        ++Record.movesSent;
    }
    XSync(Dpy, False);
    const std::string trouble = AfterMotion();
    if (!trouble.empty())
        return "fail " + trouble;
    return Cursor();
}

// Waits until the program sleeps having read all the server sent it, and (`requestWaits`)
// with a request of its own unread by the server; false after the fuse.
bool AwaitAsleepHaving(bool requestWaits)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FuseMs);
    for (;;) {
        unsigned long toProgram = 0, fromProgram = 0;
        Backlog(toProgram, fromProgram);
        if (Asleep() && toProgram == 0 && (fromProgram > 0) == requestWaits)
            return true;
        if (!Running() || ServerGone || std::chrono::steady_clock::now() > until)
            return false;
        poll(nullptr, 0, QuietPollMs);
    }
}

// A move to X,Y that makes the program jump, and then a motion to X2,Y2 that the server
// takes in before the jump: this helper holds the server (a server grab) from the first
// motion until the program has read both, so the program's warp waits in its socket
// meanwhile. Then as `move`.
std::string AheadOfJump(int x, int y, int x2, int y2)
{
    if (!Running() || !Recording)
        return "fail the program does not run, recorded";
    XGrabServer(Dpy);
    MotionTo(x, y);
    std::string trouble;
    if (!AwaitAsleepHaving(true))
        trouble = "the program sent no request after the first motion: " + What();
    if (trouble.empty()) {
        MotionTo(x2, y2);
        Flush();
        if (!AwaitAsleepHaving(true))
            trouble = "the program did not read the second motion: " + What();
    }
    XUngrabServer(Dpy);
    XSync(Dpy, False);
    if (trouble.empty())
        trouble = AfterMotion();
    return trouble.empty() ? Cursor() : "fail " + trouble;
}

// Waits, moving nothing, until the program jumps by itself (a jump the lag held back, tried
// again on its own ticks) and settles; "ok X Y" with where the pointer is then.
std::string AwaitJump()
{
    if (!Await([] { return Record.warpsSinceMove >= 1; }))
        return "fail no jump: " + What();
    const std::string trouble = Settle();
    if (!trouble.empty())
        return "fail " + trouble;
    return Cursor();
}

// Without RECORD nothing tells when the program has acted: this waits for the pointer.
std::string AwaitPointer(int x, int y)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FuseMs);
    int cx = 0, cy = 0;
    for (Pointer(cx, cy); cx != x || cy != y; Pointer(cx, cy)) {
        if (ServerGone || std::chrono::steady_clock::now() > until)
            return "fail the pointer stayed at " + Position(cx, cy);
        poll(nullptr, 0, QuietPollMs);
    }
    return "ok " + Position(cx, cy);
}

std::string Grab(bool on)
{
    if (!on) {
        XUngrabPointer(Dpy, CurrentTime);
        XSync(Dpy, False);
        return "ok";
    }
    const int status = XGrabPointer(Dpy, Root, False, PointerMotionMask | ButtonPressMask | ButtonReleaseMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    return status == GrabSuccess ? "ok" : "fail the grab was refused (" + std::to_string(status) + ")";
}

// A window like an application's that follows the pointer over itself: it takes the motion,
// so none goes on to the root window.
std::string MapWindow(int x, int y, int width, int height)
{
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
    const Window window =
        XCreateWindow(Dpy, Root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_Motion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(Dpy, window, &mask, 1);
    XMapRaised(Dpy, window);
    XSync(Dpy, False);
    Windows.push_back(window);
    // Motion it is sent is read and dropped, so the connection never fills up.
    while (XPending(Dpy) > 0) {
        XEvent event;
        XNextEvent(Dpy, &event);
    }
    return "ok";
}

std::string Clear()
{
    for (Window window : Windows)
        XDestroyWindow(Dpy, window);
    Windows.clear();
    XUngrabPointer(Dpy, CurrentTime);
    XSync(Dpy, False);
    return "ok";
}

// Types COUNT keys as a keyboard does; the program must not wake for them.
std::string Keys(int count)
{
    const std::string trouble = Settle();
    if (!trouble.empty())
        return "fail " + trouble;
    const unsigned long before = Wakeups();
    const KeyCode key = XKeysymToKeycode(Dpy, XStringToKeysym("a"));
    for (int i = 0; i < count; ++i) {
        XTestFakeKeyEvent(Dpy, key, True, CurrentTime);
        XTestFakeKeyEvent(Dpy, key, False, CurrentTime);
    }
    XSync(Dpy, False);
    const std::string again = Settle();
    if (!again.empty())
        return "fail " + again;
    const unsigned long woke = Wakeups() - before;
    return woke == 0
               ? "ok"
               : "fail the program woke " + std::to_string(woke) + " times for " + std::to_string(count) + " keys";
}

// What the program asked RECORD for: "ok" with it when that is the pointer's motion and its
// own QueryPointer and WarpPointer requests alone, for one client, with no other requests,
// replies, errors, delivered events or device events.
std::string Asks()
{
    const std::string& request = Record.asked;
    if (request.size() < sz_xRecordCreateContextReq)
        return "fail the program created no RECORD context";
    const auto* header = reinterpret_cast<const xRecordCreateContextReq*>(request.data());
    const size_t need = sz_xRecordCreateContextReq + 4 * header->nClients + sz_xRecordRange * header->nRanges;
    if (request.size() < need)
        return "fail a short RecordCreateContext request";
    std::string ranges;
    bool motion = false, only = header->elementHeader == 0;
    const auto span = [](const char* what, unsigned first, unsigned last) {
        return last == 0 ? std::string()
                         : std::string(" ") + what + " " + std::to_string(first) + "-" + std::to_string(last);
    };
    for (CARD32 i = 0; i < header->nRanges; ++i) {
        xRecordRange range;
        std::memcpy(&range, request.data() + sz_xRecordCreateContextReq + 4 * header->nClients + sz_xRecordRange * i,
                    sizeof range);
        ranges += span("device events", range.deviceEventsFirst, range.deviceEventsLast) +
                  span("core requests", range.coreRequestsFirst, range.coreRequestsLast) + ",";
        const bool motionAlone = range.deviceEventsFirst == MotionNotify && range.deviceEventsLast == MotionNotify;
        const bool pointerRequest =
            range.coreRequestsFirst == range.coreRequestsLast &&
            (range.coreRequestsLast == X_QueryPointer || range.coreRequestsLast == X_WarpPointer);
        motion = motion || motionAlone;
        only = only && (motionAlone || range.deviceEventsLast == 0) &&
               (pointerRequest || range.coreRequestsLast == 0) && range.coreRepliesLast == 0 &&
               range.extRequestsMajorLast == 0 && range.extRepliesMajorLast == 0 && range.deliveredEventsLast == 0 &&
               range.errorsLast == 0 && !range.clientStarted && !range.clientDied;
    }
    ranges += " for " + std::to_string(header->nClients) + " client(s)";
    return motion && only && header->nClients == 1 ? "ok" + ranges : "fail it asks for more:" + ranges;
}

// Once the program goes on without RECORD: "ok" when it holds one socket (its X connection,
// the second one closed) and its connection owns no pixmap and no RECORD context.
std::string Closed()
{
    if (!Record.client)
        return "fail the program created no RECORD context";
    unsigned sockets = 0;
    const std::string folder = "/proc/" + std::to_string(ProgramPid) + "/fd";
    if (DIR* fds = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(fds)) {
            char target[64];
            const ssize_t length = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            sockets += length > 0 && std::strncmp(target, "socket:", 7) == 0;
        }
        closedir(fds);
    }
    int count = 0;
    XResType* types = nullptr;
    std::string left;
    if (!XResQueryClientResources(Dpy, Record.client, &count, &types))
        return "fail X-Resource does not know the program's connection";
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(Dpy, types[i].resource_type);
        const std::string type = name ? name : "?";
        XFree(name);
        if (type == "PIXMAP" || type == "RecordContext")
            left += " " + std::to_string(types[i].count) + " " + type;
    }
    XFree(types);
    if (sockets != 1 || !left.empty())
        return "fail the program holds " + std::to_string(sockets) + " sockets;" + (left.empty() ? " no" : left) +
               " resources of RECORD's left";
    return "ok";
}

std::string Park(int x, int y)
{
    if (Running())
        return "fail the program runs: the pointer is only placed before it starts";
    XWarpPointer(Dpy, None, Root, 0, 0, 0, 0, x, y);
    XSync(Dpy, False);
    return Cursor();
}

// The harness has just started the program as process PID. Its first requests are still
// unread in the RECORD connection (this helper reads it only while it answers a command),
// so they are counted as its own.
std::string Watch(pid_t pid)
{
    if (ProgramEnd >= 0)
        close(ProgramEnd);
    ProgramPid = pid;
    ProgramEnd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    Record = Seen{Record.movesSent, Record.movesSeen, 0, 0, 0, 0, 0, false, {}, 0};
    return ProgramEnd >= 0 ? "ok" : "fail no process " + std::to_string(pid);
}

// Waits until the program has begun to record motion (or selected raw motion): from then on
// every motion reaches it.
std::string Started()
{
    if (!Await([] { return Record.selected || !Running(); }) || !Record.selected)
        return Running() ? "fail never began to record motion" : "fail ended";
    return "ok";
}

// Disables the program's RECORD context, named in its RecordCreateContext request.
std::string Unrecord()
{
    if (Record.asked.size() < sz_xRecordCreateContextReq)
        return "fail the program created no RECORD context";
    const auto* header = reinterpret_cast<const xRecordCreateContextReq*>(Record.asked.data());
    Record.selected = false;
    XRecordDisableContext(Dpy, header->context);
    XSync(Dpy, False);
    // It goes on with raw motion, or ends.
    if (!Await([] { return Record.selected || !Running(); }))
        return "fail neither raw motion selected nor an end: " + What();
    const std::string trouble = Settle();
    return trouble.empty() ? "ok" : "fail " + trouble;
}

std::string Run(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (ServerGone)
        return "fail the X server has gone";
    int a = 0, b = 0, c = 0, d = 0;
    if (command == "monitors")
        return MonitorList();
    if (command == "cursor")
        return Cursor();
    const bool fakes =
        command == "move" || command == "burst" || command == "press" || command == "release" || command == "keys";
    if (fakes && !Faking)
        return "fail no XTEST extension";
    if (command == "park" && in >> a >> b)
        return Park(a, b);
    if (command == "watch" && in >> a)
        return Watch(a);
    if (command == "started")
        return Started();
    if (command == "move" && in >> a >> b)
        return Move(a, b);
    if (command == "burst" && in >> a >> b >> c)
        return Burst(a, b, c);
    if (command == "ahead-of-jump" && in >> a >> b >> c >> d)
        return AheadOfJump(a, b, c, d);
    if (command == "tick") {
        const std::string trouble = Settle();
        return trouble.empty() ? "ok " + std::to_string(Record.settled) : "fail " + trouble;
    }
    if (command == "count")
        return "ok " + std::to_string(Wakeups());
    if (command == "grab" || command == "ungrab")
        return Grab(command == "grab");
    if (command == "window" && in >> a >> b >> c >> d)
        return MapWindow(a, b, c, d);
    if (command == "clear")
        return Clear();
    if (command == "keys" && in >> a)
        return Keys(a);
    if (command == "asks")
        return Asks();
    if (command == "unrecord")
        return Unrecord();
    if (command == "closed")
        return Closed();
    if (command == "await" && in >> a >> b)
        return AwaitPointer(a, b);
    if (command == "jumps")
        return "ok " + std::to_string(Record.warps);
    if (command == "jump-by-itself")
        return AwaitJump();
    if (command == "seen")
        return "ok " + What();
    if (command == "press" && in >> a)
        return Button(a, true);
    if (command == "release" && in >> a)
        return Button(a, false);
    if (command == "buttons")
        return Buttons();
    return "fail unknown command: " + line;
}

bool Connect(std::string& why)
{
    XSetIOErrorHandler(IoError);
    Dpy = XOpenDisplay(nullptr);
    RecordDpy = XOpenDisplay(nullptr);
    if (!Dpy || !RecordDpy) {
        why = "cannot open the display";
        return false;
    }
    XSetIOErrorExitHandler(Dpy, IoErrorExit, nullptr);
    XSetIOErrorExitHandler(RecordDpy, IoErrorExit, nullptr);
    Root = DefaultRootWindow(Dpy);
    int event = 0, error = 0, major = 0, minor = 0;
    // Xorg has RECORD and XTEST together or neither (one switch, -extension RECORD, for both):
    // without them this helper only parks the pointer and waits for it.
    Faking = XTestQueryExtension(Dpy, &event, &error, &major, &minor) &&
             XQueryExtension(Dpy, XTestExtensionName, &XTestOpcode, &event, &error);
    if (!XQueryExtension(Dpy, "XInputExtension", &XInputOpcode, &event, &error)) {
        why = "no XInputExtension";
        return false;
    }
    Diag = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (Diag < 0) {
        why = "no sock_diag";
        return false;
    }
    if (!XResQueryExtension(Dpy, &event, &error)) {
        why = "no X-Resource extension";
        return false;
    }
    // A server without RECORD still takes moves, with nothing to wait on but the pointer.
    if (!Faking || !XQueryExtension(Dpy, "RECORD", &RecordOpcode, &event, &error) ||
        !XRecordQueryVersion(Dpy, &major, &minor))
        return true;
    Recording = true;
    std::vector<XRecordRange*> ranges;
    auto add = [&ranges](auto fill) {
        XRecordRange* range = XRecordAllocRange();
        fill(*range);
        ranges.push_back(range);
    };
    add([](XRecordRange& r) { r.core_requests = {X_QueryPointer, X_QueryPointer}; });
    add([](XRecordRange& r) { r.core_requests = {X_WarpPointer, X_WarpPointer}; });
    add([](XRecordRange& r) {
        r.ext_requests.ext_major = {static_cast<unsigned char>(XTestOpcode), static_cast<unsigned char>(XTestOpcode)};
        r.ext_requests.ext_minor = {X_XTestFakeInput, X_XTestFakeInput};
    });
    add([](XRecordRange& r) {
        r.ext_requests.ext_major = {static_cast<unsigned char>(XInputOpcode), static_cast<unsigned char>(XInputOpcode)};
        r.ext_requests.ext_minor = {XISelectEventsOpcode, XISelectEventsOpcode};
        r.client_started = True;
        r.client_died = True;
    });
    for (const int recordRequest : {X_RecordCreateContext, X_RecordEnableContext})
        add([recordRequest](XRecordRange& r) {
            const auto minorCode = static_cast<unsigned short>(recordRequest);
            r.ext_requests.ext_major = {static_cast<unsigned char>(RecordOpcode),
                                        static_cast<unsigned char>(RecordOpcode)};
            r.ext_requests.ext_minor = {minorCode, minorCode};
        });
    XRecordClientSpec clients = XRecordAllClients;
    Context = XRecordCreateContext(Dpy, 0, &clients, 1, ranges.data(), static_cast<int>(ranges.size()));
    for (XRecordRange* range : ranges)
        XFree(range);
    XSync(Dpy, False);
    if (!Context || !XRecordEnableContextAsync(RecordDpy, Context, Intercept, nullptr)) {
        why = "cannot record";
        return false;
    }
    XSync(Dpy, False);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "serve" && mode != "monitors") {
        std::cerr << "usage: e2e_x11_helper monitors | e2e_x11_helper serve" << std::endl;
        return 2;
    }
    std::string why;
    if (!Connect(why)) {
        std::cout << "fail " << why << std::endl;
        return 1;
    }
    if (mode == "monitors") {
        std::cout << MonitorList() << std::endl;
        return 0;
    }
    std::string line;
    while (std::getline(std::cin, line))
        if (!line.empty())
            std::cout << Run(line) << std::endl;
    // The connections go with the process; closing them could meet a server that has gone.
    std::_Exit(0);
}
