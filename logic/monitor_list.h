// A desktop's monitors as a list of rectangles, read once and kept until the
// layout changes. The monitor at a point is the first rectangle holding it, and
// its handle is that rectangle's address: the hosts whose desktop gives no handles
// of its own, the tools and the tests answer their two monitor operations so.
#pragma once

#include <cstddef>

#include "desktop.h"

struct MonitorList {
    const MonitorRect* rects;
    std::size_t count;
};

// The monitor holding `point`, or NoMonitor.
MonitorHandle MonitorAtPoint(MonitorList monitors, ScreenPoint point) noexcept;

// False when `monitor` is not a handle into this list (read again since it was given out).
bool RectOfMonitor(MonitorList monitors, MonitorHandle monitor, MonitorRect& rect) noexcept;
