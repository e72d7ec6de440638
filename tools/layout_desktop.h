// A desktop made of monitor rectangles written as text, for the tools that ask
// the cursor rules about a layout without a real desktop behind it.
//
// A layout is written the way the end-to-end tables write it: one monitor per
// word, WIDTHxHEIGHT@LEFT,TOP in virtual-screen pixels, for example
// "1920x1080@0,0 1280x1024@1920,56".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop.h"

struct LayoutDesktop {
    std::vector<MonitorRect> monitors;
    ScreenPoint cursor{0, 0};
    DateTimeDays now = 0.0; // the clock; the tools move it on by hand

    // The operations of this desktop; the table points at this object.
    DesktopServices Services() noexcept;
    // The monitor holding `point`, or NoMonitor.
    MonitorHandle MonitorAt(ScreenPoint point) const noexcept;
};

// Reads a layout; false (with `error` saying why) on a malformed word, an empty
// layout, a monitor without area, or one outside the 32-bit plane.
//
// Given `scales`, a word may end in its monitor's scaling, ":150%", a multiple of 25 from
// 100 to 500 as Windows offers them (the pixels are then physical ones, the X server's),
// and each monitor's goes into `scales` (100 without one). Without it such a word is no
// monitor: the rules and the tools work in the pixels the program reads.
bool ParseLayout(std::string_view text, std::vector<MonitorRect>& monitors, std::string& error,
                 std::vector<int>* scales = nullptr);

// "WIDTHxHEIGHT@LEFT,TOP" for one monitor, the form ParseLayout reads; ":N%" after it for
// a scaling other than 100.
std::string FormatMonitor(const MonitorRect& monitor, int scale = 100);
