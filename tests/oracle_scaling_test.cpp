// Wine 10's arithmetic for a DPI-unaware program on a scaled desktop, which the soak's
// landing oracle follows: every expected value below was measured under Wine 10.0
// (GetCursorPos and SetCursorPos of a DPI-unaware thread, read back by a per-monitor
// aware one) on 2400x1350 monitors at 125 % and 2880x1620 ones at 150 %.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "case_name.h"
#include "scaling.h"

namespace {

struct ScalingCase {
    const char* name;
    int dpi;
    std::int64_t from, to;
};

std::ostream& operator<<(std::ostream& out, const ScalingCase& c) { return out << c.name; }

// Physical to logical: each physical pixel read by the program.
const ScalingCase ReadCases[] = {
    {"At150TwoPixelsReadAsTheLastColumn", 144, 2878, 1919},
    {"At150TheSecondOfThem", 144, 2879, 1919},
    {"At150TheFirstColumnAlone", 144, 2880, 1920},
    {"At150TheNextAlone", 144, 2881, 1921},
    {"At150BeforeThem", 144, 2877, 1918},
    {"At150HalfwayRoundsAwayFromZero", 144, 2873, 1915},
    {"At150Row1", 144, 1, 1},
    {"At150Negative", 144, -1, -1},
    {"At150NegativeTwo", 144, -2, -1},
    {"At150NegativeRoundsAwayFromZero", 144, -10, -7},
    {"At125TheLastColumnAlone", 120, 2399, 1919},
    {"At125TwoPixelsReadAsOne", 120, 2398, 1918},
    {"At125TheOtherOfThem", 120, 2397, 1918},
    {"At125TheFirstColumn", 120, 2400, 1920},
    {"At125Row2", 120, 2, 2},
    {"At125Negative", 120, -2, -2},
    {"At125NegativeShared", 120, -8, -6},
};

// Logical to physical: where the program's SetCursorPos puts the pointer.
const ScalingCase SetCases[] = {
    {"At150Exact", 144, 1920, 2880},
    {"At150OddRoundsUp", 144, 1919, 2879},
    {"At150OddRoundsUpAgain", 144, 1917, 2876},
    {"At150Row1", 144, 1, 2},
    {"At150Negative", 144, -1, -2},
    {"At150NegativeOdd", 144, -7, -11},
    {"At125Exact", 120, 1920, 2400},
    {"At125TwoRoundingsRow1", 120, 1, 2},
    {"At125TwoRoundingsRow5", 120, 5, 7},
    {"At125TwoRoundings1917", 120, 1917, 2397},
    {"At125TwoRoundings1921", 120, 1921, 2402},
    {"At125OneRoundingIsEnough", 120, 1919, 2399},
    {"At125Row9", 120, 9, 12},
    {"At125Negative", 120, -1, -2},
    {"At125NegativeFive", 120, -5, -7},
    {"At125NegativeNine", 120, -9, -12},
};

class Read : public testing::TestWithParam<ScalingCase> {};
class Set : public testing::TestWithParam<ScalingCase> {};

TEST_P(Read, AsTheProgramReadsIt)
{
    const ScalingCase& c = GetParam();
    EXPECT_EQ(ToLogical(c.from, c.dpi), c.to);
}

TEST_P(Set, WhereWinePutsThePointer)
{
    const ScalingCase& c = GetParam();
    EXPECT_EQ(ToPhysical(c.from, c.dpi), c.to);
}

INSTANTIATE_TEST_SUITE_P(Wine10, Read, testing::ValuesIn(ReadCases), CaseName{});
INSTANTIATE_TEST_SUITE_P(Wine10, Set, testing::ValuesIn(SetCases), CaseName{});

// Why the soak runs at 150 %: there every landing reads back as the pixel the program set,
// so the position it remembers is the one the harness sees; at 125 % those ending in 1, 5,
// 9... four apart read one further from zero.
TEST(Scaling, At150EveryLandingReadsBack)
{
    for (std::int64_t t = -5000; t <= 5000; ++t)
        ASSERT_EQ(ToLogical(ToPhysical(t, 144), 144), t) << t;
}

TEST(Scaling, At125EveryFourthReadsFurther)
{
    for (std::int64_t t = -5000; t <= 5000; ++t) {
        const std::int64_t away = (t % 4 == 1 || t % 4 == -1) ? (t > 0 ? 1 : -1) : 0;
        ASSERT_EQ(ToLogical(ToPhysical(t, 120), 120), t + away) << t;
    }
}

TEST(Scaling, At100NothingMoves)
{
    for (std::int64_t t : {-1921, -1, 0, 1, 1919, 1920})
        EXPECT_TRUE(ToLogical(t, 96) == t && ToPhysical(t, 96) == t) << t;
}

} // namespace
