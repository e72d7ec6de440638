// The oracle: that it reads a question's cells into the right places (a last position or
// switch word read wrongly would pass as a program fault), tells its forms apart, answers a
// scaled desktop in physical pixels as Wine 10 moves the pointer there, and refuses what it
// cannot answer; the typed forms a copy of the rules is checked with too, where a cell read
// wrongly would hide a fault of both copies. The rules themselves are tested elsewhere.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "datetime.h"
#include "landing.h"

namespace {

struct LandingCase {
    const char* name;
    const char* question;
    const char* answer; // "error" for any refusal
};

// Two monitors side by side; the seam at x = 1919 | 1920.
#define SIDE_BY_SIDE "1920x1080@0,0 1920x1080@1920,0"
// The same in physical pixels at 125 % and 150 %.
#define SIDE_BY_SIDE_125 "2400x1350@0,0:125% 2400x1350@2400,0:125%"
#define SIDE_BY_SIDE_150 "2880x1620@0,0:150% 2880x1620@2880,0:150%"

const LandingCase LandingCases[] = {
    {"EdgeReachedMovingTowardsIt", SIDE_BY_SIDE " | | 1915,500 | 1919,500", "1920,500"},
    {"LastPositionGivesTheDirection", SIDE_BY_SIDE " | | 1925,500 | 1919,500", "1919,500"},
    {"NegativeCoordinates", "1920x1080@0,0 1280x1024@-1280,28 | | 5,500 | 0,500", "-1,500"},
    {"CornersWordRead", SIDE_BY_SIDE " | corners | 1915,500 | 1919,500", "1919,500"},
    {"CornersWordAnyCase", SIDE_BY_SIDE " | /CORNERS | 1915,500 | 1919,500", "1919,500"},
    {"SpacesAroundCells", "  " SIDE_BY_SIDE "|| 1915,500|1919,500  ", "1920,500"},
    {"LagRefused", SIDE_BY_SIDE " | lag 300 | 1915,500 | 1919,500", "error"},
    {"LagTooLargeRefused", SIDE_BY_SIDE " | lag 99999999999 | 1915,500 | 1919,500", "error"},
    {"ThreeCells", SIDE_BY_SIDE " | | 1919,500", "error"},
    {"FiveCells", SIDE_BY_SIDE " | | 1915,500 | 1919,500 | 144", "error"},
    {"Scaled100IsUnscaled", "1920x1080@0,0:100% 1920x1080@1920,0:100% | | 1915,500 | 1919,500", "1920,500"},
    {"DifferentScalings", "2880x1620@0,0:150% 1920x1080@2880,0 | | 2872,750 | 2878,750", "error"},
    {"ScaleNotAMultipleOf25", "2880x1620@0,0:140% | | 2872,750 | 2878,750", "error"},
    {"ScalingOnlyForLandings", "tick | 2880x1620@0,0:150% | 0 | 0 | 5,5 | = | - | 5,5", "error"},
    {"BadMonitor", "1920x1080 | | 1915,500 | 1919,500", "error"},
    {"BadPoint", SIDE_BY_SIDE " | | 1915;500 | 1919,500", "error"},
    {"PointOutsideThePlane", SIDE_BY_SIDE " | | 1915,500 | 2147483648,500", "error"},

    // Physical pixels at 150 %: 2880x1620 reads 1920x1080, and two physical columns
    // (2878, 2879) read as the last one, 1919. Landings as measured under Wine 10.
    {"Scaled150FiresOnePixelEarly", SIDE_BY_SIDE_150 " | | 2872,750 | 2878,750", "2880,750"},
    {"Scaled150NotTwoPixelsEarly", SIDE_BY_SIDE_150 " | | 2872,750 | 2877,750", "2877,750"},
    {"Scaled150LandsOnTheSecondOfTwo", SIDE_BY_SIDE_150 " | | 2887,750 | 2880,750", "2879,750"},
    {"Scaled150CornerOnly", "2880x1620@0,0:150% 2880x1620@2880,1620:150% | | 2850,1500 | 2878,1618", "2880,1620"},
    {"Scaled150Negative", "2880x1620@0,0:150% 1920x1536@-1920,42:150% | | 8,750 | 0,750", "-2,750"},
    // At 125 % a landing on row 1 is put on physical row 2, which reads as row 2: beside
    // a neighbour one row lower the next tick finds the neighbour's left edge moving left
    // and carries the pointer back.
    {"Scaled125LandsAPixelFurther", SIDE_BY_SIDE_125 " | corners | 2394,6 | 2399,0", "2400,2"},
    {"Scaled125JumpCarriedBack", "2400x1350@0,0:125% 2400x1350@2400,1:125% | | 2394,6 | 2399,0", "2399,3"},
    {"Scaled125Negative", "2400x1350@0,0:125% 1600x1280@-1600,35:125% | | 6,625 | 0,625", "-2,625"},
    // With physical the program reads and sets physical pixels, as at 100 %: it fires from the
    // last column and lands on the first, whatever the scalings.
    {"PhysicalFiresFromTheLastColumn", SIDE_BY_SIDE_150 " | physical | 2872,750 | 2879,750", "2880,750"},
    {"PhysicalNotOnePixelEarly", SIDE_BY_SIDE_150 " | /Physical | 2872,750 | 2878,750", "2878,750"},
    {"PhysicalLandsOnTheLastColumn", SIDE_BY_SIDE_125 " | physical | 2406,625 | 2400,625", "2399,625"},
    {"PhysicalCornerRowNotMovedByRounding", SIDE_BY_SIDE_125 " | corners physical | 2394,6 | 2399,0", "2400,1"},
    {"PhysicalAtDifferentScalings", "2880x1800@0,0:150% 1920x1080@2880,0 | physical | 2870,500 | 2879,500", "2880,500"},

    // The settings a host without a command line is given: the program's own reading.
    {"SettingsOfNoWords", "settings |", "corners=false lag=0"},
    {"SettingsFormAlone", "settings", "corners=false lag=0"},
    {"SettingsLagWordAlone", "settings | lag", "corners=false lag=500"},
    {"SettingsAsTheProgramReadsThem", "settings | CORNERS -Lag:1,000", "corners=true lag=1000"},
    {"SettingsLagTooLarge", "settings | corners lag 99999999999", "error"},
    {"SettingsThreeCells", "settings | lag | 5", "error"},
};

std::ostream& operator<<(std::ostream& out, const LandingCase& c) { return out << c.name; }

class Landing : public testing::TestWithParam<LandingCase> {};

TEST_P(Landing, AnswersTheQuestion)
{
    const LandingCase& c = GetParam();
    const std::string answer = AnswerQuestion(c.question);
    if (std::string(c.answer) == "error")
        EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
    else
        EXPECT_EQ(answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(Oracle, Landing, testing::ValuesIn(LandingCases), CaseName{});

// A question of a typed form, after the questions that come before it in the same process
// (the rules' state carries over).
struct TypedCase {
    const char* name;
    std::vector<const char*> before;
    const char* question;
    std::string answer; // "error" for any refusal
};

std::string Bits(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

// The clock of the lag rows: a jump at 10:00:00.000, and the moments around the lag's end.
const std::string JumpedAt = Bits(ToDateTimeDays(2026, 12, 16, 10, 0, 0, 0));
const std::string Later = Bits(ToDateTimeDays(2026, 12, 16, 10, 0, 0, 501));
#define TICK_WITH_LAG(NOW) "tick | " SIDE_BY_SIDE " | 0 | 500 | 1915,500 | 2026-12-16T10:00:00.000 | " NOW " | 1919,500"

const TypedCase TypedCases[] = {
    {"TickJumps",
     {},
     "tick | " SIDE_BY_SIDE " | 0 | 0 | 1915,500 | = | - | 1919,500",
     "1920,500 Jumped 1920,500 " + Bits(0.0)},
    {"TickCornersRead",
     {},
     "tick | " SIDE_BY_SIDE " | 1 | 0 | 1915,500 | = | - | 1919,500",
     "1919,500 Remembered 1919,500 " + Bits(0.0)},
    {"TickLastPositionKept",
     {"tick | " SIDE_BY_SIDE " | 0 | 0 | 1925,500 | = | - | 1930,500"},
     "tick | " SIDE_BY_SIDE " | = | = | = | = | - | 1919,500",
     "1919,500 Remembered 1919,500 " + Bits(0.0)},
    {"TickHeldBackWithinTheLag",
     {},
     TICK_WITH_LAG("2026-12-16T10:00:00.499"),
     "1919,500 HeldBack 1920,500 " + JumpedAt},
    {"TickJumpsAfterTheLag", {}, TICK_WITH_LAG("2026-12-16T10:00:00.501"), "1920,500 Jumped 1920,500 " + Later},
    {"TickLastJumpKept",
     {TICK_WITH_LAG("2026-12-16T10:00:00.501"),
      "tick | " SIDE_BY_SIDE " | = | = | 1925,500 | = | 2026-12-16T10:00:00.550 | 1920,500"},
     "tick | " SIDE_BY_SIDE " | = | = | 1915,500 | = | 2026-12-16T10:00:00.600 | 1919,500",
     "1919,500 HeldBack 1920,500 " + Later},
    {"TickSettingsRestartTheClock",
     {TICK_WITH_LAG("2026-12-16T10:00:00.501")},
     "tick | " SIDE_BY_SIDE " | 0 | 500 | 1915,500 | = | 2026-12-16T10:00:00.600 | 1919,500",
     "1920,500 Jumped 1920,500 " + Bits(ToDateTimeDays(2026, 12, 16, 10, 0, 0, 600))},
    // The clock read again at the jump has moved on: the jump's time is the later reading.
    {"TickClockMovesWithinTheTick",
     {},
     TICK_WITH_LAG("2026-12-16T10:00:00.501 2026-12-16T10:00:00.503"),
     "1920,500 Jumped 1920,500 " + Bits(ToDateTimeDays(2026, 12, 16, 10, 0, 0, 503))},
    {"TickCursorUnreadable",
     {"tick | " SIDE_BY_SIDE " | 0 | 0 | 1925,500 | = | - | 1930,500"},
     "tick | " SIDE_BY_SIDE " | = | = | = | = | - | -",
     "0,0 Nothing 1930,500 " + Bits(0.0)},
    {"TickSevenCells", {}, "tick | " SIDE_BY_SIDE " | 0 | 0 | 1915,500 | = | 1919,500", "error"},
    {"TickCornersNotABit", {}, "tick | " SIDE_BY_SIDE " | 2 | 0 | 1915,500 | = | - | 1919,500", "error"},
    {"TickOneSettingKept", {}, "tick | " SIDE_BY_SIDE " | = | 0 | 1915,500 | = | - | 1919,500", "error"},
    {"TickDateWithASpace", {}, TICK_WITH_LAG("2026-12-16 10:00:00.501"), "error"},
    {"TickNegativeField", {}, TICK_WITH_LAG("2026-12-16T-1:00:00.501"), "error"},
    {"TickThreeClockReadings", {}, TICK_WITH_LAG("2026-12-16T10:00:00.501 2026-12-16T10:00:00.502 x"), "error"},
    {"LayoutEchoed", {}, "layout | 1920x1080@0,0 \t 1x1@-5,-5", "1920x1080@0,0 1x1@-5,-5"},
    {"LayoutComplaint", {}, "layout | 1920x1080@0,0 5x5", "error"},
    {"LagBits", {}, "lag | 12037", Bits(LagToDays(12037))},
    // The first lags whose value one division in doubles misses (x86's extended precision).
    {"LagsApart", {}, "lags apart | 2", "12037 15443"},
    {"LagNotANumber", {}, "lag | 5ms", "error"},
};

std::ostream& operator<<(std::ostream& out, const TypedCase& c) { return out << c.name; }

class Typed : public testing::TestWithParam<TypedCase> {};

TEST_P(Typed, AnswersTheQuestion)
{
    const TypedCase& c = GetParam();
    for (const char* question : c.before)
        ASSERT_EQ(AnswerQuestion(question).rfind("error: ", 0), std::string::npos) << question;
    const std::string answer = AnswerQuestion(c.question);
    if (c.answer == "error")
        EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
    else
        EXPECT_EQ(answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(Oracle, Typed, testing::ValuesIn(TypedCases), CaseName{});

} // namespace
