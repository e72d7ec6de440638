// The pixels the wlroots host covers with its surfaces, for the README's three drawn layouts
// (scripts/draw-layouts.sh), computed from the real rules on the simulated desktop.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "coverage.h"
#include "cursor.h"
#include "simulated_desktop.h"

namespace {

std::vector<MonitorRect> Layout(const char* text)
{
    std::vector<MonitorRect> monitors;
    std::string error;
    EXPECT_TRUE(ParseLayout(text, monitors, error)) << error;
    return monitors;
}

// One area as "monitor:WxH@X,Y", so that a failure shows the sets side by side.
std::vector<std::string> Shown(const std::vector<CoveredArea>& areas)
{
    std::vector<std::string> shown;
    for (const CoveredArea& a : areas)
        shown.push_back(std::to_string(a.monitor) + ":" + FormatMonitor(a.rect));
    return shown;
}

struct CoverCase {
    const char* name;
    const char* layout;
    bool cornersOnly;
    std::vector<std::string> areas;
    long long pixels;
};

std::ostream& operator<<(std::ostream& out, const CoverCase& c) { return out << c.name; }

// clang-format off
const CoverCase CoverCases[] = {
    // Only corners can be covered: a push straight out of an edge either finds the neighbour
    // the rules probe for, and the compositor crosses too, or no target. Along the shared
    // stretch the compositor crosses; at the two corners of its ends it keeps the pointer.
    {"LaptopBelowRight", "2560x1440@0,0 1920x1200@1600,1440", false, {"0:1x1@2559,1439", "1:1x1@1600,1440"}, 2},
    {"LaptopBelowRightCorners", "2560x1440@0,0 1920x1200@1600,1440", true,
     {"0:1x1@2559,1439", "1:1x1@1600,1440"}, 2},
    {"CornerOnly", "1920x1080@0,0 1920x1080@1920,1080", false, {"0:1x1@1919,1079", "1:1x1@1920,1080"}, 2},
    {"CornerOnlyCorners", "1920x1080@0,0 1920x1080@1920,1080", true, {"0:1x1@1919,1079", "1:1x1@1920,1080"}, 2},
    {"ThreeHeights", "1280x1024@-1280,56 1920x1080@0,0 1600x1200@1920,-60", false,
     {"0:1x1@-1,56", "0:1x1@-1,1079", "1:1x1@1919,0", "1:1x1@0,1079", "1:1x1@1919,1079"}, 5},
    {"ThreeHeightsCorners", "1280x1024@-1280,56 1920x1080@0,0 1600x1200@1920,-60", true,
     {"0:1x1@-1,56", "0:1x1@-1,1079", "1:1x1@1919,0", "1:1x1@0,1079", "1:1x1@1919,1079"}, 5},
    // Edge to edge with equal heights the compositor crosses the seam itself; only its ends
    // are covered: pushed straight up or down there, the rules (an unchanged x counts as going
    // either way) carry the pointer sideways, and the compositor keeps it.
    {"SideBySide", "1920x1080@0,0 1920x1080@1920,0", false,
     {"0:1x1@1919,0", "0:1x1@1919,1079", "1:1x1@1920,0", "1:1x1@1920,1079"}, 4},
    {"Alone", "1920x1080@0,0", false, {}, 0},
};
// clang-format on

class Covered : public testing::TestWithParam<CoverCase> {};

TEST_P(Covered, PixelsOfTheLayout)
{
    const CoverCase& c = GetParam();
    SimulatedDesktop desktop(Layout(c.layout));
    const std::vector<CoveredArea> areas = CoveredAreas(desktop.Services(), desktop.List(), c.cornersOnly);
    EXPECT_EQ(Shown(areas), c.areas);
    EXPECT_EQ(CoveredPixelCount(areas), c.pixels);
    EXPECT_EQ(desktop.moves, 0) << "computing the set moves no pointer";
}

INSTANTIATE_TEST_SUITE_P(Layouts, Covered, testing::ValuesIn(CoverCases), CaseName{});

// wlroots' rule for a push that ends on no monitor, with what sway 1.7 showed: beside a
// neighbour 56 rows lower a push right from row 20 stays caught; at a corner-only seam a
// push right from the corner stays (a tie), a diagonal one crosses.
TEST(CompositorMove, NearestPointOfAnyMonitor)
{
    // A diagonal push along an edge moves the pointer along it, off the pixel.
    const std::vector<MonitorRect> laptop = Layout("2560x1440@0,0 1920x1200@1600,1440");
    EXPECT_FALSE(CompositorKeepsPointer({laptop.data(), laptop.size()}, 0, {1600, 1439}, -1, 1));
    const std::vector<MonitorRect> lower = Layout("1920x1080@0,0 1280x1024@1920,56");
    const MonitorList l{lower.data(), lower.size()};
    EXPECT_TRUE(CompositorKeepsPointer(l, 0, {1919, 20}, 1, 0));
    EXPECT_FALSE(CompositorKeepsPointer(l, 0, {1919, 56}, 1, 0)) << "onto the neighbour itself";
    EXPECT_FALSE(CompositorKeepsPointer(l, 0, {1919, 55}, 1, 1));
    const std::vector<MonitorRect> corner = Layout("1920x1080@0,0 1920x1080@1920,1080");
    const MonitorList c{corner.data(), corner.size()};
    EXPECT_TRUE(CompositorKeepsPointer(c, 0, {1919, 1079}, 1, 0));
    EXPECT_TRUE(CompositorKeepsPointer(c, 1, {1920, 1080}, -1, 0)) << "a tie counts as staying, from either side";
    EXPECT_FALSE(CompositorKeepsPointer(c, 0, {1919, 1079}, 1, 1));
    EXPECT_TRUE(CompositorKeepsPointer(c, 0, {1918, 1079}, 0, 1)) << "below the edge lies nothing";
}

// Where the rules' answer does not depend on the arrival, the host jumps as the pointer enters.
TEST(CompositorMove, JumpOnArrivalOnlyWhereNoDirectionCounts)
{
    SimulatedDesktop desktop(Layout("1920x1080@0,0 1920x1080@1920,1080"));
    ScreenPoint from{0, 0}, target{0, 0};
    EXPECT_TRUE(JumpsWhateverTheArrival(desktop.Services(), {1919, 1079}, false, from, target)) << "the diagonal probe";
    EXPECT_EQ(target, (ScreenPoint{1920, 1080}));
    ScreenPoint told;
    EXPECT_TRUE(
        FindJumpTarget(desktop.Services(), {1919, 1079}, from, desktop.MonitorContaining({1919, 1079}), false, told));
    EXPECT_EQ(told, target) << "the neighbour given leads the tick there";
    SimulatedDesktop lowered(Layout("2560x1440@0,0 1920x1200@1600,1440"));
    EXPECT_FALSE(JumpsWhateverTheArrival(lowered.Services(), {1600, 1439}, false, from, target)) << "only going down";
    EXPECT_FALSE(JumpsWhateverTheArrival(lowered.Services(), {100, 100}, false, from, target));
}

// What one group of pointer events over the covers tells the tick, and where the tick then
// carries the pointer, on the real rules.
struct GroupCase {
    const char* name;
    const char* layout;
    PointerGroup group;
    bool ticks;
    ScreenPoint landing; // where the pointer is after the tick, when it ticks
};

std::ostream& operator<<(std::ostream& out, const GroupCase& c) { return out << c.name; }

// clang-format off
const GroupCase GroupCases[] = {
    // name, layout, {entered, seen before, before, now, push}, ticks, landing
    {"ArrivalAtADiagonalNeighbour", "1920x1080@0,0 1920x1080@1920,1080",
     {true, false, {0, 0}, {1919, 1079}, 0, 0}, true, {1920, 1080}},
    {"ArrivalWhereTheWayCounts", "1920x1080@0,0 1920x1080@1920,0",
     {true, false, {0, 0}, {1919, 0}, 0, 0}, false, {1919, 0}},
    {"CaughtPushUpTheSeam", "1920x1080@0,0 1920x1080@1920,0",
     {false, true, {1919, 0}, {1919, 0}, 0, -1}, true, {1920, 1}},
    {"CaughtPushAwayFromTheNeighbour", "1920x1080@0,0 1920x1080@1920,0",
     {false, true, {1919, 0}, {1919, 0}, -1, -1}, true, {1919, 0}},
    {"NoPush", "1920x1080@0,0 1920x1080@1920,0", {false, true, {1919, 0}, {1919, 0}, 0, 0}, false, {1919, 0}},
    {"MovedWithinTheCover", "1920x1080@0,0 1920x1080@1920,0",
     {false, true, {1919, 1}, {1919, 0}, 0, 0}, true, {1920, 1}},
    {"NotSeenBefore", "1920x1080@0,0 1920x1080@1920,0", {false, false, {0, 0}, {1919, 0}, 0, -1}, false, {1919, 0}},
};
// clang-format on

class Group : public testing::TestWithParam<GroupCase> {};

TEST_P(Group, TellsTheTickWhereThePointerCameFrom)
{
    const GroupCase& c = GetParam();
    SimulatedDesktop desktop(Layout(c.layout));
    desktop.cursor = c.group.now;
    LastPos = {0, 0};
    LastJumpTime = 0.0;
    ApplySettings(false, 0);
    ScreenPoint from{0, 0};
    ASSERT_EQ(CameFrom(desktop.Services(), c.group, false, from), c.ticks);
    if (c.ticks)
        CheckCursorFrom(desktop.Services(), from);
    EXPECT_EQ(desktop.cursor, c.landing);
}

INSTANTIATE_TEST_SUITE_P(Cases, Group, testing::ValuesIn(GroupCases), CaseName{});

} // namespace
