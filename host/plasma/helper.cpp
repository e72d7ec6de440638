// trevasso-kwin-helper: places the pointer for Trevasso's KWin script. A KWin script can read the
// pointer but not move it; this program can. It asks KWin for a libei link (D-Bus
// org.kde.KWin.EIS.RemoteDesktop connectToEIS, the pointer capabilities), binds the absolute
// device KWin offers on it, and answers two calls on the session bus:
//   Status() -> (b ready, s why)   whether it can place the pointer, and if not, why not
//   Place(i x, i y, d sentMs)      puts the pointer on that pixel (logical coordinates); sentMs
//                                  is the caller's wall clock (ms since 1970) when it asked: a
//                                  Place older than PlaceBoundMs is refused, as is one no resumed
//                                  device covers within that time (a late jump is worse than none)
//   Sync()                         answers once KWin has read everything sent before it (a
//                                  libei round trip), for the end-to-end tests to wait on
// It runs nothing while nobody calls: one poll() on the bus, the libei socket, a signalfd and an
// inotify watch of the configuration folder. It ends on TERM or INT, when KWin drops the link or
// leaves the bus, or when kwinrc says that the script is off (System Settings' KWin Scripts page
// writes it there before KWin unloads the script), so nothing of it is left once it is off. When
// the script's own group in kwinrc changes, it starts the script again, as System Settings does
// when a script is turned off and on: KWin 6.3 gives a running script no new settings.
#include <fcntl.h>
#include <libei.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* BusName = "io.github.trevasso.KWinHelper";
constexpr const char* ObjectPath = "/io/github/trevasso/KWinHelper";
constexpr const char* Interface = "io.github.trevasso.KWinHelper";
constexpr const char* ScriptName = "trevasso"; // the KWin script's plugin id
constexpr int PointerCapabilities = 2;         // connectToEIS's "pointer" bit (KWin's eisbackend.cpp)
// How old a Place may be when it moves the pointer. The script asks within a millisecond of the
// motion; KWin's asynchronous call waits up to 25 s for an answer, and a Place that started the
// helper waits for the whole libei handshake. A jump that arrives later than this is a surprise.
constexpr int64_t PlaceBoundMs = 50;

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
bool LinkClosed = false;            // KWin closed the link before the helper could place

// The newest Place no resumed device covered yet: libei drops an absolute motion outside the
// device's regions, or on a device that is not emulating, without a word, and KWin replaces the
// device (with the new outputs' regions) only after its outputs changed, while the script may
// already ask for a spot on a new output.
struct PendingPlace {
    sd_bus_message* call = nullptr;
    int32_t x = 0, y = 0;
    uint64_t deadlineUs = 0; // CLOCK_MONOTONIC
};
PendingPlace Pending;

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

uint64_t MonotonicUs() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

int64_t WallClockMs() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The device's regions, for the log: "x,y WxH @scale" each.
std::string RegionsText(ei_device* device)
{
    std::string text;
    for (size_t i = 0; ei_region* region = ei_device_get_region(device, i); ++i) {
        char one[96];
        std::snprintf(one, sizeof one, "%s%u,%u %ux%u @%.3g", i == 0 ? "" : "; ", ei_region_get_x(region),
                      ei_region_get_y(region), ei_region_get_width(region), ei_region_get_height(region),
                      ei_region_get_physical_scale(region));
        text += one;
    }
    return text.empty() ? "none" : text;
}

// Whether a motion to X,Y now reaches KWin: the device emulates and one of its regions holds the
// pixel (a device without regions takes any).
bool Covers(int32_t x, int32_t y)
{
    return Emulating &&
           (ei_device_get_region(Absolute, 0) == nullptr || ei_device_get_region_at(Absolute, x, y) != nullptr);
}

void PlaceNow(int32_t x, int32_t y)
{
    // Pixel coordinates are whole numbers; KWin rounds the position it reports, so a pixel's
    // own corner lands on that pixel.
    ei_device_pointer_motion_absolute(Absolute, x, y);
    ei_device_frame(Absolute, ei_now(Link));
}

// Answers the pending Place: placed, or refused with WHY.
void EndPending(const char* why)
{
    if (Pending.call == nullptr)
        return;
    if (why == nullptr) {
        PlaceNow(Pending.x, Pending.y);
        sd_bus_reply_method_return(Pending.call, "");
    } else {
        Say(why);
        sd_bus_reply_method_errorf(Pending.call, "io.github.trevasso.KWinHelper.Late", "%s", why);
    }
    Pending.call = sd_bus_message_unref(Pending.call);
}

// Places the pending Place once a resumed device covers it; refuses it once it is too old.
void ServePending()
{
    if (Pending.call == nullptr)
        return;
    if (Covers(Pending.x, Pending.y)) {
        Say("placed " + std::to_string(Pending.x) + "," + std::to_string(Pending.y) + " on the device that came");
        EndPending(nullptr);
    } else if (MonotonicUs() >= Pending.deadlineUs) {
        EndPending(("no resumed device covered " + std::to_string(Pending.x) + "," + std::to_string(Pending.y) +
                    " in time; not placed")
                       .c_str());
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
                Say("absolute device added, regions " + RegionsText(device));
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
            LinkClosed = true;
            break;
        default:
            break;
        }
        ei_event_unref(event);
    }
    if (!LinkClosed)
        return;
    ei_unref(Link);
    Link = nullptr;
    if (Announced) {
        Say("KWin closed the EIS link; ending");
        Quit = true;
    } else {
        // The call that started the helper waits for the bus name: it gets the reason, and the
        // script shows it once.
        Why = "KWin closed the EIS link before it offered an absolute pointer device";
        Say(Why);
        Announce();
    }
}

int OnStatus(sd_bus_message* call, void*, sd_bus_error*)
{
    return sd_bus_reply_method_return(call, "bs", Emulating ? 1 : 0, Why.c_str());
}

int OnPlace(sd_bus_message* call, void*, sd_bus_error* error)
{
    int32_t x = 0, y = 0;
    double sentMs = 0; // a JavaScript Date.now(), which D-Bus carries as a double
    int r = sd_bus_message_read(call, "iid", &x, &y, &sentMs);
    if (r < 0)
        return r;
    // A clock set back since the call was sent makes it look new; one set forward, old.
    const int64_t age = std::max<int64_t>(WallClockMs() - static_cast<int64_t>(sentMs), 0);
    if (age > PlaceBoundMs) {
        Say("a Place to " + std::to_string(x) + "," + std::to_string(y) + " came " + std::to_string(age) +
            " ms after its motion; not placed");
        return sd_bus_error_setf(error, "io.github.trevasso.KWinHelper.Late", "the Place came %lld ms late",
                                 static_cast<long long>(age));
    }
    if (Link == nullptr)
        return sd_bus_error_setf(error, "io.github.trevasso.KWinHelper.NotReady", "%s", Why.c_str());
    // The device KWin has now: calls are served before the link's socket is read.
    DispatchLink();
    if (Link != nullptr && Covers(x, y)) {
        PlaceNow(x, y);
        return sd_bus_reply_method_return(call, "");
    }
    if (Pending.call != nullptr)
        EndPending("a newer Place came first; not placed");
    Say("a Place to " + std::to_string(x) + "," + std::to_string(y) + " waits for a resumed device that covers it (" +
        (Absolute == nullptr ? std::string("none") : (Emulating ? "" : "paused, ") + RegionsText(Absolute)) + ")");
    Pending.call = sd_bus_message_ref(call);
    Pending.x = x;
    Pending.y = y;
    Pending.deadlineUs = MonotonicUs() + static_cast<uint64_t>(PlaceBoundMs - age) * 1000u;
    return 1; // answered by ServePending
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
    SD_BUS_METHOD("Place", "iid", "", OnPlace, SD_BUS_VTABLE_UNPRIVILEGED),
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

// kwinrc as KWin reads it (KConfig's layered configuration): the system-wide files of
// XDG_CONFIG_DIRS (default /etc/xdg; the first folder wins), then the user's, each entry of a
// later file replacing an earlier one's unless that one is locked ([$i] on the file, its group
// or the entry). Localized entries (Key[de]) are left out; [$d] deletes an entry.
using Group = std::map<std::string, std::string>;
using Config = std::map<std::string, Group>;

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

void ReadConfigFile(const std::string& path, Config& config, std::set<std::pair<std::string, std::string>>& locked,
                    std::set<std::string>& lockedGroups)
{
    std::ifstream file(path);
    std::string line, group = "<default>";
    bool fileLocked = false, groupLocked = false, first = true;
    while (std::getline(file, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const bool lock = line.size() >= 4 && line.compare(line.size() - 4, 4, "[$i]") == 0;
            if (first && line == "[$i]") {
                fileLocked = true;
                continue;
            }
            const std::string name = lock ? line.substr(0, line.size() - 4) : line;
            // [A][B] is B inside A; KConfig joins them with a group separator.
            group.clear();
            for (size_t at = 0; at < name.size() && name[at] == '[';) {
                const size_t end = name.find(']', at);
                if (end == std::string::npos)
                    break;
                group += (group.empty() ? "" : "\x1d") + name.substr(at + 1, end - at - 1);
                at = end + 1;
            }
            groupLocked = lock || fileLocked;
            first = false;
            continue;
        }
        first = false;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
        std::string options;
        if (const size_t open = key.find('['); open != std::string::npos) {
            options = key.substr(open);
            key = Trimmed(key.substr(0, open));
            if (options.find('$') == std::string::npos)
                continue; // localized
        }
        if (lockedGroups.count(group) != 0 || locked.count({group, key}) != 0)
            continue;
        if (options.find('d') != std::string::npos)
            config[group].erase(key);
        else
            config[group][key] = value;
        if (groupLocked || options.find('i') != std::string::npos)
            locked.insert({group, key});
    }
    if (groupLocked)
        lockedGroups.insert(group);
}

Config ReadKwinrc()
{
    std::vector<std::string> folders;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    const std::string list = dirs != nullptr && *dirs != '\0' ? dirs : "/etc/xdg";
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(':', at), list.size());
        if (end > at)
            folders.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    Config config;
    std::set<std::pair<std::string, std::string>> locked;
    std::set<std::string> lockedGroups;
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        ReadConfigFile(*folder + "/kwinrc", config, locked, lockedGroups);
    ReadConfigFile(ConfigFolder() + "/kwinrc", config, locked, lockedGroups);
    return config;
}

// A boolean as KConfig reads one: anything but false, no, off or 0 (in any case) is true.
bool ConfigTrue(const std::string& value)
{
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower != "false" && lower != "no" && lower != "off" && lower != "0";
}

// Whether kwinrc's [Plugins] turns the script on (absent: off, the package's default).
bool ScriptEnabled(const Config& config)
{
    const auto plugins = config.find("Plugins");
    if (plugins == config.end())
        return false;
    const auto entry = plugins->second.find(std::string(ScriptName) + "Enabled");
    return entry != plugins->second.end() && ConfigTrue(entry->second);
}

Group ScriptSettings(const Config& config)
{
    const auto group = config.find(std::string("Script-") + ScriptName);
    return group == config.end() ? Group() : group->second;
}

Group Settings; // the script's settings when it last started

// Starts the script again as System Settings' KWin Scripts page does when a script is turned off
// and on (unload it, then start the enabled ones), so that it reads its new settings. KWin
// deletes an unloaded script later (deleteLater): start is sent once unloadScript is answered,
// so that KWin handles it after the deletion and does not find the old script still loaded.
int OnUnloaded(sd_bus_message*, void*, sd_bus_error*)
{
    sd_bus_call_method_async(Bus, nullptr, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start", nullptr,
                             nullptr, "");
    return 0;
}

void RestartScript()
{
    Say("the Trevasso KWin script's settings changed; starting it again");
    sd_bus_call_method_async(Bus, nullptr, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                             OnUnloaded, nullptr, "s", ScriptName);
}

// Reads the watch's events; when kwinrc was written (KConfig writes a new file and renames it),
// reads it: ends the helper when the script is off, starts the script again when its settings
// changed.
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
    if (!written)
        return;
    const Config config = ReadKwinrc();
    if (!ScriptEnabled(config)) {
        Say("the Trevasso KWin script is off; ending");
        Quit = true;
    } else if (ScriptSettings(config) != Settings) {
        Settings = ScriptSettings(config);
        RestartScript();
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
    if (signalFd < 0)
        sigprocmask(SIG_UNBLOCK, &signals, nullptr); // then TERM and INT end it as they end any program
    const int configWatch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(configWatch, ConfigFolder().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    Settings = ScriptSettings(ReadKwinrc());

    if (sd_bus_open_user(&Bus) < 0) {
        Say("no session bus");
        return 1;
    }
    sd_bus* bus = Bus;
    sd_bus_add_object_vtable(bus, nullptr, ObjectPath, Interface, Methods, nullptr);
    // Only KWin's name: without arg0 the helper would wake for every client of the bus.
    sd_bus_add_match(bus, nullptr,
                     "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                     "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde.KWin'",
                     OnKWinGone, nullptr);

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
        ServePending();
        if (Quit)
            break;
        int timeoutMs = -1;
        if (Pending.call != nullptr) {
            const uint64_t now = MonotonicUs();
            timeoutMs = Pending.deadlineUs > now ? static_cast<int>((Pending.deadlineUs - now + 999) / 1000) : 0;
        }
        pollfd fds[4] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                         {Link != nullptr ? ei_get_fd(Link) : -1, POLLIN, 0},
                         {signalFd, POLLIN, 0},
                         {configWatch, POLLIN, 0}};
        if (poll(fds, 4, timeoutMs) < 0 && errno != EINTR)
            break;
        if (fds[2].revents != 0)
            break;
        if (Link != nullptr && fds[1].revents != 0)
            DispatchLink();
        ServePending();
        if (fds[3].revents != 0)
            ReadConfigEvents(configWatch);
    }
    EndPending("the helper ends; not placed");
    DropDevice();
    if (Link != nullptr)
        ei_unref(Link);
    sd_bus_flush_close_unref(bus);
    return 0;
}
