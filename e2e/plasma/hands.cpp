// The end-to-end harness's hands and eyes on KWin: moves the pointer as a mouse does (KWin's
// libei socket, its relative pointer device) and hears where the pointer is from a KWin script
// of the harness's (e2e/plasma/probe.js), which calls Moved(x, y) on this program at every
// pointer move. Reads commands on standard input, one a line, and answers each on standard
// output with one line (started with --helper when Trevasso runs):
//   move DX DY       a relative motion; answers "ok"
//   wait X Y SECS    waits until the pointer is reported at X,Y; answers "at X Y", or after
//                    SECS (a fuse, never a pacing) "timeout LASTX LASTY"
//   where            answers "at X Y", the last position reported ("none" before any)
//   stamp            answers "stamp N": the reports heard so far (a count)
//   screens          answers "screens X,Y,W,H ...": KWin's outputs as the probe last reported
//                    them (after a settle, as they are now)
//   settle           answers "at X Y" once KWin and Trevasso have done all that the motions
//                    sent so far bring about: a libei round trip (KWin has read the motions),
//                    a call KWin's main thread answers (it has handled them, and Trevasso's
//                    script has sent its Place and the probe its report before that answer),
//                    then, when the helper runs, the helper's Sync (it has placed the pointer
//                    and KWin has read that) and KWin's main thread once more
//   helper on|off    whether settle waits for Trevasso's helper too (as --helper); answers "ok"
//   ready            whether the helper runs and can place the pointer, asked without starting
//                    it: answers "ready yes", "ready no WHY" or "ready none" (not running)
//   pid NAME         the process id of the bus name NAME's owner: "pid N" or "pid none"
// The time from a motion to the report at a given place is what the benchmark measures:
//   time DX DY X Y SECS   a motion, then waits for X,Y; answers "took MICROSECONDS" or "timeout"
#include <fcntl.h>
#include <libei.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

ei* Link = nullptr;
ei_device* Pointer = nullptr;
bool Emulating = false;
uint32_t Sequence = 0;
bool HaveReport = false;
int32_t ReportX = 0, ReportY = 0;
uint64_t Reports = 0;
bool Ponged = false;
bool WithHelper = false; // --helper: Trevasso runs, settle waits for its helper too

void Dispatch()
{
    ei_dispatch(Link);
    while (ei_event* event = ei_get_event(Link)) {
        ei_device* device = ei_event_get_device(event);
        switch (ei_event_get_type(event)) {
        case EI_EVENT_SEAT_ADDED:
            ei_seat_bind_capabilities(ei_event_get_seat(event), EI_DEVICE_CAP_POINTER, nullptr);
            break;
        case EI_EVENT_DEVICE_ADDED:
            if (ei_device_has_capability(device, EI_DEVICE_CAP_POINTER)) {
                if (Pointer != nullptr)
                    ei_device_unref(Pointer);
                Pointer = ei_device_ref(device);
                Emulating = false;
            }
            break;
        case EI_EVENT_DEVICE_RESUMED:
            if (device == Pointer) {
                ei_device_start_emulating(Pointer, ++Sequence);
                Emulating = true;
            }
            break;
        case EI_EVENT_DEVICE_PAUSED:
            if (device == Pointer)
                Emulating = false;
            break;
        case EI_EVENT_PONG:
            ei_ping_unref(ei_event_pong_get_ping(event));
            Ponged = true;
            break;
        case EI_EVENT_DEVICE_REMOVED:
            if (device == Pointer) {
                ei_device_unref(Pointer);
                Pointer = nullptr;
                Emulating = false;
            }
            break;
        default:
            break;
        }
        ei_event_unref(event);
    }
}

std::string Screens = "none";

int OnScreens(sd_bus_message* call, void*, sd_bus_error*)
{
    const char* text = nullptr;
    int r = sd_bus_message_read(call, "s", &text);
    if (r < 0)
        return r;
    Screens = text;
    return sd_bus_reply_method_return(call, "");
}

int OnMoved(sd_bus_message* call, void*, sd_bus_error*)
{
    int32_t x = 0, y = 0;
    int r = sd_bus_message_read(call, "ii", &x, &y);
    if (r < 0)
        return r;
    HaveReport = true;
    ReportX = x;
    ReportY = y;
    ++Reports;
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable Methods[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Moved", "ii", "", OnMoved, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Screens", "s", "", OnScreens, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

sd_bus* Bus = nullptr;

// One round of waiting: the bus, the link and (when asked) standard input, until one is ready
// or the deadline passes (a negative timeout: none).
bool Pump(int timeoutMs, bool withInput)
{
    // Messages read while a call of ours waited for its answer sit in sd-bus, not in the
    // socket: served first, and then the caller looks again before anything waits.
    bool served = false;
    while (sd_bus_process(Bus, nullptr) > 0)
        served = true;
    if (served)
        return false;
    pollfd fds[3] = {{sd_bus_get_fd(Bus), static_cast<short>(sd_bus_get_events(Bus)), 0},
                     {ei_get_fd(Link), POLLIN, 0},
                     {withInput ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 3, timeoutMs) < 0)
        return false;
    if (fds[1].revents != 0)
        Dispatch();
    while (sd_bus_process(Bus, nullptr) > 0) {
    }
    return fds[2].revents != 0;
}

using Clock = std::chrono::steady_clock;

// Waits until the last report is X,Y, at most `seconds`.
bool WaitFor(int32_t x, int32_t y, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!(HaveReport && ReportX == x && ReportY == y)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        Pump(static_cast<int>(left), false);
    }
    return true;
}

// A method call whose answer is read while the bus keeps being served (the probe's reports
// come in meanwhile); false when it failed.
bool Call(const char* destination, const char* path, const char* interface, const char* member, const char* types,
          const char* argument)
{
    sd_bus_message* message = nullptr;
    sd_bus_message_new_method_call(Bus, &message, destination, path, interface, member);
    if (types != nullptr)
        sd_bus_message_append(message, types, argument);
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call(Bus, message, 30 * 1000 * 1000, &error, &reply);
    sd_bus_message_unref(message);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    while (sd_bus_process(Bus, nullptr) > 0) {
    }
    return r >= 0;
}

// KWin's main thread answers this call only after it handled what it had read before.
bool KWinRoundTrip()
{
    return Call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "isScriptLoaded", "s", "trevasso");
}

bool Settle()
{
    Ponged = false;
    ei_ping(ei_new_ping(Link));
    const auto deadline = Clock::now() + std::chrono::seconds(30); // a fuse
    while (!Ponged && Clock::now() < deadline)
        Pump(1000, false);
    if (!Ponged || !KWinRoundTrip())
        return false;
    // With Trevasso on, its helper is asked even when it is not running: a Place that started it
    // waits in the bus for it, and this call waits behind that Place.
    if (!WithHelper)
        return true;
    return Call("io.github.trevasso.KWinHelper", "/io/github/trevasso/KWinHelper", "io.github.trevasso.KWinHelper",
                "Sync", nullptr, nullptr) &&
           KWinRoundTrip();
}

// The helper's Status, asked without D-Bus starting it: "yes", "no WHY" or "none".
std::string HelperReady()
{
    sd_bus_message* message = nullptr;
    sd_bus_message_new_method_call(Bus, &message, "io.github.trevasso.KWinHelper", "/io/github/trevasso/KWinHelper",
                                   "io.github.trevasso.KWinHelper", "Status");
    sd_bus_message_set_auto_start(message, 0);
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::string answer = "none";
    if (sd_bus_call(Bus, message, 30 * 1000 * 1000, &error, &reply) >= 0) {
        int ready = 0;
        const char* why = "";
        sd_bus_message_read(reply, "bs", &ready, &why);
        answer = ready != 0 ? "yes" : std::string("no ") + why;
    }
    sd_bus_message_unref(message);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    while (sd_bus_process(Bus, nullptr) > 0) {
    }
    return answer;
}

// The process id of NAME's owner on the bus, 0 when it has none.
uint32_t OwnerPid(const std::string& name)
{
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    uint32_t pid = 0;
    if (sd_bus_call_method(Bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", &error, &reply, "s", name.c_str()) >= 0)
        sd_bus_message_read(reply, "u", &pid);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    while (sd_bus_process(Bus, nullptr) > 0) {
    }
    return pid;
}

void Move(double dx, double dy)
{
    ei_device_pointer_motion(Pointer, dx, dy);
    ei_device_frame(Pointer, ei_now(Link));
}

} // namespace

int main(int argc, char** argv)
{
    WithHelper = argc > 1 && std::strcmp(argv[1], "--helper") == 0;
    if (sd_bus_open_user(&Bus) < 0) {
        std::fprintf(stderr, "hands: no session bus\n");
        return 1;
    }
    sd_bus_add_object_vtable(Bus, nullptr, "/Hands", "io.github.trevasso.Hands", Methods, nullptr);
    if (sd_bus_request_name(Bus, "io.github.trevasso.Hands", 0) < 0) {
        std::fprintf(stderr, "hands: the bus name is taken\n");
        return 1;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(Bus, "org.kde.KWin", "/org/kde/KWin/EIS/RemoteDesktop", "org.kde.KWin.EIS.RemoteDesktop",
                           "connectToEIS", &error, &reply, "i", 2) < 0) {
        std::fprintf(stderr, "hands: connectToEIS: %s\n", error.message != nullptr ? error.message : "failed");
        return 1;
    }
    int fd = -1, cookie = 0;
    sd_bus_message_read(reply, "hi", &fd, &cookie);
    Link = ei_new_sender(nullptr);
    ei_configure_name(Link, "trevasso-e2e-hands");
    if (ei_setup_backend_fd(Link, fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) {
        std::fprintf(stderr, "hands: the EIS link failed\n");
        return 1;
    }
    sd_bus_message_unref(reply);
    // Ready when KWin resumed the relative device; a fuse of 20 s.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!Emulating && Clock::now() < deadline)
        Pump(100, false);
    if (!Emulating) {
        std::fprintf(stderr, "hands: KWin offered no relative pointer device\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (true) {
        // Lines already read into the stream's buffer wait for no poll.
        if (std::cin.rdbuf()->in_avail() <= 0 && !Pump(-1, true))
            continue;
        if (!std::getline(std::cin, line))
            break;
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "move") {
            double dx = 0, dy = 0;
            words >> dx >> dy;
            Move(dx, dy);
            std::printf("ok\n");
        } else if (command == "wait") {
            int32_t x = 0, y = 0;
            double seconds = 10;
            words >> x >> y >> seconds;
            if (WaitFor(x, y, seconds))
                std::printf("at %d %d\n", x, y);
            else
                std::printf("timeout %d %d\n", ReportX, ReportY);
        } else if (command == "where") {
            while (Pump(0, false)) {
            }
            if (HaveReport)
                std::printf("at %d %d\n", ReportX, ReportY);
            else
                std::printf("none\n");
        } else if (command == "settle") {
            if (!Settle())
                std::printf("error could not settle\n");
            else if (HaveReport)
                std::printf("at %d %d\n", ReportX, ReportY);
            else
                std::printf("none\n");
        } else if (command == "helper") {
            std::string state;
            words >> state;
            WithHelper = state == "on";
            std::printf("ok\n");
        } else if (command == "ready") {
            std::printf("ready %s\n", HelperReady().c_str());
        } else if (command == "pid") {
            std::string name;
            words >> name;
            if (const uint32_t pid = OwnerPid(name); pid != 0)
                std::printf("pid %u\n", pid);
            else
                std::printf("pid none\n");
        } else if (command == "screens") {
            std::printf("screens %s\n", Screens.c_str());
        } else if (command == "stamp") {
            std::printf("stamp %llu\n", static_cast<unsigned long long>(Reports));
        } else if (command == "time") {
            double dx = 0, dy = 0, seconds = 10;
            int32_t x = 0, y = 0;
            words >> dx >> dy >> x >> y >> seconds;
            const auto start = Clock::now();
            Move(dx, dy);
            if (WaitFor(x, y, seconds))
                std::printf("took %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
            else
                std::printf("timeout\n");
        } else if (command == "quit") {
            break;
        } else {
            std::printf("error unknown command: %s\n", command.c_str());
        }
        std::fflush(stdout);
    }
    if (Pointer != nullptr)
        ei_device_unref(Pointer);
    ei_unref(Link);
    sd_bus_flush_close_unref(Bus);
    return 0;
}
