#include "win32_desktop.h"

#include <windows.h>

#include <cstdint>

namespace {

static_assert(sizeof(MONITORINFO) == 40, "the rectangle read expects the 40-byte MONITORINFO");

bool CursorPosition(void*, ScreenPoint& position) noexcept
{
    POINT p;
    if (!GetCursorPos(&p))
        return false;
    position = {p.x, p.y};
    return true;
}

void MoveCursor(void*, ScreenPoint target) noexcept { SetCursorPos(target.x, target.y); }

MonitorHandle MonitorAt(void*, ScreenPoint point) noexcept
{
    return MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONULL);
}

BOOL CALLBACK TakeFirst(HMONITOR monitor, HDC, LPRECT, LPARAM found) noexcept
{
    *reinterpret_cast<HMONITOR*>(found) = monitor;
    return FALSE; // a pixel lies on one monitor at most
}

// The monitor holding the point's pixel, MonitorFromPoint's answer by Microsoft's documentation.
// Routes around Wine 10, whose MonitorFromPoint scales a per-monitor-aware caller's monitors to the system DPI.
MonitorHandle MonitorHolding(void*, ScreenPoint point) noexcept
{
    if (point.x == INT32_MAX || point.y == INT32_MAX) // no monitor reaches past the plane's last pixel
        return nullptr;
    RECT pixel{point.x, point.y, point.x + 1, point.y + 1};
    HMONITOR found = nullptr;
    EnumDisplayMonitors(nullptr, &pixel, TakeFirst, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool MonitorRectOf(void*, MonitorHandle monitor, MonitorRect& rect) noexcept
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Fails when the monitor was switched off since it was looked up.
    if (!GetMonitorInfoW(static_cast<HMONITOR>(const_cast<void*>(monitor)), &info))
        return false;
    rect = {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
    return true;
}

DateTimeDays LocalTime(void*) noexcept
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return ToDateTimeDays(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
}

} // namespace

const DesktopServices Win32Desktop{nullptr, &CursorPosition, &MoveCursor, &MonitorAt, &MonitorRectOf, &LocalTime};
const DesktopServices Win32PhysicalDesktop{nullptr,         &CursorPosition, &MoveCursor,
                                           &MonitorHolding, &MonitorRectOf,  &LocalTime};
