#include "monitor_list.h"

MonitorHandle MonitorAtPoint(MonitorList monitors, ScreenPoint point) noexcept
{
    for (std::size_t i = 0; i < monitors.count; ++i) {
        const MonitorRect& m = monitors.rects[i];
        if (m.left <= point.x && point.x < m.right && m.top <= point.y && point.y < m.bottom)
            return &m;
    }
    return NoMonitor;
}

bool RectOfMonitor(MonitorList monitors, MonitorHandle monitor, MonitorRect& rect) noexcept
{
    for (std::size_t i = 0; i < monitors.count; ++i) {
        if (&monitors.rects[i] == monitor) {
            rect = monitors.rects[i];
            return true;
        }
    }
    return false;
}
