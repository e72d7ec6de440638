// The switch words as users type them, after the program's own path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>

#include "case_name.h"
#include "command_line.h"
#include "cursor.h"
#include "datetime.h"

namespace {

struct CommandLineCase {
    const char* name;
    std::u16string commandLine;
    bool valid;
    bool cornersOnly;
    int lagMilliseconds;
};

const std::u16string Program = u"\"C:\\Tools\\x.exe\" ";

const CommandLineCase CommandLineCases[] = {
    // name, whole command line, accepted, corners only, lag in ms
    {"NoArguments", u"\"C:\\Tools\\x.exe\"", true, false, 0},
    {"Corners", Program + u"corners", true, true, 0},
    {"SlashCornersMixedCase", Program + u"/Corners", true, true, 0},
    {"DashesUpperCase", Program + u"--CORNERS", true, true, 0},
    {"CornersInPieces", Program + u"-cor ners", true, true, 0},
    {"CornerIsNotCorners", Program + u"-corner", true, false, 0},
    {"Lag", Program + u"-lag 250", true, false, 250},
    {"LagAndCornersUpperCase", Program + u"-LAG 250 -CORNERS", true, true, 250},
    {"ThousandsSeparator", Program + u"/lag:1,000", true, false, 1000},
    {"DecimalPointDropped", Program + u"-lag=1.5", true, false, 15},
    {"EveryDigit", Program + u"-lag 1234567890", true, false, 1234567890},
    {"LagWithoutNumber", Program + u"-lag", true, false, 500},
    {"LagZero", Program + u"-lag 0", true, false, 500},
    {"LagZeros", Program + u"-lag 000", true, false, 500},
    {"LeadingZeros", Program + u"-lag 00250", true, false, 250},
    {"LagThenCorners", Program + u"lag corners", true, true, 500},
    {"LagRunsIntoCorners", Program + u"-lag100corners", true, true, 100},
    {"DigitsOfSeparateArguments", Program + u"-lag 2 50", true, false, 250},
    {"TrailingNumberJoins", Program + u"-lag 250 3", true, false, 2503},
    {"MinusSignDropped", Program + u"-lag -100", true, false, 100},
    {"LetterEndsNumber", Program + u"-lag 1e3", true, false, 1},
    {"LetterAfterSwitchWord", Program + u"-lag x 250", true, false, 500},
    {"FirstLagCounts", Program + u"-lag 250 -lag 100", true, false, 250},
    {"LagInsideFlag", Program + u"-flag 7 -lag 9", true, false, 7},
    {"UmlautDropped", Program + u"-l\u00e4g 100", true, false, 0},
    {"UpperCaseUmlautDropped", Program + u"-L\u00c4G 100", true, false, 0},
    {"FullWidthDigitsDropped", Program + u"-lag \uff12\uff15\uff10", true, false, 500},
    // Above U+00FF the low byte does not count: U+7530 ends in the digit 0, U+0161 in the letter a.
    {"WideCharEndingInDigitDropped", Program + u"-lag 1\u75305", true, false, 15},
    {"WideCharEndingInLetterDropped", Program + u"-l\u0161g 100", true, false, 0},
    {"SurrogatePairDropped", Program + u"-la\U0001F600g 100", true, false, 100},
    {"FlagInProgramPath", u"\"C:\\Flag\\x.exe\" -lag 100", true, false, 500},
    {"LagInProgramName", u"C:\\Tools\\lag2.exe", true, false, 2},
    {"CornersInProgramPath", u"\"C:\\Corners\\x.exe\"", true, true, 0},
    {"EmptyCommandLine", u"", true, false, 0},
    {"LargestLag", Program + u"-lag 2147483647", true, false, 2147483647},
    {"LargestLagAfterZeros", Program + u"-lag 00000000000000000002147483647", true, false, 2147483647},
    {"LagOneTooLarge", Program + u"-lag 2147483648 corners", false, true, 0},
    {"FortyDigits", Program + u"-lag 1234567890123456789012345678901234567890", false, false, 0},
    {"TooLargeOnlyInSecondLag", Program + u"-lag 5 -lag 99999999999", true, false, 5},
};

std::ostream& operator<<(std::ostream& out, const CommandLineCase& c) { return out << c.name; }

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, SetsTheSettings)
{
    const CommandLineCase& c = GetParam();
    // Leftovers of an earlier run: every value must be written again.
    CornersOnly = !c.cornersOnly;
    JumpLag = 1.0;
    LastJumpTime = 46372.5;

    EXPECT_EQ(ParseCommandLine(c.commandLine), c.valid);
    EXPECT_EQ(CornersOnly, c.cornersOnly);
    EXPECT_EQ(JumpLag, LagToDays(c.lagMilliseconds));
    EXPECT_EQ(LastJumpTime, 0.0);
}

// The same words read alone (as the end-to-end harness asks for a host's settings): the
// same two values, and nothing of the running settings touched.
TEST_P(CommandLine, ReadsTheWordsAndSetsNothing)
{
    const CommandLineCase& c = GetParam();
    CornersOnly = !c.cornersOnly;
    JumpLag = 1.0;
    LastJumpTime = 46372.5;
    bool cornersOnly = !c.cornersOnly;
    std::int32_t lagMilliseconds = -7;

    EXPECT_EQ(ReadSwitchWords(c.commandLine, cornersOnly, lagMilliseconds), c.valid);
    EXPECT_EQ(cornersOnly, c.cornersOnly);
    EXPECT_EQ(lagMilliseconds, c.lagMilliseconds);
    EXPECT_EQ(CornersOnly, !c.cornersOnly);
    EXPECT_EQ(JumpLag, 1.0);
    EXPECT_EQ(LastJumpTime, 46372.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(CommandLineCases), CaseName());

// The Windows program's `physical`, found where `corners` is, and leaving both settings as the
// other words give them.
TEST(PhysicalWord, FoundAsCornersIsAndChangesNoSetting)
{
    const struct {
        const char* name;
        std::u16string commandLine;
        bool physical, valid, cornersOnly;
        std::int32_t lagMilliseconds;
    } cases[] = {
        // name, whole command line, physical, accepted, corners only, lag in ms
        {"Alone", Program + u"physical", true, true, false, 0},
        {"SlashUpperCase", Program + u"/PHYSICAL", true, true, false, 0},
        {"InPieces", Program + u"-phys ical", true, true, false, 0},
        {"OneLetterShort", Program + u"-physica", false, true, false, 0},
        {"AmongTheOthers", Program + u"corners physical lag 250", true, true, true, 250},
        {"EndsTheLagsNumber", Program + u"-lag 250physical", true, true, false, 250},
        {"InProgramPath", u"\"C:\\Physical\\x.exe\" corners", true, true, true, 0},
        {"NotThere", Program + u"corners lag", false, true, true, 500},
        {"AfterATooLargeLag", Program + u"-lag 99999999999 physical", true, false, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasSwitchWord(c.commandLine, PhysicalWord), c.physical) << c.name;
        bool cornersOnly = !c.cornersOnly;
        std::int32_t lagMilliseconds = -7;
        EXPECT_EQ(ReadSwitchWords(c.commandLine, cornersOnly, lagMilliseconds), c.valid) << c.name;
        EXPECT_EQ(cornersOnly, c.cornersOnly) << c.name;
        EXPECT_EQ(lagMilliseconds, c.lagMilliseconds) << c.name;
    }
}

// The Linux programs' argument vectors, joined as Windows hands a command line over: the words
// read across the arguments' bounds, the path counts, and a non-ASCII byte is one character
// that stands between letters, as it does on Windows.
TEST(JoinedCommandLine, ReadsAsTheWindowsCommandLine)
{
    const struct {
        const char* name;
        std::initializer_list<const char*> argv;
        bool cornersOnly;
        std::int32_t lagMilliseconds;
    } cases[] = {
        // name, argument vector, corners only, lag in ms
        {"NumberAcrossArguments", {"trevasso", "lag", "2", "50"}, false, 250},
        {"WordAcrossArguments", {"trevasso", "cor", "ners"}, true, 0},
        {"PathCounts", {"/opt/flag/trevasso"}, false, 500},
        {"Utf8InsideAWordBreaksIt", {"trevasso", "cornÃ©rs"}, false, 0},
    };
    for (const auto& c : cases) {
        const std::u16string line = JoinedCommandLine(static_cast<int>(c.argv.size()), c.argv.begin());
        bool cornersOnly = !c.cornersOnly;
        std::int32_t lagMilliseconds = -7;
        EXPECT_TRUE(ReadSwitchWords(line, cornersOnly, lagMilliseconds)) << c.name;
        EXPECT_EQ(cornersOnly, c.cornersOnly) << c.name;
        EXPECT_EQ(lagMilliseconds, c.lagMilliseconds) << c.name;
    }
}

// The one door every host sets the settings through (a command line, an extension's
// settings): a negative lag is none, and the lag's clock starts afresh.
TEST(ApplySettings, StoresBothAndRestartsTheLagClock)
{
    const struct {
        bool cornersOnly;
        std::int32_t lagMilliseconds;
        DateTimeDays jumpLag;
    } cases[] = {
        {false, 0, 0.0},
        {true, 500, LagToDays(500)},
        {false, -1, 0.0},
        {true, MaxLagMilliseconds, LagToDays(MaxLagMilliseconds)},
    };
    for (const auto& c : cases) {
        CornersOnly = !c.cornersOnly;
        JumpLag = 1.0;
        LastJumpTime = 46372.5;
        ApplySettings(c.cornersOnly, c.lagMilliseconds);
        EXPECT_EQ(CornersOnly, c.cornersOnly) << c.lagMilliseconds;
        EXPECT_EQ(JumpLag, c.jumpLag) << c.lagMilliseconds;
        EXPECT_EQ(LastJumpTime, 0.0) << c.lagMilliseconds;
    }
}

TEST(CommandLineMessage, NamesTheLargestLag)
{
    EXPECT_EQ(std::string(LagTooLargeMessage), "The number after \"lag\" is too large. The largest lag accepted is " +
                                                   std::to_string(MaxLagMilliseconds) + " milliseconds.");
}

TEST(LagToDays, IsAFractionOfADay)
{
    EXPECT_EQ(LagToDays(0), 0.0);
    EXPECT_EQ(LagToDays(43200000), 0.5);
    EXPECT_EQ(LagToDays(86400000), 1.0);
    EXPECT_DOUBLE_EQ(LagToDays(500), 500.0 / 86400000.0);
    EXPECT_DOUBLE_EQ(LagToDays(2147483647), 2147483647.0 / 86400000.0);
    EXPECT_GT(LagToDays(1), 0.0);
}

// Bit for bit the value a lag has always had: divided by 24, 60, 60 and 1000 in that
// order in x87 extended precision, then rounded once to a double. Dividing in the
// other order first differs at 12037 ms, dividing in double at 9 ms.
TEST(LagToDays, ExactBits)
{
    const struct {
        std::int32_t milliseconds;
        std::uint64_t bits;
    } cases[] = {
        {9, 0x3e7bf647612f3696},
        {500, 0x3ed845c8a0ce5129},
        {12037, 0x3f2242b507f3ca77},
        {2147483647, 0x4038daea1d4d9723},
    };
    for (const auto& c : cases) {
        const double days = LagToDays(c.milliseconds);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &days, sizeof bits);
        EXPECT_EQ(bits, c.bits) << c.milliseconds << " ms";
    }
}

} // namespace
