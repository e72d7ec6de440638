// The few desktop operations the cursor logic needs, and the types they pass.
// Each host fills the table with its desktop's calls; tests and tools fill it
// with a list of monitor rectangles. Nothing in
// logic/ touches the platform otherwise.
#pragma once

#include <cstdint>

#include "datetime.h"

// A pixel in virtual-screen coordinates; monitors left of or above the
// primary one have negative coordinates.
struct ScreenPoint {
    std::int32_t x;
    std::int32_t y;
};

constexpr bool operator==(ScreenPoint a, ScreenPoint b) noexcept { return a.x == b.x && a.y == b.y; }
constexpr bool operator!=(ScreenPoint a, ScreenPoint b) noexcept { return !(a == b); }

// The full area of a monitor: left and top inclusive, right and bottom exclusive.
struct MonitorRect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// Opaque monitor identity given by the desktop; equal exactly when it names
// the same monitor. NoMonitor stands for a point that lies on no monitor.
using MonitorHandle = const void*;
constexpr MonitorHandle NoMonitor = nullptr;

// One small table of operations. `context` is handed back to every call, so a
// simulated desktop can keep its layout and counters there; the hosts leave it null.
struct DesktopServices {
    void* context;
    // False when the position could not be read; the position is then unset.
    bool (*cursorPosition)(void* context, ScreenPoint& position) noexcept;
    void (*moveCursor)(void* context, ScreenPoint target) noexcept;
    MonitorHandle (*monitorAt)(void* context, ScreenPoint point) noexcept;
    // False when the monitor is gone (unplugged since it was looked up).
    bool (*monitorRect)(void* context, MonitorHandle monitor, MonitorRect& rect) noexcept;
    DateTimeDays (*localTime)(void* context) noexcept;
};
