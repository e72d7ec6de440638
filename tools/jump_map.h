// Where a monitor layout carries the cursor: every border pixel asked of
// FindJumpTarget from each direction the mouse can come from, gathered into runs
// of pixels that jump alike, and drawn as an SVG picture.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "desktop.h"

enum class BorderSide {
    Top,
    Bottom,
    Left,
    Right
};
// Corner: the cursor stood on one of the four corner pixels of its monitor.
enum class JumpKind {
    Edge,
    Corner
};

// Where a jump lands, relative to the pixel it starts from, and on which monitor.
struct Landing {
    ScreenPoint offset;  // target minus cursor
    std::size_t monitor; // index in the layout
};

inline bool operator==(const Landing& a, const Landing& b) noexcept
{
    return a.offset == b.offset && a.monitor == b.monitor;
}

// Neighbouring border pixels of one side of one monitor that jump the same way.
struct JumpRun {
    std::size_t monitor; // index in the layout
    BorderSide side;     // corner pixels count to the top or bottom row
    ScreenPoint first;   // the run's ends; first <= last along the side
    ScreenPoint last;
    JumpKind kind;
    std::vector<Landing> landings; // one per distinct target, sorted
};

// The runs of every monitor, monitor by monitor, each side in the order top,
// bottom, left, right, along the side in increasing coordinates.
std::vector<JumpRun> FindJumpRuns(const std::vector<MonitorRect>& monitors, bool cornersOnly);

// One line per run, e.g. "monitor 2 left 4,3..4,5 edge -1,+0>1": from x=4, rows 3
// to 5, one pixel left onto monitor 1 (monitors counted from 1).
std::string DescribeRun(const JumpRun& run);

// The whole picture: monitors, marked runs, arrows to the landing pixels, a legend.
std::string DrawJumpMap(const std::vector<MonitorRect>& monitors, const std::vector<JumpRun>& runs,
                        std::string_view title);
