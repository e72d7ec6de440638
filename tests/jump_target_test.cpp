// The corner and edge rules, case by case, on small monitor layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "cursor.h"
#include "simulated_desktop.h"

namespace {

using Layout = std::vector<MonitorRect>;

constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

// Left monitor (0,0)-(1920,1080); the second one varies.
const Layout Single{{0, 0, 1920, 1080}};
const Layout SideBySide{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
const Layout RightOneRowLower{{0, 0, 1920, 1080}, {1920, 1, 3840, 1081}};
const Layout RightTwoRowsLower{{0, 0, 1920, 1080}, {1920, 2, 3840, 1082}, {0, -1080, 1920, 0}};
const Layout LeftOneRowShorter{{0, 0, 1920, 1079}, {1920, 0, 3840, 1080}};
const Layout DiagonalOnly{{0, 0, 1920, 1080}, {1920, 1080, 3840, 2160}};
const Layout DiagonalAboveRight{{0, 0, 1920, 1080}, {1920, -1080, 3840, 0}};
const Layout Stacked{{0, 0, 1920, 1080}, {0, 1080, 1920, 2160}};
// A monitor one pixel wide between two others: both edge cases match its only column.
const Layout OnePixelWide{{0, 0, 1920, 1080}, {1920, 0, 1921, 1080}, {1921, 0, 3841, 1080}};
const Layout ThreeInARow{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {3840, 0, 5760, 1080}};
// Primary at the origin, others left of and above it.
const Layout LeftOfPrimary{{0, 0, 1920, 1080}, {-1280, -200, 0, 824}};
const Layout AboveLeftOfPrimary{{0, 0, 1920, 1080}, {-1920, -1080, 0, 0}};
const Layout LeftAndAboveNoDiagonal{{0, 0, 1920, 1080}, {-1920, 0, 0, 1080}, {0, -1080, 1920, 0}};
// At the ends of the 32-bit plane.
const Layout AtLowestCorner{{Min, Min, Min + 1920, Min + 1080}};
const Layout AtHighestCorner{{Max - 3840, Max - 1080, Max - 1920, Max}, {Max - 1920, Max - 1080, Max, Max}};

struct JumpCase {
    const char* name;
    std::vector<MonitorRect> layout;
    ScreenPoint cursor;
    ScreenPoint lastPos;
    bool cornersOnly;
    std::optional<ScreenPoint> target;
};

std::ostream& operator<<(std::ostream& out, const JumpCase& c) { return out << c.name; }

// One case a row, read as a table; clang-format would put each field of a long row on a line of its own.
// clang-format off
const JumpCase JumpCases[] = {
    // name, layout, cursor, last position, corners only, expected target
    {"SingleMonitorRightEdge", Single, {1919, 500}, {1915, 500}, false, std::nullopt},
    {"SingleMonitorCorner", Single, {0, 0}, {5, 5}, false, std::nullopt},
    {"SideBySideMovingRight", SideBySide, {1919, 500}, {1915, 500}, false, ScreenPoint{1920, 500}},
    {"SideBySideMovingOnlyVertically", SideBySide, {1919, 500}, {1919, 490}, false, ScreenPoint{1920, 500}},
    {"SideBySideMovingLeftAlongLastColumn", SideBySide, {1919, 500}, {1925, 501}, false, std::nullopt},
    {"SideBySideBackMovingLeft", SideBySide, {1920, 500}, {1925, 500}, false, ScreenPoint{1919, 500}},
    {"SideBySideBackWhenStillHorizontally", SideBySide, {1920, 501}, {1920, 500}, false, ScreenPoint{1919, 501}},
    {"SideBySideBackMovingRight", SideBySide, {1920, 500}, {1915, 500}, false, std::nullopt},
    {"InteriorPixel", SideBySide, {1000, 500}, {900, 500}, false, std::nullopt},
    {"BottomLeftCornerFindsNeighbourOnSameRow", SideBySide, {1920, 1079}, {1925, 1079}, false, ScreenPoint{1919, 1079}},
    {"BottomLeftCornerSidewaysProbeIsCornerRow", LeftOneRowShorter, {1920, 1079}, {1925, 1075}, false, std::nullopt},
    {"BottomRightCornerSidewaysProbeIsRowAbove", SideBySide, {1919, 1079}, {1915, 1079}, false,
     ScreenPoint{1920, 1078}},
    {"BottomLeftCornerMovingRightStays", SideBySide, {1920, 1079}, {1915, 1079}, false, std::nullopt},
    {"BottomRightCornerMovingLeftStays", SideBySide, {1919, 1079}, {1925, 1079}, false, std::nullopt},
    {"BottomRightCornerMovingUpStays", Stacked, {1919, 1079}, {1919, 1085}, false, std::nullopt},
    {"BottomRightCornerVerticalProbeOneColumnIn", Stacked, {1919, 1079}, {1919, 1070}, false, ScreenPoint{1918, 1080}},
    {"BottomLeftCornerOfLowerNeighbour", RightOneRowLower, {1920, 1080}, {1925, 1075}, false, std::nullopt},
    {"TopRightCornerNeighbourOneRowLower", RightOneRowLower, {1919, 0}, {1915, 0}, false, ScreenPoint{1920, 1}},
    {"TopRightCornerNeighbourTwoRowsLower", RightTwoRowsLower, {1919, 0}, {1915, 5}, false, ScreenPoint{1918, -1}},
    {"TopRightCornerTwoRowsLowerMovingDown", RightTwoRowsLower, {1919, 0}, {1915, -5}, false, std::nullopt},
    {"TopRightCornerMovingLeftIgnoresRightNeighbour", SideBySide, {1919, 0}, {1925, 0}, false, std::nullopt},
    {"TopRightCornerDiagonalNeighbour", DiagonalAboveRight, {1919, 0}, {1915, 5}, false, ScreenPoint{1920, -1}},
    {"DiagonalNeighbourMovingTowards", DiagonalOnly, {1919, 1079}, {1915, 1075}, false, ScreenPoint{1920, 1080}},
    {"DiagonalNeighbourMovingAway", DiagonalOnly, {1919, 1079}, {1925, 1085}, false, ScreenPoint{1920, 1080}},
    {"DiagonalNeighbourBackwards", DiagonalOnly, {1920, 1080}, {1930, 1090}, false, ScreenPoint{1919, 1079}},
    {"DiagonalOnlyEdgeNearCornerFindsNothing", DiagonalOnly, {1919, 1078}, {1915, 1078}, false, std::nullopt},
    {"StackedMovingDown", Stacked, {500, 1079}, {500, 1070}, false, ScreenPoint{500, 1080}},
    {"StackedStillVertically", Stacked, {500, 1079}, {490, 1079}, false, ScreenPoint{500, 1080}},
    {"StackedMovingUpOntoBottomRow", Stacked, {500, 1079}, {500, 1085}, false, std::nullopt},
    {"StackedUpFromLowerMonitor", Stacked, {500, 1080}, {500, 1090}, false, ScreenPoint{500, 1079}},
    {"StackedTopRowReachedMovingDown", Stacked, {500, 1080}, {500, 1075}, false, std::nullopt},
    {"ThreeInARowMiddleNotSkippedRight", ThreeInARow, {1919, 500}, {1900, 500}, false, ScreenPoint{1920, 500}},
    {"ThreeInARowMiddleNotSkippedLeft", ThreeInARow, {3840, 500}, {3850, 500}, false, ScreenPoint{3839, 500}},
    {"OnePixelWideMonitorRightEdgeFirst", OnePixelWide, {1920, 500}, {1920, 490}, false, ScreenPoint{1921, 500}},
    {"NegativeCoordinatesIntoLeftMonitor", LeftOfPrimary, {0, 300}, {5, 300}, false, ScreenPoint{-1, 300}},
    {"NegativeCoordinatesOutOfLeftMonitor", LeftOfPrimary, {-1, 300}, {-5, 300}, false, ScreenPoint{0, 300}},
    {"NegativeCoordinatesDiagonal", AboveLeftOfPrimary, {0, 0}, {5, 5}, false, ScreenPoint{-1, -1}},
    {"NegativeCoordinatesDiagonalBack", AboveLeftOfPrimary, {-1, -1}, {-5, -5}, false, ScreenPoint{0, 0}},
    {"TopLeftCornerSidewaysBeforeVertical", LeftAndAboveNoDiagonal, {0, 0}, {5, 5}, false, ScreenPoint{-1, 1}},
    {"TopLeftCornerVerticalWhenMovingRight", LeftAndAboveNoDiagonal, {0, 0}, {-1, 1}, false, ScreenPoint{1, -1}},
    {"TopLeftCornerMovingAwayFromBoth", LeftAndAboveNoDiagonal, {0, 0}, {-1, -1}, false, std::nullopt},
    {"CornersOnlyMiddleOfEdge", SideBySide, {1919, 500}, {1915, 500}, true, std::nullopt},
    {"CornersOnlyTopRightCorner", RightOneRowLower, {1919, 0}, {1915, 0}, true, ScreenPoint{1920, 1}},
    {"CornersOnlyTopRightSecondRow", SideBySide, {1919, 1}, {1915, 1}, true, ScreenPoint{1920, 1}},
    {"CornersOnlyTopRightSecondColumnOut", RightTwoRowsLower, {1918, 0}, {1918, 5}, true, std::nullopt},
    {"CornersOnlyTopLeftSecondRowIsLeftEdge", SideBySide, {1920, 1}, {1925, 1}, true, ScreenPoint{1919, 1}},
    {"CornersOnlyTopLeftSecondColumnIsTopEdge", LeftAndAboveNoDiagonal, {1, 0}, {1, 5}, true, ScreenPoint{1, -1}},
    {"CornersOnlyTopLeftInnerPixelMatchesNoCase", SideBySide, {1921, 1}, {1925, 5}, true, std::nullopt},
    {"CornersOnlyBottomRightRowAboveOut", SideBySide, {1919, 1078}, {1915, 1078}, true, std::nullopt},
    {"CornersOnlyBottomRightCorner", SideBySide, {1919, 1079}, {1915, 1079}, true, ScreenPoint{1920, 1078}},
    {"CornersOnlyBottomLeftCorner", SideBySide, {1920, 1079}, {1925, 1079}, true, ScreenPoint{1919, 1079}},
    {"LowestCornerProbesOffThePlane", AtLowestCorner, {Min, Min}, {Min + 5, Min + 5}, true, std::nullopt},
    {"LowestCornerEdgeProbeOffThePlane", AtLowestCorner, {Min, 500 + Min}, {Min + 5, 500 + Min}, false, std::nullopt},
    {"HighestCornerCornersOnly", AtHighestCorner, {Max - 1, Max - 1}, {Max - 5, Max - 5}, true, std::nullopt},
    {"HighestCornerCrossing", AtHighestCorner, {Max - 1921, Max - 500}, {Max - 1925, Max - 500}, false,
     ScreenPoint{Max - 1920, Max - 500}},
    {"HighestCornerCrossingBack", AtHighestCorner, {Max - 1920, Max - 1}, {Max - 1915, Max - 1}, true,
     ScreenPoint{Max - 1921, Max - 1}},
};
// clang-format on

class JumpTarget : public testing::TestWithParam<JumpCase> {};

TEST_P(JumpTarget, FollowsTheRuleTable)
{
    const JumpCase& c = GetParam();
    SimulatedDesktop desktop(c.layout);
    const MonitorHandle current = desktop.MonitorContaining(c.cursor);
    ASSERT_NE(current, NoMonitor) << "the case's cursor must lie on a monitor";

    const ScreenPoint untouched{12345, 54321};
    ScreenPoint target = untouched;
    const bool found = FindJumpTarget(desktop.Services(), c.cursor, c.lastPos, current, c.cornersOnly, target);

    ASSERT_EQ(found, c.target.has_value());
    if (found) {
        EXPECT_EQ(target.x, c.target->x);
        EXPECT_EQ(target.y, c.target->y);
    } else {
        EXPECT_TRUE(target == untouched) << "no target is written without a jump";
    }
    EXPECT_EQ(desktop.rectReads, 1);
    EXPECT_LE(desktop.monitorLookups, 3);
    EXPECT_EQ(desktop.moves, 0);
    EXPECT_EQ(desktop.clockReads, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, JumpTarget, testing::ValuesIn(JumpCases), CaseName());

TEST(JumpTargetRect, VanishedMonitorGivesNoJump)
{
    SimulatedDesktop desktop{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    const MonitorHandle current = desktop.MonitorContaining({1919, 500});
    desktop.rectReadFails = true;
    ScreenPoint target{7, 7};
    EXPECT_FALSE(FindJumpTarget(desktop.Services(), {1919, 500}, {1915, 500}, current, false, target));
    EXPECT_EQ(desktop.monitorLookups, 0) << "nothing is probed around an unknown rectangle";
    EXPECT_TRUE(target == (ScreenPoint{7, 7}));
}

} // namespace
