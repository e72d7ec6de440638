#include "x11_desktop.h"

#include <X11/extensions/Xrandr.h>

#include <ctime>
#include <vector>

#include "monitor_list.h"

namespace {

Display* TheDisplay;
Window Root;

// The monitor table, read at start and after each RandR change, never per probe:
// a round trip to the server costs tens of microseconds. A handle points into it.
std::vector<MonitorRect> Monitors;

// Where the pointer is, once the motion stream follows it; before, each read asks the server.
bool PointerKnown = false;
bool PointerOnScreen = false;
ScreenPoint Pointer{0, 0};

// The QueryPointer and WarpPointer requests sent: the motion stream takes a motion only once
// the server has handled all of them before it (X11DesktopPointerRequests).
unsigned long PointerRequests = 0;

// One round trip; false when the pointer is on another screen of the display.
bool QueryPointer(ScreenPoint& position) noexcept
{
    ++PointerRequests;
    Window rootReturn, child;
    int rootX, rootY, windowX, windowY;
    unsigned int buttons;
    if (!XQueryPointer(TheDisplay, Root, &rootReturn, &child, &rootX, &rootY, &windowX, &windowY, &buttons))
        return false;
    position = {rootX, rootY};
    return true;
}

bool CursorPosition(void*, ScreenPoint& position) noexcept
{
    if (!PointerKnown)
        return QueryPointer(position);
    if (PointerOnScreen)
        position = Pointer;
    return PointerOnScreen;
}

void MoveCursor(void*, ScreenPoint target) noexcept
{
    XWarpPointer(TheDisplay, None, Root, 0, 0, 0, 0, target.x, target.y);
    ++PointerRequests;
    XFlush(TheDisplay);
    // There from now on; the warp's own motion event confirms it. A motion the server
    // handled before the warp is older than this, however late it is read.
    if (PointerKnown)
        Pointer = target;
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

} // namespace

const DesktopServices X11Desktop{nullptr, &CursorPosition, &MoveCursor, &MonitorAt, &MonitorRectOf, &LocalTime};

void X11DesktopOpen(Display* display) noexcept
{
    TheDisplay = display;
    Root = DefaultRootWindow(display);
    Monitors.reserve(16);
    X11DesktopReadMonitors();
}

void X11DesktopPointerAt(ScreenPoint position, bool onScreen) noexcept
{
    PointerKnown = true;
    PointerOnScreen = onScreen;
    Pointer = position;
}

void X11DesktopAskPointer() noexcept
{
    ScreenPoint position{0, 0};
    const bool onScreen = QueryPointer(position);
    X11DesktopPointerAt(position, onScreen);
}

void X11DesktopAskAtEachRead() noexcept { PointerKnown = false; }

unsigned long X11DesktopPointerRequests() noexcept { return PointerRequests; }

void X11DesktopReadMonitors() noexcept
{
    Monitors.clear();
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(TheDisplay, Root);
    if (!resources)
        return;
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(TheDisplay, resources, resources->crtcs[i]);
        if (!crtc)
            continue; // gone since the resources were read
        if (crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
            const MonitorRect rect{crtc->x, crtc->y, crtc->x + static_cast<int>(crtc->width),
                                   crtc->y + static_cast<int>(crtc->height)};
            try {
                Monitors.push_back(rect);
            } catch (...) {
                // Out of memory: the monitors read so far serve until the next change.
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
}
