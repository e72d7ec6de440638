// The end-to-end harness's oracle: that it reads a question's cells into the right places
// (a last position or switch word read wrongly would pass as a program fault), tells its
// forms apart and refuses what it cannot answer. The rules themselves are tested elsewhere.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "landing.h"

namespace {

struct LandingCase {
    const char* name;
    const char* question;
    const char* answer; // "error" for any refusal
};

// Two monitors side by side; the seam at x = 1919 | 1920.
#define SIDE_BY_SIDE "1920x1080@0,0 1920x1080@1920,0"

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
    {"FiveCells", SIDE_BY_SIDE " | | 1915,500 | 1919,500 | 1,1", "error"},
    {"BadMonitor", "1920x1080 | | 1915,500 | 1919,500", "error"},
    {"BadPoint", SIDE_BY_SIDE " | | 1915;500 | 1919,500", "error"},
    {"PointOutsideThePlane", SIDE_BY_SIDE " | | 1915,500 | 2147483648,500", "error"},
    // The settings a host without a command line is given: the program's own reading.
    {"SettingsOfNoWords", "settings |", "corners=false lag=0"},
    {"SettingsFormAlone", "settings", "corners=false lag=0"},
    {"SettingsLagWordAlone", "settings | lag", "corners=false lag=500"},
    {"SettingsAsTheProgramReadsThem", "settings | CORNERS -Lag:1,000", "corners=true lag=1000"},
    {"SettingsLagTooLarge", "settings | corners lag 99999999999", "error"},
    // A layout written back as the tools read it.
    {"LayoutWrittenBack", "layout |  1920x1080@0,0\t1280x1024@-1280,028 ", "1920x1080@0,0 1280x1024@-1280,28"},
    {"LayoutWithoutMonitors", "layout | ", "error"},
    {"LayoutBadMonitor", "layout | 1920x1080@0,0 0x1080@1920,0", "error"},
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

} // namespace
