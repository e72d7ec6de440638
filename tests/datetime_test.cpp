// The host's calendar clock turned into days since 30 December 1899.
#include <gtest/gtest.h>

#include "datetime.h"

namespace {

struct DateCase {
    int year, month, day, hour, minute, second, millisecond;
    double days;
};

TEST(DateTimeDays, KnownDates)
{
    const DateCase cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1899, 12, 31, 18, 0, 0, 0, 1.75},
        {1900, 3, 1, 0, 0, 0, 0, 61.0},
        {1970, 1, 1, 0, 0, 0, 0, 25569.0},
        {2000, 2, 29, 6, 0, 0, 0, 36585.25},
        {2026, 12, 16, 12, 0, 0, 0, 46372.5},
        {2026, 12, 31, 23, 59, 59, 999, 46387.0 + 86399999.0 / 86400000.0},
        {2027, 1, 1, 0, 0, 0, 0, 46388.0},
    };
    for (const DateCase& c : cases)
        EXPECT_DOUBLE_EQ(ToDateTimeDays(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond), c.days)
            << c.year << '-' << c.month << '-' << c.day << ' ' << c.hour << ':' << c.minute;
}

TEST(DateTimeDays, MillisecondsAreResolved)
{
    const double noon = ToDateTimeDays(2026, 12, 16, 12, 0, 0, 0);
    const double later = ToDateTimeDays(2026, 12, 16, 12, 0, 0, 1);
    EXPECT_GT(later, noon);
    EXPECT_NEAR((later - noon) * 86400000.0, 1.0, 1e-3);
}

} // namespace
