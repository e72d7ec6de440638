// The end-to-end harness's hands and eyes on a wlroots compositor (sway, labwc, wayfire): moves
// the pointer as a mouse does (zwlr_virtual_pointer_v1 relative motion and a frame), places it
// (motion_absolute), and sees where it is. wlroots tells the pointer's position to no one but
// the surface under it, so these hands keep a transparent background-layer surface on every
// output (the eyes: the pointer is over them wherever no window or Trevasso's surface is), and
// where the eyes do not have it, look from the overlay layer: from a lid kept over every output
// (made before Trevasso starts, it lies above Trevasso's where the older surface is on top),
// whose input region is empty but for the look, or else from a surface over every output made
// for one look (on top where the newer surface is) and destroyed again.
//
// Reads commands on standard input, one a line, and answers each with one line, "ok ..." or
// "fail WHY":
//   outputs            "ok NAME,X,Y,W,H ..." the outputs as xdg-output gives them (logical)
//   move DX DY         a relative motion; returns once the compositor has handled it and the
//                      program (when one is watched) has settled
//   place X Y          the pointer placed at X,Y of the layout (motion_absolute), then settled
//   where              "ok X Y" where the eyes or the window have the pointer, "ok none" when
//                      neither has it (it is on a surface of the program's)
//   nudge              a motion of nothing: the compositor gives the pointer to the surface
//                      under it (one mapped under a resting pointer gets it only so on sway 1.12)
//   look               "ok X Y": where the pointer is, seen by a lid or a look where the eyes
//                      and the window do not have it (the surface it was on gets a leave and an
//                      enter again)
//   settle             the program has read all the compositor sent it and sleeps
//   program PID        watch this process (0: none) for settle and wakeups
//   wakeups            "ok N": the program's voluntary context switches so far
//   button             a left click (press, release)
//   window OUTPUT      a fullscreen window (xdg-shell) on OUTPUT; "ok W H" once it shows
//   clicks             "ok N": the left presses the window has had
//   lock               locks the pointer on the window (it must be under the pointer); "ok"
//                      once the compositor says it is locked
//   unwindow           destroys the window
//   time DX DY X Y     a relative motion, then waits for the eyes to see the pointer at X,Y:
//                      "ok MICROSECONDS" (the benchmark's reaction time)
#include "pointer-constraints-unstable-v1-client-protocol.h"
// The layer shell names an argument `namespace`, a word of C++.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include "../program_watch.h"

#include <dirent.h>
#include <linux/input-event-codes.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int FuseMs = 10000;  // only a fuse: a settle takes a millisecond or two
constexpr int QuietPollMs = 1; // between two looks at the program while it is busy

struct Output {
    wl_output* output = nullptr;
    uint32_t name = 0;
    zxdg_output_v1* xdg = nullptr;
    std::string connector;
    int x = 0, y = 0, width = 0, height = 0;
};

// A layer surface of these hands, transparent, over one whole output.
struct Sheet {
    Output* output = nullptr;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_buffer* buffer = nullptr;
    int width = 0, height = 0;
    bool configured = false, closed = false;
};

wl_display* Display = nullptr;
wl_registry* Registry = nullptr;
wl_compositor* Compositor = nullptr;
wl_shm* Shm = nullptr;
wl_seat* Seat = nullptr;
wl_pointer* Pointer = nullptr;
zwlr_layer_shell_v1* LayerShell = nullptr;
zwlr_virtual_pointer_manager_v1* VirtualManager = nullptr;
zwlr_virtual_pointer_v1* Virtual = nullptr;
zxdg_output_manager_v1* XdgOutputs = nullptr;
xdg_wm_base* WmBase = nullptr;
zwp_pointer_constraints_v1* Constraints = nullptr;
std::vector<std::unique_ptr<Output>> Outputs;
std::vector<std::unique_ptr<Sheet>> Eyes;  // background layer, kept
std::vector<std::unique_ptr<Sheet>> Lids;  // overlay layer, kept, taking the pointer only for a look
std::vector<std::unique_ptr<Sheet>> Peeks; // overlay layer, for one look

// What the pointer is over, as the compositor last told these hands.
wl_surface* Focus = nullptr;
double FocusX = 0, FocusY = 0;

struct Window {
    wl_surface* surface = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    zwp_locked_pointer_v1* lock = nullptr;
    int width = 0, height = 0;
    const Output* output = nullptr;
    bool configured = false, locked = false;
    uint32_t serial = 0;
    unsigned long clicks = 0;
} Win;

pid_t ProgramPid = 0;
int Diag = -1;

uint32_t Now()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool RoundTrip() { return wl_display_roundtrip(Display) >= 0; }

// The program under test, seen from Linux -----------------------------------------------

bool Running() { return ProgramPid > 0 && kill(ProgramPid, 0) == 0; }

unsigned long Wakeups() { return program_watch::Wakeups(ProgramPid); }
bool Asleep() { return program_watch::Asleep(ProgramPid); }

// Bytes that wait on the program's sockets, for it or from it: 0 once it has read all the
// compositor sent it, and the compositor all it sent (a placement).
unsigned long Unread()
{
    unsigned long toProgram = 0, fromProgram = 0;
    program_watch::Backlog(Diag, ProgramPid, toProgram, fromProgram);
    return toProgram + fromProgram;
}

bool Quiet() { return Asleep() && Unread() == 0; }

// Waits until the program has read everything the compositor sent it and acted on it, and
// sleeps. A round trip of these hands first: the compositor has handled their requests and
// flushed what they brought about to every client. A placement of the program's brings
// events of its own, which the next round waits for; two round trips with the program still
// quiet: the compositor has nothing more for it.
std::string Settle()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FuseMs);
    for (;;) {
        if (!RoundTrip())
            return "the compositor went away";
        // Without a program, as many round trips as with one that is quiet at once: the
        // benchmark compares the compositor's work with and without the program.
        if (!Running())
            return RoundTrip() && RoundTrip() ? "" : "the compositor went away";
        while (!Quiet()) {
            if (!Running())
                return "";
            if (std::chrono::steady_clock::now() > until)
                return "the program did not settle: " + std::string(Asleep() ? "asleep" : "awake") + " with " +
                       std::to_string(Unread()) + " bytes unread";
            poll(nullptr, 0, QuietPollMs);
        }
        if (!RoundTrip() || !RoundTrip())
            return "the compositor went away";
        if (!Running() || Quiet())
            return "";
    }
}

// Buffers --------------------------------------------------------------------------------

// A buffer of WIDTH x HEIGHT of one ARGB colour (0: transparent).
wl_buffer* Buffer(int width, int height, uint32_t colour)
{
    const int stride = width * 4, size = stride * height;
    const int fd = memfd_create("e2e-wlr-hands", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) < 0)
        return nullptr;
    if (colour) {
        void* pixels = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        std::fill_n(static_cast<uint32_t*>(pixels), static_cast<size_t>(width) * static_cast<size_t>(height), colour);
        munmap(pixels, static_cast<size_t>(size));
    }
    wl_shm_pool* pool = wl_shm_create_pool(Shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Outputs ------------------------------------------------------------------------------

void XdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y)
{
    static_cast<Output*>(data)->x = x;
    static_cast<Output*>(data)->y = y;
}
void XdgSize(void* data, zxdg_output_v1*, int32_t w, int32_t h)
{
    static_cast<Output*>(data)->width = w;
    static_cast<Output*>(data)->height = h;
}
void XdgDone(void*, zxdg_output_v1*) {}
void XdgName(void* data, zxdg_output_v1*, const char* name) { static_cast<Output*>(data)->connector = name; }
void XdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener XdgListener{XdgPosition, XdgSize, XdgDone, XdgName, XdgDescription};

void WatchOutput(Output& o)
{
    if (XdgOutputs && !o.xdg) {
        o.xdg = zxdg_output_manager_v1_get_xdg_output(XdgOutputs, o.output);
        zxdg_output_v1_add_listener(o.xdg, &XdgListener, &o);
    }
}

// Layer surfaces --------------------------------------------------------------------------

void SheetConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t w, uint32_t h)
{
    Sheet* s = static_cast<Sheet*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    if (!s->configured || s->width != static_cast<int>(w) || s->height != static_cast<int>(h)) {
        s->width = static_cast<int>(w);
        s->height = static_cast<int>(h);
        if (s->buffer)
            wl_buffer_destroy(s->buffer);
        s->buffer = Buffer(s->width, s->height, 0);
        wl_surface_attach(s->surface, s->buffer, 0, 0);
        wl_surface_damage(s->surface, 0, 0, s->width, s->height);
    }
    s->configured = true;
    wl_surface_commit(s->surface);
}
void SheetClosed(void* data, zwlr_layer_surface_v1*) { static_cast<Sheet*>(data)->closed = true; }
const zwlr_layer_surface_v1_listener SheetListener{SheetConfigure, SheetClosed};

std::unique_ptr<Sheet> MakeSheet(Output* o, uint32_t layer, const char* name)
{
    auto s = std::make_unique<Sheet>();
    s->output = o;
    s->surface = wl_compositor_create_surface(Compositor);
    s->layer = zwlr_layer_shell_v1_get_layer_surface(LayerShell, s->surface, o->output, layer, name);
    zwlr_layer_surface_v1_add_listener(s->layer, &SheetListener, s.get());
    zwlr_layer_surface_v1_set_anchor(s->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                   ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_size(s->layer, 0, 0);
    zwlr_layer_surface_v1_set_exclusive_zone(s->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(s->layer, 0);
    wl_surface_commit(s->surface);
    return s;
}

void DropSheet(Sheet& s)
{
    if (Focus == s.surface)
        Focus = nullptr;
    zwlr_layer_surface_v1_destroy(s.layer);
    wl_surface_destroy(s.surface);
    if (s.buffer)
        wl_buffer_destroy(s.buffer);
}

const Sheet* SheetOf(const std::vector<std::unique_ptr<Sheet>>& sheets, wl_surface* surface)
{
    for (const auto& s : sheets)
        if (s->surface == surface)
            return s.get();
    return nullptr;
}

// A motion of nothing: the compositor finds the surface under the pointer again.
void Nudge()
{
    zwlr_virtual_pointer_v1_motion(Virtual, Now(), 0, 0);
    zwlr_virtual_pointer_v1_frame(Virtual);
}

// Whether SHEET takes the pointer (its input region all of it, or only the layout's pixel X,Y
// when ONLY) or lets it through (none).
void TakePointer(Sheet& s, bool take, bool only = false, int x = 0, int y = 0)
{
    wl_region* region = wl_compositor_create_region(Compositor);
    if (take && only)
        wl_region_add(region, x - s.output->x, y - s.output->y, 1, 1);
    else if (take)
        wl_region_add(region, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_set_input_region(s.surface, region);
    wl_region_destroy(region);
    wl_surface_commit(s.surface);
}

// The eyes and the lids follow the outputs: one of each on every output, made for an output
// that comes (those of an output that goes go with it). The lids are kept from before the
// program starts: some compositors (sway 1.7) put the older of two overlay surfaces on top.
bool RenewEyes()
{
    const auto has = [](const std::vector<std::unique_ptr<Sheet>>& sheets, const Output* o) {
        return std::any_of(sheets.begin(), sheets.end(), [&](const auto& s) { return s->output == o; });
    };
    bool made = false;
    for (auto& o : Outputs) {
        if (!has(Eyes, o.get())) {
            Eyes.push_back(MakeSheet(o.get(), ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "trevasso-e2e-eyes"));
            made = true;
        }
        if (!has(Lids, o.get())) {
            Lids.push_back(MakeSheet(o.get(), ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "trevasso-e2e-lid"));
            TakePointer(*Lids.back(), false);
        }
    }
    if (!RoundTrip() || !RoundTrip())
        return false;
    // Not every compositor gives the pointer to a surface mapped under it before it moves.
    if (made && Virtual) {
        Nudge();
        return RoundTrip();
    }
    return true;
}

// Where the pointer is over SHEET's output, from a surface-local position: a pointer held a
// fraction of a pixel short of an output's far edge may read as that edge in wl_fixed.
void AtSheet(const Sheet& s, double sx, double sy, int& x, int& y)
{
    x = s.output->x + std::clamp(static_cast<int>(std::floor(sx)), 0, s.output->width - 1);
    y = s.output->y + std::clamp(static_cast<int>(std::floor(sy)), 0, s.output->height - 1);
}

// The pointer ------------------------------------------------------------------------------

void PointerEnter(void*, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t sx, wl_fixed_t sy)
{
    Focus = surface;
    FocusX = wl_fixed_to_double(sx);
    FocusY = wl_fixed_to_double(sy);
    if (surface == Win.surface)
        Win.serial = serial;
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface* surface)
{
    if (Focus == surface)
        Focus = nullptr;
}
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t sx, wl_fixed_t sy)
{
    FocusX = wl_fixed_to_double(sx);
    FocusY = wl_fixed_to_double(sy);
}
void PointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state)
{
    if (Focus && Focus == Win.surface && button == BTN_LEFT && state == WL_POINTER_BUTTON_STATE_PRESSED)
        ++Win.clicks;
}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void PointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener PointerListener{PointerEnter,        PointerLeave,       PointerMotion,     PointerButton,
                                          PointerAxis,         PointerFrame,       PointerAxisSource, PointerAxisStop,
                                          PointerAxisDiscrete, PointerAxisValue120};

void SeatCapabilities(void*, wl_seat* seat, uint32_t caps)
{
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !Pointer) {
        Pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(Pointer, &PointerListener, nullptr);
    }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener SeatListener{SeatCapabilities, SeatName};

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener WmBaseListener{Ping};

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    const std::string is = interface;
    if (is == wl_compositor_interface.name) {
        Compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (is == wl_shm_interface.name) {
        Shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (is == wl_seat_interface.name && !Seat) {
        Seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(Seat, &SeatListener, nullptr);
    } else if (is == wl_output_interface.name) {
        auto o = std::make_unique<Output>();
        o->name = name;
        o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        WatchOutput(*o);
        Outputs.push_back(std::move(o));
    } else if (is == zwlr_layer_shell_v1_interface.name) {
        LayerShell = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 3u)));
    } else if (is == zwlr_virtual_pointer_manager_v1_interface.name) {
        VirtualManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (is == zxdg_output_manager_v1_interface.name) {
        XdgOutputs = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        for (auto& o : Outputs)
            WatchOutput(*o);
    } else if (is == xdg_wm_base_interface.name) {
        WmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(WmBase, &WmBaseListener, nullptr);
    } else if (is == zwp_pointer_constraints_v1_interface.name) {
        Constraints = static_cast<zwp_pointer_constraints_v1*>(
            wl_registry_bind(registry, name, &zwp_pointer_constraints_v1_interface, 1));
    }
}
void GlobalRemove(void*, wl_registry*, uint32_t name)
{
    for (auto it = Outputs.begin(); it != Outputs.end(); ++it) {
        if ((*it)->name != name)
            continue;
        for (auto* sheets : {&Eyes, &Lids, &Peeks})
            for (auto s = sheets->begin(); s != sheets->end();)
                if ((*s)->output == it->get()) {
                    DropSheet(**s);
                    s = sheets->erase(s);
                } else {
                    ++s;
                }
        if ((*it)->xdg)
            zxdg_output_v1_destroy((*it)->xdg);
        wl_output_destroy((*it)->output);
        Outputs.erase(it);
        return;
    }
}
const wl_registry_listener RegistryListener{Global, GlobalRemove};

// Commands -------------------------------------------------------------------------------

void Bounds(int& left, int& top, int& right, int& bottom)
{
    left = top = INT32_MAX;
    right = bottom = INT32_MIN;
    for (const auto& o : Outputs) {
        left = std::min(left, o->x);
        top = std::min(top, o->y);
        right = std::max(right, o->x + o->width);
        bottom = std::max(bottom, o->y + o->height);
    }
}

std::string Settled(const std::string& answer)
{
    const std::string trouble = Settle();
    return trouble.empty() ? answer : "fail " + trouble;
}

std::string Move(double dx, double dy)
{
    zwlr_virtual_pointer_v1_motion(Virtual, Now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    zwlr_virtual_pointer_v1_frame(Virtual);
    return Settled("ok");
}

std::string Place(int x, int y)
{
    int left, top, right, bottom;
    Bounds(left, top, right, bottom);
    if (Outputs.empty())
        return "fail no outputs";
    zwlr_virtual_pointer_v1_motion_absolute(Virtual, Now(), static_cast<uint32_t>(x - left),
                                            static_cast<uint32_t>(y - top), static_cast<uint32_t>(right - left),
                                            static_cast<uint32_t>(bottom - top));
    zwlr_virtual_pointer_v1_frame(Virtual);
    return Settled("ok");
}

// Where the pointer is when it is over the eyes or the window, "ok none" when it is over
// neither (on a surface of the program's, which a look would take it from).
std::string Where()
{
    if (!RoundTrip())
        return "fail the compositor went away";
    int x = 0, y = 0;
    if (const Sheet* eye = SheetOf(Eyes, Focus)) {
        AtSheet(*eye, FocusX, FocusY, x, y);
        return "ok " + std::to_string(x) + " " + std::to_string(y);
    }
    if (Focus && Focus == Win.surface && Win.output) {
        x = Win.output->x + std::clamp(static_cast<int>(std::floor(FocusX)), 0, Win.output->width - 1);
        y = Win.output->y + std::clamp(static_cast<int>(std::floor(FocusY)), 0, Win.output->height - 1);
        return "ok " + std::to_string(x) + " " + std::to_string(y);
    }
    return "ok none";
}

std::string Look()
{
    if (!RoundTrip())
        return "fail the compositor went away";
    int x = 0, y = 0;
    if (const Sheet* eye = SheetOf(Eyes, Focus)) {
        AtSheet(*eye, FocusX, FocusY, x, y);
        return "ok " + std::to_string(x) + " " + std::to_string(y);
    }
    // Not over the eyes: the lids take the pointer for one look (a motion of nothing makes the
    // compositor look for the surface under it again), or, where the newer surface lies on top,
    // surfaces made for it; then the surfaces below have the pointer back (and the program has
    // acted on that, when it is watched).
    std::string answer = "fail the pointer is on none of these hands' surfaces, not even a look's from the overlay "
                         "layer: a surface above them (the program's) or a window's lock keeps it";
    for (auto& lid : Lids)
        TakePointer(*lid, true);
    Nudge();
    if (!RoundTrip())
        return "fail the compositor went away";
    if (const Sheet* lid = SheetOf(Lids, Focus)) {
        AtSheet(*lid, FocusX, FocusY, x, y);
        answer = "ok " + std::to_string(x) + " " + std::to_string(y);
    }
    for (auto& lid : Lids)
        TakePointer(*lid, false);
    if (answer.rfind("ok", 0) != 0) {
        for (auto& o : Outputs)
            Peeks.push_back(MakeSheet(o.get(), ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "trevasso-e2e-look"));
        if (!RoundTrip() || !RoundTrip())
            return "fail the compositor went away";
        Nudge();
        if (!RoundTrip())
            return "fail the compositor went away";
        if (const Sheet* peek = SheetOf(Peeks, Focus)) {
            AtSheet(*peek, FocusX, FocusY, x, y);
            answer = "ok " + std::to_string(x) + " " + std::to_string(y);
        }
        for (auto& s : Peeks)
            DropSheet(*s);
        Peeks.clear();
    }
    // Not every compositor gives the pointer to the surface below when one goes away (sway
    // waits for the next motion): a motion of nothing gives it back, as it was before the look.
    if (!RoundTrip())
        return "fail the compositor went away";
    Nudge();
    return Settled(answer);
}

std::string OutputsText()
{
    if (!RoundTrip() || !RoundTrip())
        return "fail the compositor went away";
    std::string text = "ok";
    for (const auto& o : Outputs)
        text += " " + o->connector + "," + std::to_string(o->x) + "," + std::to_string(o->y) + "," +
                std::to_string(o->width) + "," + std::to_string(o->height);
    return text;
}

void WinConfigure(void* data, xdg_surface* surface, uint32_t serial)
{
    Window* w = static_cast<Window*>(data);
    xdg_surface_ack_configure(surface, serial);
    // A first configure may leave the size to the window (0x0): it maps at a size of its own,
    // and the compositor then makes it fullscreen.
    const int width = w->width > 0 ? w->width : 640, height = w->height > 0 ? w->height : 480;
    if (w->buffer)
        wl_buffer_destroy(w->buffer);
    w->buffer = Buffer(width, height, 0xff404040);
    wl_surface_attach(w->surface, w->buffer, 0, 0);
    wl_surface_damage(w->surface, 0, 0, width, height);
    w->configured = w->width > 0;
    wl_surface_commit(w->surface);
}
const xdg_surface_listener WinSurfaceListener{WinConfigure};
void WinToplevelConfigure(void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*)
{
    if (w > 0 && h > 0) {
        static_cast<Window*>(data)->width = w;
        static_cast<Window*>(data)->height = h;
    }
}
void WinClose(void*, xdg_toplevel*) {}
void WinBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void WinCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener WinToplevelListener{WinToplevelConfigure, WinClose, WinBounds, WinCapabilities};

void Locked(void* data, zwp_locked_pointer_v1*) { static_cast<Window*>(data)->locked = true; }
void Unlocked(void* data, zwp_locked_pointer_v1*) { static_cast<Window*>(data)->locked = false; }
const zwp_locked_pointer_v1_listener LockListener{Locked, Unlocked};

void DropWindow()
{
    if (Win.lock)
        zwp_locked_pointer_v1_destroy(Win.lock);
    if (Win.toplevel) {
        xdg_toplevel_destroy(Win.toplevel);
        xdg_surface_destroy(Win.xdg);
        wl_surface_destroy(Win.surface);
    }
    if (Win.buffer)
        wl_buffer_destroy(Win.buffer);
    if (Focus && Focus == Win.surface)
        Focus = nullptr;
    Win = Window{};
}

template <typename Done>
bool AwaitEvents(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FuseMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until || !RoundTrip())
            return false;
        if (!done())
            poll(nullptr, 0, QuietPollMs);
    }
    return true;
}

std::string MakeWindow(const std::string& connector)
{
    if (!WmBase)
        return "fail no xdg_wm_base";
    const auto it =
        std::find_if(Outputs.begin(), Outputs.end(), [&](const auto& o) { return o->connector == connector; });
    if (it == Outputs.end())
        return "fail no output " + connector;
    DropWindow();
    Win.output = it->get();
    Win.surface = wl_compositor_create_surface(Compositor);
    Win.xdg = xdg_wm_base_get_xdg_surface(WmBase, Win.surface);
    xdg_surface_add_listener(Win.xdg, &WinSurfaceListener, &Win);
    Win.toplevel = xdg_surface_get_toplevel(Win.xdg);
    xdg_toplevel_add_listener(Win.toplevel, &WinToplevelListener, &Win);
    xdg_toplevel_set_title(Win.toplevel, "trevasso-e2e-window");
    xdg_toplevel_set_fullscreen(Win.toplevel, (*it)->output);
    wl_surface_commit(Win.surface);
    const Output& o = **it;
    if (!AwaitEvents([&] { return Win.configured && Win.width == o.width && Win.height == o.height; }))
        return "fail the window was not shown fullscreen on " + connector + " (" + std::to_string(Win.width) + "x" +
               std::to_string(Win.height) + ")";
    // Not every compositor gives the pointer to a window mapped under it before it moves.
    Nudge();
    return Settled("ok " + std::to_string(Win.width) + " " + std::to_string(Win.height));
}

std::string Lock()
{
    if (!Constraints || !Win.surface || !Pointer)
        return "fail no window or no pointer constraints";
    Win.lock = zwp_pointer_constraints_v1_lock_pointer(Constraints, Win.surface, Pointer, nullptr,
                                                       ZWP_POINTER_CONSTRAINTS_V1_LIFETIME_PERSISTENT);
    zwp_locked_pointer_v1_add_listener(Win.lock, &LockListener, &Win);
    wl_surface_commit(Win.surface); // a constraint's state is the surface's, applied on commit
    if (!AwaitEvents([] { return Win.locked; }))
        return "fail the compositor did not lock the pointer";
    return Settled("ok");
}

std::string Button()
{
    zwlr_virtual_pointer_v1_button(Virtual, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(Virtual);
    zwlr_virtual_pointer_v1_button(Virtual, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(Virtual);
    return Settled("ok");
}

// The reaction: from a motion sent to these hands seeing the pointer at X,Y (the eyes, or a lid
// taking the pointer there alone: the program's surface may cover the pixel it lands on).
std::string Time(double dx, double dy, int x, int y)
{
    for (auto& lid : Lids)
        TakePointer(*lid, true, true, x, y);
    if (!RoundTrip())
        return "fail the compositor went away";
    const auto start = std::chrono::steady_clock::now();
    zwlr_virtual_pointer_v1_motion(Virtual, Now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    zwlr_virtual_pointer_v1_frame(Virtual);
    wl_display_flush(Display);
    const auto until = start + std::chrono::milliseconds(FuseMs);
    for (;;) {
        int ex = 0, ey = 0;
        const Sheet* seeing = SheetOf(Eyes, Focus);
        if (!seeing)
            seeing = SheetOf(Lids, Focus);
        if (seeing) {
            AtSheet(*seeing, FocusX, FocusY, ex, ey);
            if (ex == x && ey == y)
                break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now > until) {
            for (auto& lid : Lids)
                TakePointer(*lid, false);
            return "fail the pointer did not reach " + std::to_string(x) + "," + std::to_string(y);
        }
        while (wl_display_prepare_read(Display) != 0)
            wl_display_dispatch_pending(Display);
        wl_display_flush(Display);
        pollfd fd{wl_display_get_fd(Display), POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count())) >
            0) {
            wl_display_read_events(Display);
        } else {
            wl_display_cancel_read(Display);
        }
        wl_display_dispatch_pending(Display);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    for (auto& lid : Lids)
        TakePointer(*lid, false);
    Nudge();
    return Settled("ok " + std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
}

std::string Command(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "outputs") {
        const std::string text = OutputsText();
        if (text.rfind("ok", 0) == 0 && !RenewEyes())
            return "fail the compositor went away";
        return text;
    }
    if (word == "move") {
        double dx = 0, dy = 0;
        in >> dx >> dy;
        return Move(dx, dy);
    }
    if (word == "place") {
        int x = 0, y = 0;
        in >> x >> y;
        return Place(x, y);
    }
    if (word == "where")
        return Where();
    if (word == "look")
        return Look();
    if (word == "nudge") {
        Nudge();
        return Settled("ok");
    }
    if (word == "settle")
        return Settled("ok");
    if (word == "program") {
        in >> ProgramPid;
        return "ok";
    }
    if (word == "wakeups")
        return "ok " + std::to_string(Wakeups());
    if (word == "button")
        return Button();
    if (word == "window") {
        std::string connector;
        in >> connector;
        return MakeWindow(connector);
    }
    if (word == "clicks")
        return RoundTrip() ? "ok " + std::to_string(Win.clicks) : "fail the compositor went away";
    if (word == "lock")
        return Lock();
    if (word == "unwindow") {
        const bool had = Win.surface != nullptr;
        DropWindow();
        if (had && RoundTrip())
            Nudge();
        return Settled("ok");
    }
    if (word == "time") {
        double dx = 0, dy = 0;
        int x = 0, y = 0;
        in >> dx >> dy >> x >> y;
        return Time(dx, dy, x, y);
    }
    return "fail no command '" + word + "'";
}

} // namespace

int main()
{
    Display = wl_display_connect(nullptr);
    if (!Display) {
        std::cout << "fail no Wayland display" << std::endl;
        return 1;
    }
    Diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    Registry = wl_display_get_registry(Display);
    wl_registry_add_listener(Registry, &RegistryListener, nullptr);
    RoundTrip();
    RoundTrip();
    std::string lacking;
    for (const auto& [what, have] : {std::pair<const char*, bool>{"wl_compositor", Compositor != nullptr},
                                     {"wl_shm", Shm != nullptr},
                                     {"wl_seat", Seat != nullptr},
                                     {"zwlr_layer_shell_v1", LayerShell != nullptr},
                                     {"zwlr_virtual_pointer_manager_v1", VirtualManager != nullptr},
                                     {"zxdg_output_manager_v1", XdgOutputs != nullptr}})
        if (!have)
            lacking += std::string(" ") + what;
    if (!lacking.empty()) {
        std::cout << "fail the compositor lacks" << lacking << std::endl;
        return 1;
    }
    Virtual = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(VirtualManager, Seat);
    if (!RenewEyes()) {
        std::cout << "fail the compositor went away" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
        std::cout << Command(line) << std::endl;
    DropWindow();
    wl_display_disconnect(Display);
    return 0;
}
