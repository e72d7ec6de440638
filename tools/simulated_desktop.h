// The one simulated desktop: a list of monitor rectangles, with a cursor and a clock that
// its user sets, counting every call the cursor logic makes to it. The unit tests, the
// benchmarks, the tools (trevasso-map) and the end-to-end oracle all hand the rules this one.
//
// A layout is written as text the way the end-to-end tables write it: one monitor per word,
// WIDTHxHEIGHT@LEFT,TOP in virtual-screen pixels, for example "1920x1080@0,0 1280x1024@1920,56".
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop.h"
#include "monitor_list.h"

struct SimulatedDesktop {
    std::vector<MonitorRect> monitors;
    ScreenPoint cursor{0, 0};
    DateTimeDays now = 46372.5; // 2026-12-16 12:00
    bool cursorReadFails = false;
    bool rectReadFails = false;   // the monitor vanished between lookup and rectangle read
    DateTimeDays clockStep = 0.0; // how far the clock moves on after each read

    long long cursorReads = 0;
    long long moves = 0;
    long long monitorLookups = 0;
    long long rectReads = 0;
    long long clockReads = 0;

    SimulatedDesktop() = default;
    SimulatedDesktop(std::initializer_list<MonitorRect> layout) : monitors(layout) {}
    explicit SimulatedDesktop(std::vector<MonitorRect> layout) : monitors(std::move(layout)) {}

    // The operations of this desktop; the table points at this object.
    DesktopServices Services() noexcept
    {
        return {this, &CursorPosition, &MoveCursor, &MonitorAt, &MonitorRectOf, &LocalTime};
    }

    MonitorList List() const noexcept { return {monitors.data(), monitors.size()}; }
    // The monitor holding `p`, or NoMonitor; a handle is the address of its rectangle.
    MonitorHandle MonitorContaining(ScreenPoint p) const noexcept { return MonitorAtPoint(List(), p); }

    void ResetCounts() noexcept { cursorReads = moves = monitorLookups = rectReads = clockReads = 0; }

private:
    static SimulatedDesktop& Of(void* context) noexcept { return *static_cast<SimulatedDesktop*>(context); }

    static bool CursorPosition(void* context, ScreenPoint& position) noexcept
    {
        SimulatedDesktop& d = Of(context);
        ++d.cursorReads;
        if (d.cursorReadFails)
            return false;
        position = d.cursor;
        return true;
    }
    static void MoveCursor(void* context, ScreenPoint target) noexcept
    {
        SimulatedDesktop& d = Of(context);
        ++d.moves;
        d.cursor = target;
    }
    static MonitorHandle MonitorAt(void* context, ScreenPoint point) noexcept
    {
        SimulatedDesktop& d = Of(context);
        ++d.monitorLookups;
        return d.MonitorContaining(point);
    }
    static bool MonitorRectOf(void* context, MonitorHandle monitor, MonitorRect& rect) noexcept
    {
        SimulatedDesktop& d = Of(context);
        ++d.rectReads;
        return !d.rectReadFails && RectOfMonitor(d.List(), monitor, rect);
    }
    static DateTimeDays LocalTime(void* context) noexcept
    {
        SimulatedDesktop& d = Of(context);
        ++d.clockReads;
        const DateTimeDays reading = d.now;
        d.now += d.clockStep;
        return reading;
    }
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
