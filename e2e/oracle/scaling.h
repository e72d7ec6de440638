// How Wine 10 shows a DPI-unaware program (trevasso.exe) a desktop whose monitors all have
// one DPI (LogPixels): the program works in logical pixels, the X server in physical ones.
// Logical = physical * 96 / DPI, rounded half away from zero as Wine's muldiv does, for
// the cursor it reads and for each edge of every monitor. Its SetCursorPos goes the other
// way in two steps (to twice the DPI, then halved), each rounded: so at 125 % a landing on
// a coordinate of 1, 5, 9... (or -1, -5...) reads back one further from zero; at 150 % every
// landing reads back as the pixel the program set. Measured under Wine 10.0, as its win32u
// (map_monitor_rect) computes it; for one DPI on every monitor only.
#pragma once

#include <cstdint>

#include "desktop.h"

// 96 DPI is 100 %; LogPixels 120 is 125 %, 144 is 150 %.
constexpr int UnscaledDpi = 96;

// What the program reads for a physical coordinate (GetCursorPos, a monitor's edge).
std::int64_t ToLogical(std::int64_t physical, int dpi) noexcept;

// Where the program's SetCursorPos of a logical coordinate puts the pointer.
std::int64_t ToPhysical(std::int64_t logical, int dpi) noexcept;
