/*
 * Works out which border pixels of each monitor get a surface, and where a tick is told the
 * pointer came from. CoveredAreas walks the borders, asks PixelCovered about each pixel and merges
 * the hits into rectangles. CameFrom later turns one group of pointer events into an arrival, with
 * the help of JumpsWhateverTheArrival for an enter. No state is kept between calls; the list and
 * the desktop's lookups must stand on the same monitor table, since a handle is the address of a
 * rectangle in it.
 */
#include "coverage.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "cursor.h"

namespace {

using Coord = std::int64_t;

// The eight unit steps.
constexpr int Steps[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

bool Inside(const MonitorRect& r, Coord x, Coord y) noexcept
{
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// Both bounds are inclusive, so callers pass right - 1 and bottom - 1.
Coord Clamp(Coord v, Coord low, Coord high) noexcept { return v < low ? low : (v > high ? high : v); }

// Squared distance from (x, y) to the nearest pixel of `r`.
Coord DistanceSquared(const MonitorRect& r, Coord x, Coord y) noexcept
{
    const Coord dx = x - Clamp(x, r.left, Coord{r.right} - 1), dy = y - Clamp(y, r.top, Coord{r.bottom} - 1);
    return dx * dx + dy * dy;
}

} // namespace

bool CompositorKeepsPointer(MonitorList monitors, std::size_t monitor, ScreenPoint from, int dx, int dy) noexcept
{
    const Coord x = Coord{from.x} + dx, y = Coord{from.y} + dy;
    // For a step out of `monitor`, as PixelCovered passes, a hit is another monitor: the pointer
    // crosses and the answer is false.
    for (std::size_t i = 0; i < monitors.count; ++i)
        if (Inside(monitors.rects[i], x, y))
            return i == monitor;
    Coord nearest = std::numeric_limits<Coord>::max();
    for (std::size_t i = 0; i < monitors.count; ++i)
        nearest = std::min(nearest, DistanceSquared(monitors.rects[i], x, y));
    const MonitorRect& own = monitors.rects[monitor];
    // The clamp must give back `from`, or the pointer slides. On a lone 1920x1080 monitor at 0,0,
    // a push (1, 1) from (1919, 500) lands on (1919, 501): not caught. From the corner (1919,
    // 1079) it is.
    return DistanceSquared(own, x, y) == nearest && Clamp(x, own.left, Coord{own.right} - 1) == from.x &&
           Clamp(y, own.top, Coord{own.bottom} - 1) == from.y;
}

bool PixelCovered(const DesktopServices& desktop, MonitorList monitors, std::size_t monitor, ScreenPoint pixel,
                  bool cornersOnly) noexcept
{
    const MonitorRect& rect = monitors.rects[monitor];
    // The address of the list's own entry, hence the reference above: a copy would give another
    // handle.
    const MonitorHandle handle = &rect;
    for (const auto& step : Steps) {
        if (Inside(rect, Coord{pixel.x} + step[0], Coord{pixel.y} + step[1]))
            continue; // not a push out of the monitor
        // The pointer arrives going the way it is pushed on: from the opposite neighbour.
        const ScreenPoint from{pixel.x - step[0], pixel.y - step[1]};
        ScreenPoint target;
        if (FindJumpTarget(desktop, pixel, from, handle, cornersOnly, target) &&
            CompositorKeepsPointer(monitors, monitor, pixel, step[0], step[1]))
            return true;
    }
    return false;
}

std::vector<CoveredArea> CoveredAreas(const DesktopServices& desktop, MonitorList monitors, bool cornersOnly)
{
    std::vector<CoveredArea> areas;
    for (std::size_t m = 0; m < monitors.count; ++m) {
        const MonitorRect r = monitors.rects[m];
        // The border pixels, row by row: a row is the whole width at the top and the bottom,
        // the two end pixels between.
        std::vector<MonitorRect> runs;
        for (std::int32_t y = r.top; y < r.bottom; ++y) {
            const bool fullRow = y == r.top || y == r.bottom - 1;
            const std::int32_t inner = r.right - 1 > r.left ? r.right - 1 : r.left;
            // Between the first and last rows x goes 0, 1919, 1920 on a monitor 1920 wide, so the
            // interior is never probed.
            for (std::int32_t x = r.left; x < r.right; x = fullRow || x == inner ? x + 1 : inner) {
                if (!PixelCovered(desktop, monitors, m, {x, y}, cornersOnly))
                    continue;
                if (!runs.empty() && runs.back().top == y && runs.back().right == x)
                    ++runs.back().right;
                else
                    runs.push_back({x, y, x + 1, y + 1});
            }
        }
        // Runs of the same columns in consecutive rows become one rectangle.
        std::vector<MonitorRect> merged;
        // Runs come in row order. If the whole border is covered at 1920x1080, the top row stays
        // alone and the left column becomes {0, 1, 1, 1079}.
        for (const MonitorRect& run : runs) {
            auto same = std::find_if(merged.begin(), merged.end(), [&](const MonitorRect& a) noexcept {
                return a.left == run.left && a.right == run.right && a.bottom == run.top;
            });
            if (same != merged.end())
                same->bottom = run.bottom;
            else
                merged.push_back(run);
        }
        // WlrDesktopFollowLayout compares the areas with the present covers pair by pair, so equal
        // layouts must give equal order.
        std::sort(merged.begin(), merged.end(), [](const MonitorRect& a, const MonitorRect& b) noexcept {
            return a.top != b.top ? a.top < b.top : a.left < b.left;
        });
        for (const MonitorRect& a : merged)
            areas.push_back({m, a});
    }
    return areas;
}

bool JumpsWhateverTheArrival(const DesktopServices& desktop, ScreenPoint pixel, bool cornersOnly, ScreenPoint& from,
                             ScreenPoint& target) noexcept
{
    const MonitorHandle monitor = desktop.monitorAt(desktop.context, pixel);
    if (monitor == NoMonitor)
        return false;
    bool first = true;
    ScreenPoint common{0, 0};
    for (const auto& step : Steps) {
        const ScreenPoint neighbour{pixel.x - step[0], pixel.y - step[1]};
        if (!FindJumpTarget(desktop, pixel, neighbour, monitor, cornersOnly, target))
            return false;
        // One differing landing point is enough to refuse; `target` has then been written although
        // the result is false.
        if (!first && target != common)
            return false;
        first = false;
        common = target;
    }
    // The neighbour asked last in the loop; it may lie outside the monitor.
    from = {pixel.x - 1, pixel.y - 1};
    return true;
}

long long CoveredPixelCount(const std::vector<CoveredArea>& areas) noexcept
{
    long long count = 0;
    for (const CoveredArea& a : areas)
        count += (Coord{a.rect.right} - a.rect.left) * (Coord{a.rect.bottom} - a.rect.top);
    return count;
}

bool CameFrom(const DesktopServices& desktop, const PointerGroup& group, bool cornersOnly, ScreenPoint& from) noexcept
{
    ScreenPoint target;
    if (group.entered)
        return JumpsWhateverTheArrival(desktop, group.now, cornersOnly, from, target);
    if (!group.seenBefore)
        return false;
    // Real movement wins over the push: the earlier pixel is known, so nothing has to be inferred.
    if (group.now != group.before) {
        from = group.before;
        return true;
    }
    if (group.pushX == 0 && group.pushY == 0)
        return false;
    // The same neighbour PixelCovered asked about: pushed (1, 0) at (1919, 500), the pointer came
    // from (1918, 500).
    from = {group.now.x - group.pushX, group.now.y - group.pushY};
    return true;
}
