// Carrying the cursor across the edges and corners between monitors.
#pragma once

#include "desktop.h"
#include "settings.h"

// The poll's state: written by the ticks, on the one thread that runs them.
extern ScreenPoint LastPos;       // position remembered by the last tick that found a monitor
extern DateTimeDays LastJumpTime; // local time of the last jump carried out; reset by ApplySettings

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
