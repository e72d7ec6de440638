// Carrying the cursor across the edges and corners between monitors.
#pragma once

#include <cstdint>

#include "datetime.h"
#include "desktop.h"
#include "settings.h"

// The process-wide values, all of them, on the one thread that runs the ticks. Each has one
// writer: the settings ApplySettings, the poll's state the ticks (and ApplySettings resets
// LastJumpTime).
extern bool CornersOnly;          // jump only at the corners of a monitor
extern DateTimeDays JumpLag;      // minimum time between two jumps; 0 means none
extern ScreenPoint LastPos;       // position remembered by the last tick that found a monitor
extern DateTimeDays LastJumpTime; // local time of the last jump carried out; reset by ApplySettings

// The one door of the settings, for every host: sets CornersOnly and JumpLag (a negative lag
// counts as none) and resets LastJumpTime, as start-up does, so the first jump after a change
// is never held back. Written in that order.
void ApplySettings(bool cornersOnly, std::int32_t lagMilliseconds) noexcept;

// Distance of every probe from the monitor's edge, and the corner tolerance.
constexpr int EdgeMargin = 1;

// Decides whether `cursor`, on `currentMonitor`, stands where it should be carried
// to a neighbouring monitor. On success writes the pixel to land on into `target`
// (and only then). Reads the monitor's rectangle once and probes at most three pixels.
bool FindJumpTarget(const DesktopServices& desktop, ScreenPoint cursor, ScreenPoint lastPos,
                    MonitorHandle currentMonitor, bool cornersOnly, ScreenPoint& target) noexcept;

// What one tick did. A host that is woken by the mouse instead of a timer keeps
// ticking on its own only while the answer is HeldBack.
enum class TickResult {
    Nothing,    // the cursor was where it was, could not be read, or lies on no monitor
    Remembered, // it moved; LastPos holds it for the next tick's direction tests
    Jumped,     // it stood on a jump place and was moved onto the neighbour
    HeldBack,   // it stood on a jump place, but the lag held the jump back
};

// One timer tick: read the cursor, and when it moved onto a jump place, move it on.
TickResult CheckCursor(const DesktopServices& desktop) noexcept;

// The same tick for a host that is told where the pointer came from instead of having seen it
// there (the wlroots host: the compositor reports the pointer only over its own surfaces, and
// the direction of a push that did not move it): the direction tests compare with `previous`
// instead of LastPos. LastPos is written as by CheckCursor.
TickResult CheckCursorFrom(const DesktopServices& desktop, ScreenPoint previous) noexcept;
