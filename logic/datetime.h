// The clock's unit: local date and time as days since 30 December 1899, and the
// conversions into it. The minimum time between jumps is a span in the same unit.
#pragma once

#include <cstdint>

// Days since 30 December 1899, the time of day as the fraction; spans use the same unit.
using DateTimeDays = double;

// Days since 30 December 1899 for a local calendar date and time of day
// (month 1-12, day 1-31, hour 0-23, ...), as the host's clock gives them.
DateTimeDays ToDateTimeDays(int year, int month, int day, int hour, int minute, int second, int millisecond) noexcept;

// A lag in milliseconds as a fraction of a day. Divided step by step in extended precision,
// then rounded once to a double: on x86 (both programs) the value a lag has always had, bit
// for bit, so a given lag withholds the same jumps.
constexpr DateTimeDays LagToDays(std::int32_t milliseconds) noexcept
{
    return static_cast<DateTimeDays>(static_cast<long double>(milliseconds) / 24 / 60 / 60 / 1000);
}
