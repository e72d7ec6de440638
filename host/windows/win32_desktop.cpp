#include "win32_desktop.h"

#include <windows.h>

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
