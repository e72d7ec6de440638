// The end-to-end harness's hands and eyes on an X server, for the native X11 program:
// moves the pointer as a mouse does (XTest relative motion), holds its buttons, reads it
// back, lists the monitors and counts the program's ticks. The harness starts, signals and
// reaps the program itself (e2e/x11/adapter.py) and tells this helper its process id.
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
//   started               waits until the program selected raw motion (its start-up is over)
//   move X Y              one relative motion to X,Y; once the program's tick that saw it is
//                         over, "ok X Y" with where the pointer is then
//   tick                  a motion of 0,0 and the program's tick it brings; "ok N": its ticks
//   count                 "ok N": its ticks so far, without bringing one
//   jump-by-itself        waits, moving nothing, until the program jumps
//   jumps, seen           the program's jumps; what was seen since the last motion
//   press N, release N    presses or releases mouse button N, as a mouse does (XTest)
//   buttons               "ok N ...": the buttons the X server has down ("ok" for none)
//
// Ticks are counted without touching the program: the X RECORD extension reports every
// client's QueryPointer (one per tick), WarpPointer (a jump) and XISelectEvents (raw motion
// selected: start-up is over) requests, and this helper's own XTest motions, in the order the
// server dispatched them. Clients are told apart by their process id (X-Resource).
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/record.h>
#include <X11/extensions/xtestproto.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int FuseMs = 10000; // a generous bound on anything the program does
constexpr int PollMs = 10;    // how often the server is asked to send what it recorded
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
bool ServerGone = false;

// What RECORD has reported, in the server's order.
struct Seen {
    unsigned long movesSent = 0; // XTest motions this helper sent
    unsigned long movesSeen = 0; // ... and RECORD has reported
    unsigned long ticks = 0;     // program's QueryPointer requests since its start
    unsigned long warps = 0;     // program's WarpPointer requests since its start
    unsigned long ticksSinceMove = 0;
    unsigned long warpsSinceMove = 0;
    bool selected = false; // program selected raw motion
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

std::string What()
{
    return std::to_string(Record.ticksSinceMove) + " ticks and " + std::to_string(Record.warpsSinceMove) +
           " jumps since the last move, " + std::to_string(Record.ticks) + " ticks and " +
           std::to_string(Record.warps) + " jumps since the start" +
           (Running() ? std::string() : std::string(", the program is not running"));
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

// A motion of (0, 0) and the tick it brings: it moves nothing but is raw motion all the
// same (a mouse moved by less than a pixel), so the program ticks on it as an idle timer
// tick would on Windows.
std::string ProbeTick()
{
    Motion(0, 0);
    const unsigned long probe = Record.movesSent;
    if (!Await([&] { return Record.movesSeen == probe && Record.ticksSinceMove >= 1; }))
        return "no tick after a motion of 0,0: " + What();
    return "";
}

// After a motion, waits until the position read next is final. The program ticks on raw
// motion (and on a timer while a lag withholds a jump): one QueryPointer, then perhaps a
// WarpPointer. Its first QueryPointer after the motion has seen it, but the jump it decides
// on may still be on its way; only its next QueryPointer shows that tick is over (its ticks
// run one after another), and a probe tick asks for it.
std::string Settle()
{
    if (!Running())
        return "";
    const unsigned long sent = Record.movesSent;
    if (!Await([&] { return Record.movesSeen == sent && Record.ticksSinceMove >= 1; }))
        return "no tick after the move: " + What();
    return ProbeTick();
}

std::string Move(int x, int y)
{
    MotionTo(x, y);
    const std::string trouble = Settle();
    if (!trouble.empty())
        return "fail " + trouble;
    return Cursor();
}

// Waits, moving nothing, until the program jumps by itself (a jump the lag held back, tried
// again on its own ticks); "ok X Y" with where the pointer is then.
std::string AwaitJump()
{
    if (!Await([] { return Record.warpsSinceMove >= 1; }))
        return "fail no jump: " + What();
    return Cursor();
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
    Record = Seen{Record.movesSent, Record.movesSeen};
    return ProgramEnd >= 0 ? "ok" : "fail no process " + std::to_string(pid);
}

// Waits until the program has selected raw motion: from then on every motion reaches it,
// and its ticks follow its start-up.
std::string Started()
{
    if (!Await([] { return Record.selected || !Running(); }) || !Record.selected)
        return Running() ? "fail never selected raw motion" : "fail ended";
    return "ok";
}

std::string Run(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (ServerGone)
        return "fail the X server has gone";
    int a = 0, b = 0;
    if (command == "monitors")
        return MonitorList();
    if (command == "cursor")
        return Cursor();
    if (command == "park" && in >> a >> b)
        return Park(a, b);
    if (command == "watch" && in >> a)
        return Watch(a);
    if (command == "started")
        return Started();
    if (command == "move" && in >> a >> b)
        return Move(a, b);
    if (command == "tick") {
        const std::string trouble = Running() ? ProbeTick() : "";
        return trouble.empty() ? "ok " + std::to_string(Record.ticks) : "fail " + trouble;
    }
    if (command == "count") {
        // Our reply makes the server send what it recorded before it.
        XSync(Dpy, False);
        XRecordProcessReplies(RecordDpy);
        return "ok " + std::to_string(Record.ticks);
    }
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
    if (!XTestQueryExtension(Dpy, &event, &error, &major, &minor) ||
        !XQueryExtension(Dpy, XTestExtensionName, &XTestOpcode, &event, &error)) {
        why = "no XTEST extension";
        return false;
    }
    if (!XQueryExtension(Dpy, "XInputExtension", &XInputOpcode, &event, &error)) {
        why = "no XInputExtension";
        return false;
    }
    if (!XRecordQueryVersion(Dpy, &major, &minor)) {
        why = "no RECORD extension";
        return false;
    }
    if (!XResQueryExtension(Dpy, &event, &error)) {
        why = "no X-Resource extension";
        return false;
    }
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
