// The two settings, `corners` and `lag [ms]`: every default and limit, and the one
// routine through which every host sets them.
#pragma once

#include <cstdint>

#include "datetime.h"

// What the settings are when nothing sets them: every jump, at once.
constexpr bool CornersOnlyAtStart = false;
constexpr std::int32_t LagAtStartMilliseconds = 0;

// The lag that `lag` stands for on a command line when no number, or only zeros, follow it.
constexpr std::int32_t LagWordAloneMilliseconds = 500;

// The largest lag: a signed 32-bit count of milliseconds.
constexpr std::int32_t MaxLagMilliseconds = 2147483647;

// Written by ApplySettings, read by every tick.
extern bool CornersOnly;     // jump only at the corners of a monitor
extern DateTimeDays JumpLag; // minimum time between two jumps; 0 means none

// Sets CornersOnly and JumpLag (a negative lag counts as none) and resets LastJumpTime, as
// start-up does, so the first jump after a change is never held back. Written in that order.
void ApplySettings(bool cornersOnly, std::int32_t lagMilliseconds) noexcept;
