// The kinds of timer tick that are measured, and the rule cases of
// FindJumpTarget, on small simulated layouts. Shared by the Google Benchmark
// cases and the instruction-count harness so both measure the same work.
#pragma once

#include <vector>

#include "cursor.h"
#include "simulated_desktop.h"

using Layout = std::vector<MonitorRect>;

// Left monitor (0,0)-(1920,1080); where the others lie decides which probe succeeds.
inline const Layout SideBySide{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
inline const Layout DiagonalAboveRight{{0, 0, 1920, 1080}, {1920, -1080, 3840, 0}};
inline const Layout OnlyAbove{{0, 0, 1920, 1080}, {0, -1080, 1920, 0}};
inline const Layout Single{{0, 0, 1920, 1080}};

// One tick: the mouse has put the cursor at `cursor` and the previous tick
// remembered `lastPos`. Setting both again before each tick makes every tick
// of a kind do the same work (a jump tick really jumps every time).
struct TickKind {
    const char* name;
    const Layout* layout;
    ScreenPoint cursor;
    ScreenPoint lastPos;
    bool jumps; // whether every tick of this kind moves the cursor
};

inline const TickKind TickKinds[] = {
    // Position unchanged: one cursor read.
    {"Idle", &SideBySide, {800, 500}, {800, 500}, false},
    // Moved inside a monitor: monitor lookup, rectangle read, no probe.
    {"MovingInside", &SideBySide, {800, 500}, {790, 500}, false},
    // Moved right onto the last column: one probe finds the right monitor.
    {"JumpAtEdge", &SideBySide, {1919, 500}, {1915, 500}, true},
    // Top-right corner with a monitor diagonally beyond it: the first probe finds it.
    {"JumpAtCornerDiagonal", &DiagonalAboveRight, {1919, 0}, {1915, 4}, true},
    // Top-right corner with a monitor only above: the third probe finds it (the most a tick does).
    {"JumpAtCornerThirdProbe", &OnlyAbove, {1919, 0}, {1915, 4}, true},
};

// One call of FindJumpTarget, a row of the rule table.
struct RuleCase {
    const char* name;
    const Layout* layout;
    ScreenPoint cursor;
    ScreenPoint lastPos;
    bool cornersOnly;
};

inline const RuleCase RuleCases[] = {
    {"CornerDiagonal", &DiagonalAboveRight, {1919, 0}, {1915, 4}, false},
    {"CornerThirdProbe", &OnlyAbove, {1919, 0}, {1915, 4}, false},
    {"CornerNoNeighbour", &Single, {0, 1079}, {5, 1075}, false},
    {"EdgeJump", &SideBySide, {1919, 500}, {1915, 500}, false},
    {"EdgeNoNeighbour", &Single, {800, 0}, {800, 4}, false},
    {"EdgeMovingAway", &SideBySide, {1919, 500}, {1925, 500}, false},
    {"Elsewhere", &SideBySide, {800, 500}, {790, 500}, false},
    {"CornersOnlyMidEdge", &SideBySide, {1919, 500}, {1915, 500}, true},
    {"CornersOnlyCorner", &DiagonalAboveRight, {1919, 0}, {1915, 4}, true},
};
