// Trevasso's host for the wlroots family of Wayland compositors (sway, labwc, wayfire,
// Hyprland, river, ...): one loop that sleeps until the compositor reports the pointer over
// one of Trevasso's few transparent surfaces, then runs one tick for what it reported.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_line.h"
#include "wlr_desktop.h"

#ifndef TREVASSO_VERSION
#error "TREVASSO_VERSION comes from project() in CMakeLists.txt"
#endif

namespace {

constexpr char HelpText[] =
    "Usage: trevasso-wlr [corners] [lag [MILLISECONDS]]\n"
    "Carries the mouse pointer across the edges and corners between monitors (sway, labwc,\n"
    "wayfire, Hyprland and other compositors with the wlr layer-shell and virtual-pointer protocols).\n"
    "\n"
    "  corners        jump only at the corners of a monitor\n"
    "  lag [MS]       at least MS milliseconds between two jumps (500 without a number)\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The words may be written in any case and with any prefix (-corners, /LAG:250).\n"
    "It runs until it gets SIGTERM, SIGINT or SIGHUP, or the compositor ends, and prints a\n"
    "line only when it cannot start (no Wayland display, a protocol the compositor lacks) or\n"
    "the compositor ends the connection with a protocol error.\n";

// While a jump is held back by the lag, ticks come this often, as from a 1 ms timer.
constexpr int HeldBackTickMs = 1;
constexpr int WaitForEvents = -1;

// Exit codes: 0 when stopped, 1 when it cannot start or the compositor refused a request.
constexpr int ExitStopped = 0;
constexpr int ExitCannotStart = 1;

// The connection failed: a protocol error is told (the compositor refused a request), a
// compositor that went away is a normal end, quietly.
int ConnectionEnded(wl_display* display) noexcept
{
    if (wl_display_get_error(display) != EPROTO)
        return ExitStopped;
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
    std::fprintf(stderr, "trevasso-wlr: the compositor ended the connection: protocol error %u on %s@%u.\n", code,
                 interface ? interface->name : "the display", id);
    return ExitCannotStart;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HelpText, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("trevasso-wlr " TREVASSO_VERSION);
        return 0;
    }
    if (!ParseCommandLine(JoinedCommandLine(argc, argv))) {
        std::fprintf(stderr, "trevasso-wlr: %s\n", LagTooLargeMessage);
        return ExitCannotStart;
    }

    // The stop signals are read from a descriptor, in the same wait as the compositor's events.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signalFd < 0)
        sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr); // they end it the default way then
    signal(SIGPIPE, SIG_IGN);

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "trevasso-wlr: cannot connect to the Wayland display \"%s\".\n", name ? name : "");
        return ExitCannotStart;
    }
    std::string missing;
    if (!WlrDesktopOpen(display, missing)) {
        std::fprintf(stderr, "trevasso-wlr: the compositor lacks what Trevasso needs: %s.\n", missing.c_str());
        return ExitCannotStart;
    }

    pollfd waits[2] = {{wl_display_get_fd(display), POLLIN, 0}, {signalFd, POLLIN, 0}};
    for (;;) {
        if (wl_display_dispatch_pending(display) < 0)
            return ConnectionEnded(display);
        WlrDesktopFollowLayout();
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0)
                return ConnectionEnded(display);
        // Whatever could not be written yet waits for the socket to take it.
        waits[0].events = POLLIN;
        if (wl_display_flush(display) < 0 && errno == EAGAIN)
            waits[0].events = POLLIN | POLLOUT;
        const int ready = poll(waits, 2, WlrDesktopHeldBack() ? HeldBackTickMs : WaitForEvents);
        if (ready > 0 && (waits[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(display) < 0)
                return ConnectionEnded(display);
        } else {
            wl_display_cancel_read(display);
        }
        if (ready > 0 && waits[1].revents)
            break;
        if (ready == 0)
            WlrDesktopTimerTick(); // a held-back jump is tried again
    }
    wl_display_disconnect(display);
    return ExitStopped;
}
