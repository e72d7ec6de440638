// One timer tick after another: what CheckCursor reads, moves and remembers.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "case_name.h"
#include "cursor.h"
#include "simulated_desktop.h"

// Named in failure messages; found by argument-dependent lookup, so beside the enum's namespace.
void PrintTo(TickResult r, std::ostream* out)
{
    const char* names[] = {"Nothing", "Remembered", "Jumped", "HeldBack"};
    *out << names[static_cast<int>(r)];
}

namespace {

constexpr double Millisecond = 1.0 / (24.0 * 60 * 60 * 1000);

class CursorPoll : public testing::Test {
protected:
    // The road of one event: two monitors side by side.
    SimulatedDesktop desktop{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};

    void SetUp() override
    {
        LastPos = {0, 0};
        LastJumpTime = 0.0;
        JumpLag = 0.0;
        CornersOnly = false;
    }

    // The mouse moved the cursor here since the last tick; then a tick runs.
    TickResult TickAt(ScreenPoint p)
    {
        desktop.cursor = p;
        return Tick();
    }
    TickResult Tick() { return CheckCursor(desktop.Services()); }

    void ExpectCursorAt(ScreenPoint p, const char* why = "")
    {
        EXPECT_EQ(desktop.cursor.x, p.x) << why;
        EXPECT_EQ(desktop.cursor.y, p.y) << why;
    }
    void ExpectLastPos(ScreenPoint p)
    {
        EXPECT_EQ(LastPos.x, p.x);
        EXPECT_EQ(LastPos.y, p.y);
    }
};

TEST_F(CursorPoll, RoadOfOneEventThenIdleTick)
{
    TickAt({1915, 500});
    desktop.ResetCounts();
    TickAt({1919, 500});
    ExpectCursorAt({1920, 500});
    ExpectLastPos({1920, 500});
    EXPECT_EQ(desktop.moves, 1);
    EXPECT_EQ(desktop.rectReads, 1);
    EXPECT_LE(desktop.monitorLookups, 1 + 3) << "one lookup of the cursor's monitor, at most three probes";
    EXPECT_EQ(desktop.clockReads, 0) << "without a minimum time the clock is not read";
    EXPECT_EQ(LastJumpTime, 0.0);

    desktop.ResetCounts();
    Tick();
    EXPECT_EQ(desktop.cursorReads, 1);
    EXPECT_EQ(desktop.monitorLookups + desktop.rectReads + desktop.moves + desktop.clockReads, 0)
        << "an idle tick reads the cursor and nothing else";
    ExpectCursorAt({1920, 500});
}

// What a tick reports is what the hosts woken by the mouse decide on: they keep
// ticking by themselves only after HeldBack.
struct ResultCase {
    const char* name;
    ScreenPoint before; // where the previous tick saw the cursor
    ScreenPoint now;    // where this tick finds it
    bool readFails;
    double lagRunning; // ms since the last jump, with a 500 ms lag; negative: no lag
    TickResult expected;
};

const ResultCase ResultCases[] = {
    {"Unchanged", {800, 500}, {800, 500}, false, -1, TickResult::Nothing},
    {"ReadFails", {800, 500}, {900, 500}, true, -1, TickResult::Nothing},
    {"OnNoMonitor", {800, 500}, {800, 2000}, false, -1, TickResult::Nothing},
    {"MovedInside", {800, 500}, {900, 500}, false, -1, TickResult::Remembered},
    {"OnEdgeMovingAway", {1925, 500}, {1919, 500}, false, -1, TickResult::Remembered},
    {"EdgeJump", {1915, 500}, {1919, 500}, false, -1, TickResult::Jumped},
    {"EdgeJumpAfterLag", {1915, 500}, {1919, 500}, false, 600, TickResult::Jumped},
    {"EdgeJumpWithinLag", {1915, 500}, {1919, 500}, false, 200, TickResult::HeldBack},
};

std::ostream& operator<<(std::ostream& out, const ResultCase& c) { return out << c.name; }

class TickAnswer : public CursorPoll, public testing::WithParamInterface<ResultCase> {};

TEST_P(TickAnswer, SaysWhatTheTickDid)
{
    const ResultCase& c = GetParam();
    if (c.lagRunning >= 0) {
        JumpLag = 500 * Millisecond;
        LastJumpTime = desktop.now - c.lagRunning * Millisecond;
    }
    TickAt(c.before);
    desktop.cursorReadFails = c.readFails;
    EXPECT_EQ(TickAt(c.now), c.expected);
    EXPECT_EQ(desktop.moves, c.expected == TickResult::Jumped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TickAnswer, testing::ValuesIn(ResultCases), CaseName());

TEST_F(CursorPoll, MovingInsideAMonitorOnlyRemembers)
{
    TickAt({800, 500});
    ExpectLastPos({800, 500});
    EXPECT_EQ(desktop.moves, 0);
    EXPECT_EQ(desktop.rectReads, 1);
}

TEST_F(CursorPoll, CursorResting)
{
    // At the start the remembered position is (0, 0): a cursor resting there is left alone.
    desktop.monitors = {{0, 0, 1920, 1080}, {-1920, -1080, 0, 0}};
    Tick();
    EXPECT_EQ(desktop.monitorLookups, 0);
    // Held still on an edge, nothing happens either: a jump needs a changed position.
    TickAt({5, 5});
    TickAt({0, 0});
    ExpectCursorAt({-1, -1});
    TickAt({1919, 500});
    desktop.ResetCounts();
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(desktop.moves + desktop.monitorLookups, 0);
}

TEST_F(CursorPoll, FailedCursorReadChangesNothing)
{
    TickAt({1915, 500});
    desktop.cursor = {1919, 500};
    desktop.cursorReadFails = true;
    desktop.ResetCounts();
    Tick();
    EXPECT_EQ(desktop.cursorReads, 1);
    EXPECT_EQ(desktop.monitorLookups + desktop.rectReads + desktop.moves + desktop.clockReads, 0);
    ExpectLastPos({1915, 500});

    desktop.cursorReadFails = false;
    Tick();
    ExpectCursorAt({1920, 500}, "the next good read decides as usual");
}

TEST_F(CursorPoll, CursorOnNoMonitorKeepsState)
{
    desktop.monitors = {{0, 0, 1920, 1080}, {1920, 200, 3840, 1280}};
    TickAt({1915, 100});
    TickAt({2500, 100}); // in the gap above the right monitor
    ExpectLastPos({1915, 100});
    EXPECT_EQ(desktop.rectReads, 1);
}

TEST_F(CursorPoll, VanishedMonitorGivesNoJump)
{
    TickAt({1915, 500});
    desktop.rectReadFails = true;
    TickAt({1919, 500});
    EXPECT_EQ(desktop.moves, 0);
    ExpectCursorAt({1919, 500});
    ExpectLastPos({1919, 500});
}

TEST_F(CursorPoll, SeamPingPong)
{
    // Moving straight down along the seam, the cursor is carried to and fro:
    // an unchanged x counts as moving towards either side.
    TickAt({1915, 500});
    TickAt({1919, 500});
    ExpectCursorAt({1920, 500});
    const ScreenPoint expected[] = {{1919, 501}, {1920, 502}, {1919, 503}, {1920, 504}};
    for (const ScreenPoint& next : expected) {
        TickAt({desktop.cursor.x, desktop.cursor.y + 1});
        ExpectCursorAt(next);
    }
    EXPECT_EQ(desktop.moves, 5);
}

// A host told where the pointer came from: that position, not LastPos, sets the direction,
// and LastPos is written as by CheckCursor.
TEST_F(CursorPoll, TickFromAToldPosition)
{
    LastPos = {1000, 500}; // would say the cursor moves right
    desktop.cursor = {1919, 500};
    EXPECT_EQ(CheckCursorFrom(desktop.Services(), {1919, 500}), TickResult::Nothing) << "told it did not move";
    ExpectLastPos({1000, 500});
    EXPECT_EQ(CheckCursorFrom(desktop.Services(), {1920, 500}), TickResult::Remembered) << "came from the right";
    ExpectCursorAt({1919, 500});
    ExpectLastPos({1919, 500});
    LastPos = {1925, 500}; // would say the cursor moves left
    EXPECT_EQ(CheckCursorFrom(desktop.Services(), {1918, 501}), TickResult::Jumped);
    ExpectCursorAt({1920, 500});
    ExpectLastPos({1920, 500});
}

TEST_F(CursorPoll, CornersOnlyIsPassedOn)
{
    CornersOnly = true;
    TickAt({1915, 500});
    TickAt({1919, 500});
    EXPECT_EQ(desktop.moves, 0);
    TickAt({1919, 1079});
    ExpectCursorAt({1920, 1078});
}

struct LagCase {
    const char* name;
    double lag;      // days
    double lastJump; // days
    double now;      // days
    bool jumps;
};

// Exact binary fractions where equality matters, so "exactly the lag ago" is exact.
const LagCase LagCases[] = {
    {"NoLagNeverReadsClock", 0.0, 46372.5, 46372.5, true},
    {"FirstJumpNeverWithheld", 500 * Millisecond, 0.0, 46372.5, true},
    {"WithheldWithinLag", 500 * Millisecond, 46372.5, 46372.5 + 200 * Millisecond, false},
    {"WithheldExactlyLagAgo", 0.25, 46372.5, 46372.75, false},
    {"AllowedJustAfterLag", 0.25, 46372.5, 46372.75 + Millisecond, true},
    {"ClockSetBackAnHour", 500 * Millisecond, 46372.5, 46372.5 - 1.0 / 24, true},
    {"ClockSetBackAMillisecond", 500 * Millisecond, 46372.5, 46372.5 - Millisecond, true},
};

std::ostream& operator<<(std::ostream& out, const LagCase& c) { return out << c.name; }

class MinimumTime : public CursorPoll, public testing::WithParamInterface<LagCase> {};

TEST_P(MinimumTime, DecidesTheJump)
{
    const LagCase& c = GetParam();
    JumpLag = c.lag;
    LastJumpTime = c.lastJump;
    desktop.now = c.now;
    TickAt({1915, 500});
    TickAt({1919, 500});

    ExpectLastPos({1920, 500}); // the target is remembered either way
    if (c.jumps) {
        ExpectCursorAt({1920, 500});
        EXPECT_EQ(LastJumpTime, c.lag > 0 ? c.now : c.lastJump);
    } else {
        ExpectCursorAt({1919, 500});
        EXPECT_EQ(LastJumpTime, c.lastJump);
    }
    EXPECT_EQ(desktop.clockReads, c.lag > 0 ? (c.jumps ? 2 : 1) : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MinimumTime, testing::ValuesIn(LagCases), CaseName());

TEST_F(CursorPoll, JumpTimeIsTakenAtTheJump)
{
    JumpLag = 500 * Millisecond;
    LastJumpTime = desktop.now - 1000 * Millisecond;
    const double compared = desktop.now;
    desktop.clockStep = 3 * Millisecond; // the clock moves on between the two reads
    TickAt({1915, 500});
    TickAt({1919, 500});
    ExpectCursorAt({1920, 500});
    EXPECT_EQ(desktop.clockReads, 2);
    EXPECT_EQ(LastJumpTime, compared + 3 * Millisecond) << "the second reading, not the one compared";
}

TEST_F(CursorPoll, WithheldEdgeJumpWaitsForTheMouse)
{
    JumpLag = 500 * Millisecond;
    LastJumpTime = desktop.now - 200 * Millisecond;
    TickAt({1915, 500});
    EXPECT_EQ(TickAt({1919, 500}), TickResult::HeldBack);
    ExpectCursorAt({1919, 500});

    // The remembered withheld target makes the next tick see a move away from the
    // edge; a host woken by the mouse stops ticking on its own there.
    desktop.now += 1000 * Millisecond;
    EXPECT_EQ(Tick(), TickResult::Remembered);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Tick(), TickResult::Nothing);
    ExpectCursorAt({1919, 500}, "no jump by itself once the lag has passed");
    ExpectLastPos({1919, 500});

    TickAt({1919, 501});
    ExpectCursorAt({1920, 501}, "one pixel along the edge jumps");
}

TEST_F(CursorPoll, WithheldDiagonalJumpRetriesEveryTick)
{
    desktop.monitors = {{0, 0, 1920, 1080}, {-1920, -1080, 0, 0}};
    JumpLag = 500 * Millisecond;
    LastJumpTime = desktop.now - 100 * Millisecond;
    TickAt({5, 5});
    TickAt({0, 0});
    for (int i = 0; i < 3; ++i) {
        ExpectCursorAt({0, 0});
        ExpectLastPos({-1, -1});
        desktop.now += 100 * Millisecond;
        EXPECT_EQ(Tick(), TickResult::HeldBack) << "a woken host must keep ticking";
    }
    ExpectCursorAt({0, 0});
    desktop.now += 101 * Millisecond; // the lag has passed now
    EXPECT_EQ(Tick(), TickResult::Jumped);
    ExpectCursorAt({-1, -1}, "the diagonal jump happens without the mouse moving");
}

TEST_F(CursorPoll, WithheldCornerAlternatesSidewaysAndVertical)
{
    // A neighbour to the left and one above, none diagonally.
    desktop.monitors = {{0, 0, 1920, 1080}, {-1920, 0, 0, 1080}, {0, -1080, 1920, 0}};
    JumpLag = 500 * Millisecond;
    LastJumpTime = desktop.now - 100 * Millisecond;
    TickAt({5, 5});
    TickAt({0, 0});
    const ScreenPoint sideways{-1, 1}, vertical{1, -1};
    const ScreenPoint expected[] = {sideways, vertical, sideways, vertical};
    for (const ScreenPoint& target : expected) {
        ExpectLastPos(target);
        EXPECT_EQ(Tick(), TickResult::HeldBack);
    }
    ExpectCursorAt({0, 0});
    ExpectLastPos(sideways);
    desktop.now += 1000 * Millisecond;
    Tick();
    ExpectCursorAt(vertical, "the first tick after the lag jumps to that tick's target");
}

} // namespace
