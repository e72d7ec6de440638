// trevasso-kwin-helper: places the pointer for Trevasso's KWin script. A KWin script can read the
// pointer but not move it; this program can. It asks KWin for a libei link (D-Bus
// org.kde.KWin.EIS.RemoteDesktop connectToEIS, the pointer capabilities), binds the absolute
// device KWin offers on it, and answers two calls on the session bus:
//   Status() -> (b ready, s why)   whether it can place the pointer, and if not, why not
//   Place(i x, i y)                puts the pointer on that pixel (logical coordinates)
//   Sync()                         answers once KWin has read everything sent before it (a
//                                  libei round trip), for the end-to-end tests to wait on
// It runs nothing while nobody calls: one poll() on the bus, the libei socket, a signalfd and an
// inotify watch of the configuration folder. It ends on TERM or INT, when KWin drops the link or
// leaves the bus, or when kwinrc says that the script is off (System Settings' KWin Scripts page
// writes it there before KWin unloads the script), so nothing of it is left once it is off.
#include <fcntl.h>
#include <libei.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr const char* BusName = "io.github.trevasso.KWinHelper";
constexpr const char* ObjectPath = "/io/github/trevasso/KWinHelper";
constexpr const char* Interface = "io.github.trevasso.KWinHelper";
constexpr const char* ScriptName = "trevasso"; // the KWin script's plugin id
constexpr int PointerCapabilities = 2;         // connectToEIS's "pointer" bit (KWin's eisbackend.cpp)

// The process-wide state: one link, one device, written only by the event handlers below.
ei* Link = nullptr;
ei_device* Absolute = nullptr; // KWin's absolute device for this link, once added
bool Emulating = false;        // KWin resumed it and we started emulating on it
uint32_t Sequence = 0;         // ei_device_start_emulating's sequence number
std::string Why = "waiting for KWin's absolute pointer device";
bool Quit = false;
sd_bus* Bus = nullptr;
bool Announced = false;
sd_bus_message* SyncCalls[16] = {}; // Sync calls waiting for their libei round trip

void Say(const std::string& text) { std::fprintf(stderr, "trevasso-kwin-helper: %s\n", text.c_str()); }

// Takes the bus name once the helper can answer for good: a Status call that started the helper
// waits in the bus until then, so it never sees a device still on its way.
void Announce()
{
    if (Announced)
        return;
    Announced = true;
    if (sd_bus_request_name(Bus, BusName, 0) < 0) {
        Say(std::string("another program holds ") + BusName);
        Quit = true;
    }
}

void DropDevice()
{
    if (Absolute != nullptr)
        ei_device_unref(Absolute);
    Absolute = nullptr;
    Emulating = false;
}

// Reads every libei event queued. KWin replaces the absolute device whenever its outputs
// change (its regions are the outputs'): the old one is removed, a new one added and resumed.
void DispatchLink()
{
    ei_dispatch(Link);
    while (ei_event* event = ei_get_event(Link)) {
        ei_device* device = ei_event_get_device(event);
        switch (ei_event_get_type(event)) {
        case EI_EVENT_SEAT_ADDED:
            ei_seat_bind_capabilities(ei_event_get_seat(event), EI_DEVICE_CAP_POINTER_ABSOLUTE, nullptr);
            break;
        case EI_EVENT_DEVICE_ADDED:
            if (ei_device_has_capability(device, EI_DEVICE_CAP_POINTER_ABSOLUTE)) {
                DropDevice();
                Absolute = ei_device_ref(device);
                Why = "KWin's absolute pointer device is not resumed yet";
            }
            break;
        case EI_EVENT_DEVICE_RESUMED:
            if (device == Absolute) {
                ei_device_start_emulating(Absolute, ++Sequence);
                Emulating = true;
                Why.clear();
                Announce();
            }
            break;
        case EI_EVENT_DEVICE_PAUSED:
            if (device == Absolute) {
                Emulating = false;
                Why = "KWin paused the absolute pointer device";
            }
            break;
        case EI_EVENT_DEVICE_REMOVED:
            if (device == Absolute) {
                DropDevice();
                Why = "KWin removed the absolute pointer device";
            }
            break;
        case EI_EVENT_PONG: {
            auto slot = reinterpret_cast<uintptr_t>(ei_ping_get_user_data(ei_event_pong_get_ping(event)));
            if (slot < 16 && SyncCalls[slot] != nullptr) {
                sd_bus_reply_method_return(SyncCalls[slot], "");
                SyncCalls[slot] = sd_bus_message_unref(SyncCalls[slot]);
            }
            ei_ping_unref(ei_event_pong_get_ping(event));
            break;
        }
        case EI_EVENT_DISCONNECT:
            DropDevice();
            Say("KWin closed the EIS link; ending");
            Quit = true;
            break;
        default:
            break;
        }
        ei_event_unref(event);
    }
}

int OnStatus(sd_bus_message* call, void*, sd_bus_error*)
{
    return sd_bus_reply_method_return(call, "bs", Emulating ? 1 : 0, Why.c_str());
}

int OnPlace(sd_bus_message* call, void*, sd_bus_error* error)
{
    int32_t x = 0, y = 0;
    int r = sd_bus_message_read(call, "ii", &x, &y);
    if (r < 0)
        return r;
    if (!Emulating)
        return sd_bus_error_setf(error, "io.github.trevasso.KWinHelper.NotReady", "%s", Why.c_str());
    // Pixel coordinates are whole numbers; KWin rounds the position it reports, so a pixel's
    // own corner lands on that pixel.
    ei_device_pointer_motion_absolute(Absolute, x, y);
    ei_device_frame(Absolute, ei_now(Link));
    return sd_bus_reply_method_return(call, "");
}

int OnSync(sd_bus_message* call, void*, sd_bus_error* error)
{
    if (Link == nullptr)
        return sd_bus_reply_method_return(call, "");
    uintptr_t slot = 0;
    while (slot < 16 && SyncCalls[slot] != nullptr)
        ++slot;
    if (slot == 16)
        return sd_bus_error_set_const(error, "io.github.trevasso.KWinHelper.Busy", "too many Sync calls at once");
    SyncCalls[slot] = sd_bus_message_ref(call);
    struct ei_ping* request = ei_new_ping(Link);
    ei_ping_set_user_data(request, reinterpret_cast<void*>(slot));
    ei_ping(request);
    return 1; // answered at the pong
}

const sd_bus_vtable Methods[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Status", "", "bs", OnStatus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Place", "ii", "", OnPlace, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Sync", "", "", OnSync, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The folder of kwinrc: XDG_CONFIG_HOME, or ~/.config.
std::string ConfigFolder()
{
    const char* home = std::getenv("HOME");
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    return configHome != nullptr && *configHome != '\0' ? std::string(configHome)
           : home != nullptr                            ? std::string(home) + "/.config"
                                                        : std::string(".");
}

// Whether kwinrc's [Plugins] turns the script on ("trevassoEnabled=true"; absent: off, the
// package's default).
bool ScriptEnabled()
{
    std::ifstream file(ConfigFolder() + "/kwinrc");
    std::string line, group;
    const std::string key = std::string(ScriptName) + "Enabled=";
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] == '[')
            group = line;
        else if (group == "[Plugins]" && line.compare(0, key.size(), key) == 0)
            return line.substr(key.size()) == "true";
    }
    return false;
}

// Reads the watch's events; when kwinrc was written (KConfig writes a new file and renames it),
// reads it, and ends the helper when the script is off.
void ReadConfigEvents(int watch)
{
    alignas(inotify_event) char events[4096];
    bool written = false;
    ssize_t length;
    while ((length = read(watch, events, sizeof events)) > 0) {
        for (char* at = events; at < events + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            written = written || (event->len > 0 && std::strcmp(event->name, "kwinrc") == 0);
            at += sizeof(inotify_event) + event->len;
        }
    }
    if (written && !ScriptEnabled()) {
        Say("the Trevasso KWin script is off; ending");
        Quit = true;
    }
}

int OnKWinGone(sd_bus_message* message, void*, sd_bus_error*)
{
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) >= 0 &&
        std::strcmp(name, "org.kde.KWin") == 0 && *newOwner == '\0') {
        Say("KWin left the session bus; ending");
        Quit = true;
    }
    return 0;
}

// Asks KWin for the link. Returns the socket, or -1 with Why set.
int ConnectToKWin(sd_bus* bus)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, "org.kde.KWin", "/org/kde/KWin/EIS/RemoteDesktop", "org.kde.KWin.EIS.RemoteDesktop",
                               "connectToEIS", &error, &reply, "i", PointerCapabilities);
    if (r < 0) {
        Why = std::string("KWin refused the EIS link (org.kde.KWin.EIS.RemoteDesktop.connectToEIS): ") +
              (error.message != nullptr ? error.message : std::strerror(-r));
        sd_bus_error_free(&error);
        return -1;
    }
    int fd = -1, cookie = 0;
    r = sd_bus_message_read(reply, "hi", &fd, &cookie);
    int own = r >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    sd_bus_message_unref(reply);
    if (own < 0)
        Why = "KWin's answer to connectToEIS held no socket";
    return own;
}

} // namespace

int main()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    const int configWatch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(configWatch, ConfigFolder().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);

    if (sd_bus_open_user(&Bus) < 0) {
        Say("no session bus");
        return 1;
    }
    sd_bus* bus = Bus;
    sd_bus_add_object_vtable(bus, nullptr, ObjectPath, Interface, Methods, nullptr);
    sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "NameOwnerChanged", OnKWinGone, nullptr);

    const int fd = ConnectToKWin(bus);
    if (fd >= 0) {
        Link = ei_new_sender(nullptr);
        ei_configure_name(Link, "trevasso");
        const int r = ei_setup_backend_fd(Link, fd);
        if (r < 0) {
            Why = std::string("the EIS link failed: ") + std::strerror(-r);
            ei_unref(Link);
            Link = nullptr;
        }
    }
    if (Link == nullptr) {
        Say(Why);
        Announce(); // to say why it cannot place the pointer
    }

    while (!Quit) {
        // Messages read while a call of our own waited for its answer sit in sd-bus, not in the
        // socket: served first, or poll() would not wake for them.
        for (;;) {
            const int r = sd_bus_process(bus, nullptr);
            if (r < 0) {
                Say("the session bus went away");
                Quit = true;
            }
            if (r <= 0)
                break;
        }
        if (Quit)
            break;
        pollfd fds[4] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                         {Link != nullptr ? ei_get_fd(Link) : -1, POLLIN, 0},
                         {signalFd, POLLIN, 0},
                         {configWatch, POLLIN, 0}};
        if (poll(fds, 4, -1) < 0 && errno != EINTR)
            break;
        if (fds[2].revents != 0)
            break;
        if (Link != nullptr && fds[1].revents != 0)
            DispatchLink();
        if (fds[3].revents != 0)
            ReadConfigEvents(configWatch);
    }
    DropDevice();
    if (Link != nullptr)
        ei_unref(Link);
    sd_bus_flush_close_unref(bus);
    return 0;
}
