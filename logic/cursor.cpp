#include "cursor.h"

#include <cstdint>
#include <limits>

bool CornersOnly = CornersOnlyAtStart;
DateTimeDays JumpLag = LagToDays(LagAtStartMilliseconds);
ScreenPoint LastPos{0, 0};
DateTimeDays LastJumpTime = 0.0;

void ApplySettings(bool cornersOnly, std::int32_t lagMilliseconds) noexcept
{
    CornersOnly = cornersOnly;
    JumpLag = LagToDays(lagMilliseconds > 0 ? lagMilliseconds : 0);
    LastJumpTime = 0.0;
}

namespace {

// Probe coordinates are 64-bit: one pixel beyond a monitor at the end of the
// 32-bit plane must not wrap around to the other end.
using Coord = std::int64_t;

// A pixel outside the 32-bit plane lies on no monitor. Succeeds when the pixel
// lies on a monitor other than the current one, and then makes it the target.
bool TryTarget(const DesktopServices& desktop, MonitorHandle currentMonitor, Coord x, Coord y,
               ScreenPoint& target) noexcept
{
    constexpr Coord Lowest = std::numeric_limits<std::int32_t>::min();
    constexpr Coord Highest = std::numeric_limits<std::int32_t>::max();
    if (x < Lowest || x > Highest || y < Lowest || y > Highest)
        return false;
    const ScreenPoint pixel{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    const MonitorHandle found = desktop.monitorAt(desktop.context, pixel);
    if (found == NoMonitor || found == currentMonitor)
        return false;
    target = pixel;
    return true;
}

// Whether the minimum time since the last jump has passed; if so, the jump
// about to happen becomes the last one.
bool JumpAllowed(const DesktopServices& desktop) noexcept
{
    if (!(JumpLag > 0))
        return true;
    const DateTimeDays now = desktop.localTime(desktop.context);
    // A clock set back (the end of daylight saving time) must not hold jumps back
    // until it catches up again, so it counts as the minimum time having passed.
    if (now < LastJumpTime || LastJumpTime + JumpLag < now) {
        // Read again, not `now`: the time kept is the jump's own, as it has always been taken.
        LastJumpTime = desktop.localTime(desktop.context);
        return true;
    }
    return false;
}

} // namespace

bool FindJumpTarget(const DesktopServices& desktop, ScreenPoint cursor, ScreenPoint lastPos,
                    MonitorHandle currentMonitor, bool cornersOnly, ScreenPoint& target) noexcept
{
    MonitorRect rect;
    if (!desktop.monitorRect(desktop.context, currentMonitor, rect))
        return false;

    const Coord L = rect.left, T = rect.top, R = rect.right, B = rect.bottom, M = EdgeMargin;
    const Coord x = cursor.x, y = cursor.y;

    // Measured from the exclusive right and bottom bounds, so the bottom-right
    // corner passes at one pixel only.
    if (cornersOnly) {
        const bool nearTopOrBottom = (T - M <= y && y <= T + M) || (B - M <= y && y <= B + M);
        const bool nearLeftOrRight = (L - M <= x && x <= L + M) || (R - M <= x && x <= R + M);
        if (!nearTopOrBottom || !nearLeftOrRight)
            return false;
    }

    // Moving towards an edge, or still along that axis.
    const bool towardsLeft = cursor.x <= lastPos.x;
    const bool towardsRight = cursor.x >= lastPos.x;
    const bool towardsTop = cursor.y <= lastPos.y;
    const bool towardsBottom = cursor.y >= lastPos.y;
    const auto probe = [&](Coord px, Coord py) noexcept { return TryTarget(desktop, currentMonitor, px, py, target); };

    // First matching case wins; within a case, diagonal, then sideways, then vertical.
    // The cases and their probes are laid out as the table they are.
    // clang-format off
    if (y == T && x == L)           // top-left corner
        return probe(L - M, T - M) || (towardsLeft && probe(L - M, T + M)) ||
               (towardsTop && probe(L + M, T - M));
    if (y == T && x == R - 1)       // top-right corner
        return probe(R - 1 + M, T - M) || (towardsRight && probe(R - 1 + M, T + M)) ||
               (towardsTop && probe(R - 1 - M, T - M));
    if (y == T)                     // top edge
        return towardsTop && probe(x, T - M);
    if (y == B - 1 && x == L)       // bottom-left corner: sideways at B - M, the bottom row itself
        return probe(L - M, B - 1 + M) || (towardsLeft && probe(L - M, B - M)) ||
               (towardsBottom && probe(L + M, B - 1 + M));
    if (y == B - 1 && x == R - 1)   // bottom-right corner
        return probe(R - 1 + M, B - 1 + M) || (towardsRight && probe(R - 1 + M, B - 1 - M)) ||
               (towardsBottom && probe(R - 1 - M, B - 1 + M));
    if (y == B - 1)                 // bottom edge
        return towardsBottom && probe(x, B - 1 + M);
    if (x == R - 1)                 // right edge
        return towardsRight && probe(R - 1 + M, y);
    if (x == L)                     // left edge
        return towardsLeft && probe(L - M, y);
    return false;                   // elsewhere
    // clang-format on
}

namespace {

// The tick itself, with the position the direction tests compare against; the one writer of LastPos.
TickResult Tick(const DesktopServices& desktop, ScreenPoint previous) noexcept
{
    ScreenPoint position;
    if (!desktop.cursorPosition(desktop.context, position))
        return TickResult::Nothing;
    if (position == previous)
        return TickResult::Nothing;
    const MonitorHandle currentMonitor = desktop.monitorAt(desktop.context, position);
    if (currentMonitor == NoMonitor)
        return TickResult::Nothing;
    ScreenPoint target;
    if (!FindJumpTarget(desktop, position, previous, currentMonitor, CornersOnly, target)) {
        LastPos = position;
        return TickResult::Remembered;
    }
    const bool allowed = JumpAllowed(desktop);
    if (allowed)
        desktop.moveCursor(desktop.context, target);
    // A withheld target is still remembered: the next tick's direction tests
    // then see the cursor moving away from the edge it came to.
    LastPos = target;
    return allowed ? TickResult::Jumped : TickResult::HeldBack;
}

} // namespace

TickResult CheckCursor(const DesktopServices& desktop) noexcept { return Tick(desktop, LastPos); }

TickResult CheckCursorFrom(const DesktopServices& desktop, ScreenPoint previous) noexcept
{
    return Tick(desktop, previous);
}
