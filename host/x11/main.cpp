// Trevasso's X11 host: one loop that sleeps until the mouse moves, then runs the
// cursor poll's tick once for all the motion that arrived, on the latest position.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line.h"
#include "cursor.h"
#include "x11_desktop.h"
#include "x11_motion.h"

#ifndef TREVASSO_VERSION
#error "TREVASSO_VERSION comes from project() in CMakeLists.txt"
#endif

namespace {

constexpr char HelpText[] = "Usage: trevasso [corners] [lag [MILLISECONDS]]\n"
                            "Carries the mouse pointer across the edges and corners between monitors (X11).\n"
                            "\n"
                            "  corners        jump only at the corners of a monitor\n"
                            "  lag [MS]       at least MS milliseconds between two jumps (500 without a number)\n"
                            "  --help         show this help and exit\n"
                            "  --version      show the version and exit\n"
                            "\n"
                            "The words may be written in any case and with any prefix (-corners, /LAG:250).\n"
                            "It needs an X11 session: in a Wayland session it runs trevasso-wlr with the same words\n"
                            "when that is installed, or says what to install and exits.\n"
                            "It runs until it gets SIGTERM, SIGINT or SIGHUP, or the X session ends, and prints\n"
                            "a line only when the X server refuses one of its requests, or at start when the\n"
                            "server does not record the pointer's motion for it (no RECORD extension).\n";

// While a jump is held back by the lag, ticks come this often, as from a 1 ms timer.
constexpr int HeldBackTickMs = 1;
constexpr int WaitForEvents = -1;

// Exit codes: 0 when stopped, 1 when it cannot start.
constexpr int ExitStopped = 0;
constexpr int ExitCannotStart = 1;

int Fail(const char* message) noexcept
{
    std::fprintf(stderr, "trevasso: %s\n", message);
    return ExitCannotStart;
}

// There a client can neither read nor move the pointer of the whole desktop,
// even through XWayland.
bool WaylandSession() noexcept
{
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (session && std::strcmp(session, "wayland") == 0);
}

// GNOME names itself in the desktop list ("GNOME", "ubuntu:GNOME", ...); there
// Trevasso runs inside the shell, as its extension.
bool GnomeDesktop() noexcept
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    return desktops && std::strstr(desktops, "GNOME");
}

// KDE Plasma names itself "KDE" in the desktop list; there Trevasso runs as a KWin script.
bool PlasmaDesktop() noexcept
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    return desktops && std::strstr(desktops, "KDE");
}

// The server went away (the session ended): a normal end, quietly.
int ConnectionLost(Display*) { _exit(ExitStopped); }

int RandrErrorBase;
bool ErrorReported[256]; // by error code

// A monitor unplugged between the list of CRTCs and the question about one: the
// server answers a request naming a CRTC, output or mode that no longer exists
// with RandR's CRTC, Output or Mode error. The change event that follows reads
// the monitors again, so these errors are of no further interest.
bool VanishedMonitorError(int errorCode) noexcept
{
    const int randrError = errorCode - RandrErrorBase;
    return randrError == BadRRCrtc || randrError == BadRROutput || randrError == BadRRMode;
}

// Any other error is a fault: told once for each error code (a request made at every
// tick would repeat it), and the program goes on. An error handler must not send
// requests; XGetErrorText only reads the client's own tables.
int ReportError(Display* display, XErrorEvent* error)
{
    if (VanishedMonitorError(error->error_code) || ErrorReported[error->error_code])
        return 0;
    ErrorReported[error->error_code] = true;
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "trevasso: the X server refused a request (%s; request %d.%d); going on.\n", text,
                 error->request_code, error->minor_code);
    return 0;
}

// Without RECORD: raw motion from the master pointers reaches the root window whatever
// window has the pointer, and during grabs too (XInput 2.1 and later), but carries no
// position, so each tick asks the server for it.
bool SelectRawMotion(Display* display) noexcept
{
    int opcode, event, error;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success)
        return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    return XISelectEvents(display, DefaultRootWindow(display), &mask, 1) == Success;
}

// Reads every queued event; true when the pointer moved or the monitors changed.
// `askPointer`: a layout change moves the pointer itself; Xorg reports that as motion, but
// the position is asked for afresh all the same (one round trip on a rare event).
bool DrainEvents(Display* display, int randrEventBase, bool askPointer) noexcept
{
    bool tick = false;
    bool monitorsChanged = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == GenericEvent) {
            tick = true; // raw motion: the only generic event selected
        } else if (event.type == randrEventBase + RRScreenChangeNotify || event.type == randrEventBase + RRNotify) {
            XRRUpdateConfiguration(&event);
            monitorsChanged = true;
        }
    }
    if (monitorsChanged)
        X11DesktopReadMonitors();
    if (monitorsChanged && askPointer)
        X11DesktopAskPointer();
    return tick || monitorsChanged;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HelpText, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("trevasso " TREVASSO_VERSION);
        return 0;
    }
    if (!ParseCommandLine(JoinedCommandLine(argc, argv)))
        return Fail(LagTooLargeMessage);
    if (WaylandSession() && GnomeDesktop())
        return Fail("this is a GNOME session on Wayland, where no program may move the pointer; "
                    "install the Trevasso GNOME Shell extension (trevasso@trevasso.github.io) instead.");
    if (WaylandSession() && PlasmaDesktop())
        return Fail("this is a KDE Plasma session on Wayland, where no program may move the pointer; "
                    "install the Trevasso KWin script (the trevasso-kwin package) instead, and turn it on in "
                    "System Settings, KWin Scripts.");
    if (WaylandSession()) {
        // sway, labwc, wayfire, Hyprland and the others with the wlr protocols: their program,
        // with the same words (argv as given, so that the whole command line reads the same).
        execvp("trevasso-wlr", argv);
        return Fail("this is a Wayland session, where no X11 program may move the pointer; on sway, labwc, "
                    "wayfire, Hyprland and other wlroots compositors install trevasso-wlr (the trevasso-wlr "
                    "package), which this command then runs.");
    }

    // The stop signals are read from a descriptor, in the same wait as the X events.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0)
        sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr); // they end it the default way then
    // A server that went away shows as a failed write; the handler ends the program.
    signal(SIGPIPE, SIG_IGN);

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "trevasso: cannot open the X display \"%s\".\n", name ? name : "");
        return ExitCannotStart;
    }
    XSetIOErrorHandler(ConnectionLost);

    int randrEventBase;
    if (!XRRQueryExtension(display, &randrEventBase, &RandrErrorBase))
        return Fail("the X server has no RandR extension.");
    XSetErrorHandler(ReportError);
    XRRSelectInput(display, DefaultRootWindow(display), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
    X11DesktopOpen(display);
#ifndef TREVASSO_X11_ASK_POINTER
    bool stream = MotionStreamOpen(display);
#else
    bool stream = false; // the way before RECORD, built for the benchmark's comparison
#endif
    if (!stream && !SelectRawMotion(display))
        return Fail("the X server has neither the RECORD nor the XInput 2 extension.");
#ifndef TREVASSO_X11_ASK_POINTER
    if (!stream)
        std::fputs("trevasso: the X server has no RECORD extension, or refused to record the pointer's "
                   "motion; asking it where the pointer is at each motion instead, which costs more.\n",
                   stderr);
#endif

    // The first tick comes at once, as the first one of a timer would.
    bool tick = true;
    bool heldBack = false;
    pollfd waits[3] = {{ConnectionNumber(display), POLLIN, 0},
                       {stream ? MotionStreamFd() : -1, POLLIN, 0}, // poll() skips a negative one
                       {signalFd, POLLIN, 0}};
    // Each connection is read only when poll() found it readable (or Xlib holds events that
    // came): a read that finds nothing is a system call per motion for nothing.
    bool displayReady = true, streamReady = stream;
    for (;;) {
        // The motion first: a layout change read after it asks for the position afresh.
        if (streamReady)
            tick = MotionStreamRead() || tick;
        if (displayReady)
            tick = DrainEvents(display, randrEventBase, stream) || tick;
        if (stream && !MotionStreamRecording()) {
            // Another client ended the recording: on the way without it, said once.
            if (!SelectRawMotion(display))
                return Fail("the X server stopped recording the pointer's motion, and has no XInput 2 extension.");
            std::fputs("trevasso: the X server stopped recording the pointer's motion; asking it where the "
                       "pointer is at each motion instead, which costs more.\n",
                       stderr);
            stream = streamReady = false;
            waits[1].fd = -1;
            MotionStreamClose();
            X11DesktopAskAtEachRead();
            tick = true;
        }
        if (tick)
            heldBack = CheckCursor(X11Desktop) == TickResult::HeldBack;
        tick = false;
        // A reply can bring events along; they are read before sleeping. The stream's
        // connection has no such queue: RECORD's data are replies, all read as they come.
        displayReady = XEventsQueued(display, QueuedAlready) > 0;
        streamReady = false;
        if (displayReady)
            continue;
        const int ready = poll(waits, 3, heldBack ? HeldBackTickMs : WaitForEvents);
        if (ready == 0)
            tick = true; // a held-back jump is tried again
        if (ready > 0 && waits[2].revents)
            break;
        displayReady = waits[0].revents != 0;
        streamReady = waits[1].revents != 0;
    }
    XCloseDisplay(display);
    return ExitStopped;
}
