// The jump-map tool: which border pixels it marks, gathered into which runs,
// on layouts a few pixels wide where every answer can be worked out by hand.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "jump_map.h"

namespace {

struct MapCase {
    const char* name;
    std::vector<MonitorRect> layout;
    bool cornersOnly;
    std::string onlyMonitor;       // compare only lines starting so; empty: all
    std::vector<std::string> runs; // as DescribeRun writes them
};

std::ostream& operator<<(std::ostream& out, const MapCase& c) { return out << c.name; }

// One case in a few lines, the layout and then its runs; clang-format would give each field a line of its own.
// clang-format off
const MapCase MapCases[] = {
    // Right neighbour two rows lower: the seam is rows 2 to 5, the corners meet diagonally.
    {"OffsetNeighbours", {{0, 0, 4, 6}, {4, 2, 8, 8}}, false, "",
     {"monitor 1 bottom 3,5 corner +1,+1>2", "monitor 1 right 3,2..3,4 edge +1,+0>2",
      "monitor 2 top 4,2 corner -1,-1>1", "monitor 2 left 4,3..4,5 edge -1,+0>1"}},
    // With corners, an edge pixel within one pixel of a corner row still jumps (4,3); the rest of the seam not.
    {"OffsetNeighboursCorners", {{0, 0, 4, 6}, {4, 2, 8, 8}}, true, "",
     {"monitor 1 bottom 3,5 corner +1,+1>2", "monitor 2 top 4,2 corner -1,-1>1", "monitor 2 left 4,3 edge -1,+0>1"}},
    // Two neighbours on the right: the run splits where the monitor beyond changes.
    {"RunSplitsAtTheNextMonitor", {{0, 0, 4, 6}, {4, 0, 8, 3}, {4, 3, 8, 6}}, false, "",
     {"monitor 1 top 3,0 corner +1,+1>2", "monitor 1 bottom 3,5 corner +1,-1>3",
      "monitor 1 right 3,1..3,2 edge +1,+0>2", "monitor 1 right 3,3..3,4 edge +1,+0>3",
      "monitor 2 top 4,0 corner -1,+1>1", "monitor 2 bottom 4,2 corner -1,+1>1",
      "monitor 2 bottom 5,2..6,2 edge +0,+1>3", "monitor 2 bottom 7,2 corner -1,+1>3",
      "monitor 2 left 4,1 edge -1,+0>1", "monitor 3 top 4,3 corner -1,-1>1", "monitor 3 top 5,3..6,3 edge +0,-1>2",
      "monitor 3 top 7,3 corner -1,-1>2", "monitor 3 bottom 4,5 corner -1,+0>1", "monitor 3 left 4,4 edge -1,+0>1"}},
    // Neighbours left and above, none diagonally: the top-left corner lands sideways or
    // upwards depending on where the mouse came from; both are shown.
    {"CornerLandsByDirection", {{0, 0, 4, 4}, {-4, 0, 0, 4}, {0, -4, 4, 0}}, false, "monitor 1 top",
     {"monitor 1 top 0,0 corner -1,+1>2 +1,-1>3", "monitor 1 top 1,0..2,0 edge +0,-1>3",
      "monitor 1 top 3,0 corner -1,-1>3"}},
    // A mirrored monitor covers the same pixels: they belong to the first one, as for the poll.
    {"MirroredMonitorAddsNothing", {{0, 0, 4, 4}, {0, 0, 4, 4}, {4, 0, 8, 4}}, false, "",
     {"monitor 1 top 3,0 corner +1,+1>3", "monitor 1 bottom 3,3 corner +1,-1>3",
      "monitor 1 right 3,1..3,2 edge +1,+0>3", "monitor 3 top 4,0 corner -1,+1>1",
      "monitor 3 bottom 4,3 corner -1,+0>1", "monitor 3 left 4,1..4,2 edge -1,+0>1"}},
    {"SingleMonitor", {{0, 0, 4, 4}}, false, "", {}},
};
// clang-format on

class JumpMap : public testing::TestWithParam<MapCase> {};

TEST_P(JumpMap, MarksTheseRuns)
{
    const MapCase& c = GetParam();
    std::vector<std::string> found;
    for (const JumpRun& run : FindJumpRuns(c.layout, c.cornersOnly)) {
        const std::string line = DescribeRun(run);
        if (line.rfind(c.onlyMonitor, 0) == 0)
            found.push_back(line);
    }
    EXPECT_EQ(found, c.runs);
}

INSTANTIATE_TEST_SUITE_P(Layouts, JumpMap, testing::ValuesIn(MapCases), CaseName());

TEST(JumpMapDrawing, OneArrowPerLanding)
{
    const std::vector<MonitorRect> layout{{0, 0, 4, 4}, {-4, 0, 0, 4}, {0, -4, 4, 0}};
    const std::vector<JumpRun> runs = FindJumpRuns(layout, false);
    std::size_t landings = 0;
    for (const JumpRun& run : runs)
        landings += run.landings.size();
    const std::string svg = DrawJumpMap(layout, runs, "a <title> & more");
    std::size_t arrows = 0;
    for (std::size_t at = svg.find("marker-end"); at != std::string::npos; at = svg.find("marker-end", at + 1))
        ++arrows;
    EXPECT_EQ(arrows, landings + 1) << "and one in the legend";
    EXPECT_NE(svg.find("a &lt;title&gt; &amp; more"), std::string::npos);
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

} // namespace
