// A desktop made of a list of monitor rectangles, with a cursor and a clock
// the test sets, that counts every call the cursor logic makes to it.
#pragma once

#include <initializer_list>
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

    int cursorReads = 0;
    int moves = 0;
    int monitorLookups = 0;
    int rectReads = 0;
    int clockReads = 0;

    SimulatedDesktop(std::initializer_list<MonitorRect> layout) : monitors(layout) {}
    explicit SimulatedDesktop(std::vector<MonitorRect> layout) : monitors(std::move(layout)) {}

    DesktopServices Services() noexcept
    {
        return {this, &CursorPosition, &MoveCursor, &MonitorAt, &MonitorRectOf, &LocalTime};
    }

    MonitorList List() const noexcept { return {monitors.data(), monitors.size()}; }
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
