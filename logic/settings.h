// The two settings, `corners` and `lag [ms]`: every default and limit, written once. The
// values they set and the one routine that sets them live with the tick (cursor.h).
#pragma once

#include <cstdint>
#include <limits>

// What the settings are when nothing sets them: every jump, at once.
constexpr bool CornersOnlyAtStart = false;
constexpr std::int32_t LagAtStartMilliseconds = 0;

// The lag that `lag` stands for on a command line when no number, or only zeros, follow it.
constexpr std::int32_t LagWordAloneMilliseconds = 500;

// The largest lag: a signed 32-bit count of milliseconds.
constexpr std::int32_t MaxLagMilliseconds = std::numeric_limits<std::int32_t>::max();
