// The desktop operations of the cursor logic inside the GNOME Shell extension. This file
// and logic/ are compiled to one WebAssembly module, trevasso.wasm. Its imports (module
// "desktop") are the shell's calls, made by the extension's JavaScript (js/host.js); its
// exports are the few calls that JavaScript makes: the settings, the monitors and the tick.
// No allocation: the monitors live in a fixed array, the pointer and the clock in two cells.
#include <cstddef>
#include <cstdint>

#include "cursor.h"
#include "datetime.h"
#include "monitor_list.h"

#define DESKTOP_IMPORT(name) __attribute__((import_module("desktop"), import_name(name)))
#define MODULE_EXPORT(name) extern "C" __attribute__((export_name(name)))

extern "C" {
// Writes the pointer's x and y into `xy`; 0 when the shell could not read it.
DESKTOP_IMPORT("readPointer") std::int32_t ReadPointer(std::int32_t* xy) noexcept;
DESKTOP_IMPORT("warpPointer") void WarpPointer(std::int32_t x, std::int32_t y) noexcept;
// Writes the local year, month (1-12), day, hour, minute, second and millisecond into `fields`.
DESKTOP_IMPORT("readLocalTime") void ReadLocalTime(std::int32_t* fields) noexcept;
}

namespace {

// More monitors than any desktop has; the ones beyond are left out.
constexpr std::size_t MaxMonitors = 64;
MonitorRect Monitors[MaxMonitors];
std::size_t MonitorCount = 0;

std::int32_t PointerCell[2];
std::int32_t TimeFields[7];

MonitorList TheMonitors() noexcept { return {Monitors, MonitorCount}; }

bool CursorPosition(void*, ScreenPoint& position) noexcept
{
    if (ReadPointer(PointerCell) == 0)
        return false;
    position = {PointerCell[0], PointerCell[1]};
    return true;
}

void MoveCursor(void*, ScreenPoint target) noexcept { WarpPointer(target.x, target.y); }

MonitorHandle MonitorAt(void*, ScreenPoint point) noexcept { return MonitorAtPoint(TheMonitors(), point); }

bool MonitorRectOf(void*, MonitorHandle monitor, MonitorRect& rect) noexcept
{
    return RectOfMonitor(TheMonitors(), monitor, rect);
}

DateTimeDays LocalTime(void*) noexcept
{
    ReadLocalTime(TimeFields);
    return ToDateTimeDays(TimeFields[0], TimeFields[1], TimeFields[2], TimeFields[3], TimeFields[4], TimeFields[5],
                          TimeFields[6]);
}

const DesktopServices ShellDesktop{nullptr, &CursorPosition, &MoveCursor, &MonitorAt, &MonitorRectOf, &LocalTime};

} // namespace

// The JavaScript reads tick()'s answer by these numbers.
static_assert(static_cast<int>(TickResult::Nothing) == 0 && static_cast<int>(TickResult::Remembered) == 1 &&
              static_cast<int>(TickResult::Jumped) == 2 && static_cast<int>(TickResult::HeldBack) == 3);

// The two settings, as the extension's GSettings keys hold them.
MODULE_EXPORT("configure") void Configure(std::int32_t corners, std::int32_t lagMilliseconds) noexcept
{
    ApplySettings(corners != 0, lagMilliseconds);
}

MODULE_EXPORT("clearMonitors") void ClearMonitors() noexcept { MonitorCount = 0; }

// 1 when the monitor was added; 0 when the list is full or the rectangle has no area
// or leaves the 32-bit plane.
MODULE_EXPORT("addMonitor")
std::int32_t AddMonitor(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) noexcept
{
    const std::int64_t right = std::int64_t{left} + width, bottom = std::int64_t{top} + height;
    if (MonitorCount == MaxMonitors || width <= 0 || height <= 0 || right > INT32_MAX || bottom > INT32_MAX)
        return 0;
    Monitors[MonitorCount++] = {left, top, static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
    return 1;
}

// One tick of the poll; the TickResult as its number.
MODULE_EXPORT("tick") std::int32_t Tick() noexcept { return static_cast<std::int32_t>(CheckCursor(ShellDesktop)); }
