#include "wlr_desktop.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "coverage.h"
#include "cursor.h"
#include "monitor_list.h"
#include "relative-pointer-unstable-v1.h"
// The layer shell's C header names a parameter `namespace`, a keyword of C++.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1.h"
#undef namespace
#include "wlr-virtual-pointer-unstable-v1.h"
#include "xdg-output-unstable-v1.h"

namespace {

wl_display* TheDisplay;
wl_compositor* Compositor;
wl_shm* Shm;
wl_seat* Seat;
zwlr_layer_shell_v1* LayerShell;
zwp_relative_pointer_manager_v1* RelativePointers;
zwlr_virtual_pointer_manager_v1* VirtualPointers;
zxdg_output_manager_v1* XdgOutputs;
zwlr_virtual_pointer_v1* Placer;
wl_pointer* Pointer;
zwp_relative_pointer_v1* RelativePointer;

// An output as xdg-output gives it: its place and size in the layout, in logical pixels
// (wl_output's own position is 0,0 for every output under wlroots).
struct Output {
    std::uint32_t name; // the global's
    wl_output* output;
    zxdg_output_v1* xdgOutput;
    MonitorRect rect;
    bool placed; // a logical position came
    bool sized;  // a logical size came
};
std::vector<Output*> Outputs;
bool LayoutChanged = false;

// The monitor table the rules read, made from the outputs at each layout change, never per
// probe; a handle points into it. Outputs[i] is Monitors[i] as long as the table stands.
std::vector<MonitorRect> Monitors;
std::vector<wl_output*> MonitorOutputs;
MonitorRect LayoutBox{0, 0, 0, 0};

// A surface over one run of covered pixels, in the overlay layer: above windows, fullscreen
// ones too. It takes no keyboard focus, reserves no space, and is fully transparent.
struct Cover {
    wl_output* output;
    MonitorRect rect; // in the layout
    wl_surface* surface;
    zwlr_layer_surface_v1* layerSurface;
    wl_buffer* buffer;
};
std::vector<Cover*> Covers;

// What the compositor reported of the pointer over the covers.
const Cover* OnCover = nullptr;  // the cover under the pointer, if any
ScreenPoint PointerAt{0, 0};     // in the layout, while OnCover
bool EnteredInFrame = false;     // an enter since the last frame
double PushX = 0.0, PushY = 0.0; // relative motion since the last frame
bool SeenAtFrame = false;        // on a cover at the last frame, at PointerSeenAt
ScreenPoint PointerSeenAt{0, 0};
// Where the pointer left a cover without being moved (another surface took it, or the covers
// were made anew): an enter there again gives it back, and is no arrival.
bool LeftStill = false;
ScreenPoint LeftStillAt{0, 0};
bool LeftHeldBack = false;     // and a jump from there was held back then
int PlacementsUnconfirmed = 0; // placements whose round trip has not come back
bool HeldBack = false;

// A placement is reported back by some compositors as relative motion and motion over the
// cover the pointer leaves: nothing that arrives before the compositor has handled it is the
// user's. A display sync's answer comes after every event the placement caused.
void PlacementHandled(void*, wl_callback* callback, std::uint32_t) noexcept
{
    wl_callback_destroy(callback);
    --PlacementsUnconfirmed;
}
const wl_callback_listener PlacementListener{PlacementHandled};

std::uint32_t MillisecondsNow() noexcept
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

bool CursorPosition(void*, ScreenPoint& position) noexcept
{
    if (OnCover)
        position = PointerAt;
    return OnCover != nullptr;
}

// To the pixel's centre: the extent is twice the layout's, so that no rounding of a
// fraction can put it on the pixel beside.
void MoveCursor(void*, ScreenPoint target) noexcept
{
    const auto along = [](std::int32_t v, std::int32_t low) noexcept {
        return static_cast<std::uint32_t>(2 * (std::int64_t{v} - low) + 1);
    };
    const auto extent = [](std::int32_t low, std::int32_t high) noexcept {
        return static_cast<std::uint32_t>(2 * (std::int64_t{high} - low));
    };
    zwlr_virtual_pointer_v1_motion_absolute(Placer, MillisecondsNow(), along(target.x, LayoutBox.left),
                                            along(target.y, LayoutBox.top), extent(LayoutBox.left, LayoutBox.right),
                                            extent(LayoutBox.top, LayoutBox.bottom));
    zwlr_virtual_pointer_v1_frame(Placer);
    ++PlacementsUnconfirmed;
    wl_callback_add_listener(wl_display_sync(TheDisplay), &PlacementListener, nullptr);
    wl_display_flush(TheDisplay);
}

MonitorHandle MonitorAt(void*, ScreenPoint point) noexcept
{
    return MonitorAtPoint({Monitors.data(), Monitors.size()}, point);
}

bool MonitorRectOf(void*, MonitorHandle monitor, MonitorRect& rect) noexcept
{
    return RectOfMonitor({Monitors.data(), Monitors.size()}, monitor, rect);
}

DateTimeDays LocalTime(void*) noexcept
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm t;
    localtime_r(&now.tv_sec, &t);
    return ToDateTimeDays(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                          static_cast<int>(now.tv_nsec / 1000000));
}

// --- The covers ---

// A transparent buffer the size of the surface (shared memory is zero-filled: ARGB 0).
wl_buffer* TransparentBuffer(std::int32_t width, std::int32_t height) noexcept
{
    const std::int32_t stride = width * 4, size = stride * height;
    const int fd = memfd_create("trevasso-cover", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    wl_buffer* buffer = nullptr;
    if (ftruncate(fd, size) == 0) {
        wl_shm_pool* pool = wl_shm_create_pool(Shm, fd, size);
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

void CoverConfigured(void* data, zwlr_layer_surface_v1* layerSurface, std::uint32_t serial, std::uint32_t,
                     std::uint32_t) noexcept
{
    Cover* cover = static_cast<Cover*>(data);
    zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
    wl_surface_attach(cover->surface, cover->buffer, 0, 0);
    wl_surface_commit(cover->surface);
}

void DestroyCover(Cover* cover) noexcept
{
    zwlr_layer_surface_v1_destroy(cover->layerSurface);
    wl_surface_destroy(cover->surface);
    if (cover->buffer)
        wl_buffer_destroy(cover->buffer);
    if (OnCover == cover)
        OnCover = nullptr;
    delete cover;
}

// The compositor took the surface away (its output is going): that cover goes; the layout change
// that comes with the output's removal makes the covers anew. Not made anew here: a compositor
// that closes it again at once would keep the program busy.
void CoverClosed(void* data, zwlr_layer_surface_v1*) noexcept
{
    Cover* cover = static_cast<Cover*>(data);
    Covers.erase(std::find(Covers.begin(), Covers.end(), cover));
    DestroyCover(cover);
}

const zwlr_layer_surface_v1_listener CoverListener{CoverConfigured, CoverClosed};

void MakeCover(wl_output* output, const MonitorRect& monitor, const MonitorRect& rect) noexcept
{
    Cover* cover = new Cover{output, rect, nullptr, nullptr, nullptr};
    const std::int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    cover->buffer = TransparentBuffer(width, height);
    cover->surface = wl_compositor_create_surface(Compositor);
    wl_surface_set_user_data(cover->surface, cover);
    cover->layerSurface = zwlr_layer_shell_v1_get_layer_surface(LayerShell, cover->surface, output,
                                                                ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "trevasso");
    zwlr_layer_surface_v1_add_listener(cover->layerSurface, &CoverListener, cover);
    zwlr_layer_surface_v1_set_size(cover->layerSurface, static_cast<std::uint32_t>(width),
                                   static_cast<std::uint32_t>(height));
    zwlr_layer_surface_v1_set_anchor(cover->layerSurface,
                                     ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_margin(cover->layerSurface, rect.top - monitor.top, 0, 0, rect.left - monitor.left);
    // -1: placed against the output's edge whatever other surfaces reserve, and reserving nothing.
    zwlr_layer_surface_v1_set_exclusive_zone(cover->layerSurface, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(cover->layerSurface, 0);
    wl_surface_commit(cover->surface);
    Covers.push_back(cover);
}

void DestroyCovers() noexcept
{
    for (Cover* cover : Covers)
        DestroyCover(cover);
    Covers.clear();
    if (OnCover) {
        LeftStill = true;
        LeftStillAt = PointerAt;
        LeftHeldBack = HeldBack;
    }
    OnCover = nullptr;
    SeenAtFrame = false;
}

// --- The pointer ---

// The pixel of the cover under surface coordinates. Kept within the cover: from 0.18 on,
// wlroots stops a pushed pointer 1/65536 of a pixel short of the edge, which wl_fixed (1/256)
// rounds to the edge itself, one pixel beyond the cover.
ScreenPoint PixelOf(const Cover& cover, wl_fixed_t sx, wl_fixed_t sy) noexcept
{
    const auto along = [](wl_fixed_t v, std::int32_t low, std::int32_t high) noexcept {
        const std::int64_t pixel = low + static_cast<std::int64_t>(std::floor(wl_fixed_to_double(v)));
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(pixel, low, std::int64_t{high} - 1));
    };
    return {along(sx, cover.rect.left, cover.rect.right), along(sy, cover.rect.top, cover.rect.bottom)};
}

void PointerEnter(void*, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t sx, wl_fixed_t sy) noexcept
{
    OnCover = nullptr;
    for (const Cover* cover : Covers)
        if (cover->surface == surface)
            OnCover = cover;
    if (!OnCover)
        return;
    PointerAt = PixelOf(*OnCover, sx, sy);
    EnteredInFrame = true;
}

void PointerLeave(void*, wl_pointer*, std::uint32_t, wl_surface*) noexcept { OnCover = nullptr; }

void PointerMotion(void*, wl_pointer*, std::uint32_t, wl_fixed_t sx, wl_fixed_t sy) noexcept
{
    if (OnCover)
        PointerAt = PixelOf(*OnCover, sx, sy);
}

int Sign(double v) noexcept { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// One group of pointer events is complete: one tick when it brought something to act on
// (CameFrom says what). A relative motion of 0,0 is no push. An enter on the pixel the pointer
// left without a push is no arrival: another surface took it there and gave it back (a
// notification shown and gone, the covers made anew), and an arrival would carry it back over
// the corner it was just carried to.
void PointerFrame(void*, wl_pointer*) noexcept
{
    const bool entered = EnteredInFrame, pushed = Sign(PushX) != 0 || Sign(PushY) != 0;
    const ScreenPoint seenBefore = PointerSeenAt;
    const bool wasSeen = SeenAtFrame && !entered;
    const ScreenPoint push{Sign(PushX), Sign(PushY)};
    if (SeenAtFrame && (!OnCover || entered)) { // it left the cover it was on
        LeftStill = !pushed && PlacementsUnconfirmed == 0;
        LeftStillAt = seenBefore;
        LeftHeldBack = HeldBack;
    }
    const bool givenBack = entered && LeftStill && PointerAt == LeftStillAt;
    if (entered)
        LeftStill = false;
    EnteredInFrame = false;
    PushX = PushY = 0.0;
    SeenAtFrame = OnCover != nullptr;
    PointerSeenAt = PointerAt;
    if (!OnCover || PlacementsUnconfirmed > 0)
        return;
    if (givenBack) {
        // Where it was: no arrival, nor a push; a jump held back there is tried again, by the
        // ticks that stopped while the pointer could not be read.
        if (LeftHeldBack)
            HeldBack = CheckCursor(WlrDesktop) == TickResult::HeldBack;
        return;
    }
    ScreenPoint from;
    if (!CameFrom(WlrDesktop, {entered, wasSeen, seenBefore, PointerAt, push.x, push.y}, CornersOnly, from))
        return;
    HeldBack = CheckCursorFrom(WlrDesktop, from) == TickResult::HeldBack;
}

void PointerButton(void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) noexcept {}
void PointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) noexcept {}
void PointerAxisSource(void*, wl_pointer*, std::uint32_t) noexcept {}
void PointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) noexcept {}
void PointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) noexcept {}

// Bound at version 5: the later events (axis_value120) never come, but the table has their place.
const wl_pointer_listener PointerListener{PointerEnter,        PointerLeave,       PointerMotion,     PointerButton,
                                          PointerAxis,         PointerFrame,       PointerAxisSource, PointerAxisStop,
                                          PointerAxisDiscrete, PointerAxisDiscrete};

// The motion of the device before the compositor moves the pointer, sent to the surface
// under it: here, a push the compositor may swallow at the edge.
void RelativeMotion(void*, zwp_relative_pointer_v1*, std::uint32_t, std::uint32_t, wl_fixed_t dx, wl_fixed_t dy,
                    wl_fixed_t, wl_fixed_t) noexcept
{
    PushX += wl_fixed_to_double(dx);
    PushY += wl_fixed_to_double(dy);
}
const zwp_relative_pointer_v1_listener RelativeListener{RelativeMotion};

void SeatCapabilities(void*, wl_seat* seat, std::uint32_t capabilities) noexcept
{
    const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    if (hasPointer && !Pointer) {
        Pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(Pointer, &PointerListener, nullptr);
        RelativePointer = zwp_relative_pointer_manager_v1_get_relative_pointer(RelativePointers, Pointer);
        zwp_relative_pointer_v1_add_listener(RelativePointer, &RelativeListener, nullptr);
    } else if (!hasPointer && Pointer) {
        zwp_relative_pointer_v1_destroy(RelativePointer);
        wl_pointer_release(Pointer);
        Pointer = nullptr;
        RelativePointer = nullptr;
        OnCover = nullptr;
    }
}
void SeatName(void*, wl_seat*, const char*) noexcept {}
const wl_seat_listener SeatListener{SeatCapabilities, SeatName};

// --- The outputs ---

void LogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) noexcept
{
    Output* o = static_cast<Output*>(data);
    const std::int32_t width = o->rect.right - o->rect.left, height = o->rect.bottom - o->rect.top;
    o->rect = {x, y, x + width, y + height};
    o->placed = true;
}
void LogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) noexcept
{
    Output* o = static_cast<Output*>(data);
    o->rect.right = o->rect.left + width;
    o->rect.bottom = o->rect.top + height;
    o->sized = true;
}
void XdgOutputDone(void*, zxdg_output_v1*) noexcept { LayoutChanged = true; }
void XdgOutputName(void*, zxdg_output_v1*, const char*) noexcept {}
const zxdg_output_v1_listener XdgOutputListener{LogicalPosition, LogicalSize, XdgOutputDone, XdgOutputName,
                                                XdgOutputName};

void OutputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t) noexcept
{
}
void OutputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) noexcept {}
// From xdg-output's version 3 on, its changes end with the wl_output's done.
void OutputDone(void*, wl_output*) noexcept { LayoutChanged = true; }
void OutputScale(void*, wl_output*, std::int32_t) noexcept {}
void OutputName(void*, wl_output*, const char*) noexcept {} // version 4, never bound
const wl_output_listener OutputListener{OutputGeometry, OutputMode, OutputDone, OutputScale, OutputName, OutputName};

void WatchOutput(Output* o) noexcept
{
    if (!o->xdgOutput && XdgOutputs) {
        o->xdgOutput = zxdg_output_manager_v1_get_xdg_output(XdgOutputs, o->output);
        zxdg_output_v1_add_listener(o->xdgOutput, &XdgOutputListener, o);
    }
}

// --- The globals ---

template <typename Proxy>
Proxy* Bind(wl_registry* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
            std::uint32_t wanted) noexcept
{
    return static_cast<Proxy*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) noexcept
{
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        Compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        Shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !Seat && version >= 5) {
        Seat = Bind<wl_seat>(registry, name, &wl_seat_interface, version, 5); // 5: pointer frames
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        LayerShell = Bind<zwlr_layer_shell_v1>(registry, name, &zwlr_layer_shell_v1_interface, version, 1);
    } else if (std::strcmp(interface, zwp_relative_pointer_manager_v1_interface.name) == 0) {
        RelativePointers = Bind<zwp_relative_pointer_manager_v1>(
            registry, name, &zwp_relative_pointer_manager_v1_interface, version, 1);
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        VirtualPointers = Bind<zwlr_virtual_pointer_manager_v1>(registry, name,
                                                                &zwlr_virtual_pointer_manager_v1_interface, version, 1);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        XdgOutputs = Bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        Output* o = new Output{name, nullptr, nullptr, {0, 0, 0, 0}, false, false};
        o->output = Bind<wl_output>(registry, name, &wl_output_interface, version, 2);
        wl_output_add_listener(o->output, &OutputListener, o);
        Outputs.push_back(o);
        WatchOutput(o);
    }
}

void GlobalRemove(void*, wl_registry*, std::uint32_t name) noexcept
{
    for (auto it = Outputs.begin(); it != Outputs.end(); ++it) {
        Output* o = *it;
        if (o->name != name)
            continue;
        // The covers on it go first: the layout is made anew without it.
        DestroyCovers();
        if (o->xdgOutput)
            zxdg_output_v1_destroy(o->xdgOutput);
        if (wl_output_get_version(o->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(o->output);
        else
            wl_output_destroy(o->output);
        delete o;
        Outputs.erase(it);
        LayoutChanged = true;
        return;
    }
}

const wl_registry_listener RegistryListener{Global, GlobalRemove};

} // namespace

const DesktopServices WlrDesktop{nullptr, &CursorPosition, &MoveCursor, &MonitorAt, &MonitorRectOf, &LocalTime};

bool WlrDesktopOpen(wl_display* display, std::string& missing)
{
    TheDisplay = display;
    wl_registry_add_listener(wl_display_get_registry(display), &RegistryListener, nullptr);
    wl_display_roundtrip(display);
    const struct {
        const void* bound;
        const char* name;
    } needed[] = {{Compositor, "wl_compositor"},
                  {Shm, "wl_shm"},
                  {Seat, "wl_seat (version 5)"},
                  {LayerShell, "zwlr_layer_shell_v1"},
                  {RelativePointers, "zwp_relative_pointer_manager_v1"},
                  {VirtualPointers, "zwlr_virtual_pointer_manager_v1"},
                  {XdgOutputs, "zxdg_output_manager_v1"}};
    for (const auto& n : needed)
        if (!n.bound)
            missing += std::string(missing.empty() ? "" : ", ") + n.name;
    if (!missing.empty())
        return false;
    for (Output* o : Outputs)
        WatchOutput(o);
    wl_seat_add_listener(Seat, &SeatListener, nullptr);
    Placer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(VirtualPointers, Seat);
    LayoutChanged = true;
    return true;
}

void WlrDesktopFollowLayout() noexcept
{
    if (!LayoutChanged)
        return;
    LayoutChanged = false;
    Monitors.clear();
    MonitorOutputs.clear();
    for (const Output* o : Outputs) {
        if (!o->placed || !o->sized || o->rect.right <= o->rect.left || o->rect.bottom <= o->rect.top)
            continue; // not described yet, or disabled
        Monitors.push_back(o->rect);
        MonitorOutputs.push_back(o->output);
    }
    if (Monitors.empty()) {
        DestroyCovers();
        return;
    }
    LayoutBox = Monitors.front();
    for (const MonitorRect& m : Monitors)
        LayoutBox = {std::min(LayoutBox.left, m.left), std::min(LayoutBox.top, m.top),
                     std::max(LayoutBox.right, m.right), std::max(LayoutBox.bottom, m.bottom)};
    const MonitorList list{Monitors.data(), Monitors.size()};
    const std::vector<CoveredArea> areas = CoveredAreas(WlrDesktop, list, CornersOnly);
    // The same covers as before (an output's done without a change that matters here): kept, so
    // that the pointer on one stays on it.
    const auto same = [&](const CoveredArea& a, const Cover* c) noexcept {
        return MonitorOutputs[a.monitor] == c->output && a.rect.left == c->rect.left && a.rect.top == c->rect.top &&
               a.rect.right == c->rect.right && a.rect.bottom == c->rect.bottom;
    };
    if (areas.size() == Covers.size() && std::equal(areas.begin(), areas.end(), Covers.begin(), same))
        return;
    DestroyCovers();
    for (const CoveredArea& area : areas)
        MakeCover(MonitorOutputs[area.monitor], Monitors[area.monitor], area.rect);
    wl_display_flush(TheDisplay);
}

bool WlrDesktopHeldBack() noexcept { return HeldBack; }

void WlrDesktopTimerTick() noexcept { HeldBack = CheckCursor(WlrDesktop) == TickResult::HeldBack; }
