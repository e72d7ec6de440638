#include "datetime.h"

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's days_from_civil).
long DaysFromCivil(long year, long month, long day) noexcept
{
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr long DaysFrom1899To1970 = 25569;
constexpr double MillisecondsPerDay = 24.0 * 60 * 60 * 1000;

} // namespace

DateTimeDays ToDateTimeDays(int year, int month, int day, int hour, int minute, int second, int millisecond) noexcept
{
    const long days = DaysFromCivil(year, month, day) + DaysFrom1899To1970;
    const long milliseconds = ((hour * 60L + minute) * 60 + second) * 1000 + millisecond;
    return static_cast<double>(days) + static_cast<double>(milliseconds) / MillisecondsPerDay;
}
