// Carrying the cursor across the edges and corners between monitors.
#pragma once

#include "desktop.h"

// Process-wide state, touched only by the thread that runs the timer.
extern ScreenPoint LastPos;          // position remembered by the last tick that found a monitor
extern DateTimeDays LastJumpTime;    // local time of the last jump carried out
extern double JumpLag;               // minimum time between two jumps, in days; 0 means none
extern bool CornersOnly;             // jump only at the corners of a monitor

// Distance of every probe from the monitor's edge, and the corner tolerance.
constexpr int EdgeMargin = 1;

// Decides whether `cursor`, on `currentMonitor`, stands where it should be carried
// to a neighbouring monitor. On success writes the pixel to land on into `target`
// (and only then). Reads the monitor's rectangle once and probes at most three pixels.
bool FindJumpTarget(const DesktopServices& desktop, ScreenPoint cursor, ScreenPoint lastPos,
                    MonitorHandle currentMonitor, bool cornersOnly, ScreenPoint& target) noexcept;

// One timer tick: read the cursor, and when it moved onto a jump place, move it on.
void CheckCursor(const DesktopServices& desktop) noexcept;
