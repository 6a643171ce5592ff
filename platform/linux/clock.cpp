/*
 * Clock readings: a millisecond tick count since boot, and local time as a day number counted from
 * 1899-12-30 whose fraction is the time of day. ole_date turns civil dates into day counts through
 * days_from_civil.
 */
#include "platform/clock.h"

#include <ctime>

namespace platform {
namespace {

constexpr double kMillisecondsPerDay = 86400000.0;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t year, int64_t month, int64_t day)
{
    // January and February count as months of the previous year, so a leap day falls at its end.
    year -= month <= 2;
    // Eras are 400 years; subtracting 399 makes the division round down for negative years.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // Days from March 1: March 1 gives 0, January 1 gives 306.
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // The offset makes 1970-01-01 zero: era 4 gives 584388, day_of_era 135080, together 719468.
    return era * 146097 + day_of_era - 719468;
}

}  // namespace

uint32_t tick_count()
{
    timespec now{};
    // CLOCK_BOOTTIME keeps counting through suspend.
    clock_gettime(CLOCK_BOOTTIME, &now);
    const uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Truncation wraps every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(milliseconds);
}

double ole_now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return ole_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                    static_cast<int>(now.tv_nsec / 1000000));
}

double ole_date(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    // 1899-12-30 is day 0, so 1900-01-01 gives 2.
    const int64_t days = days_from_civil(year, month, day) - days_from_civil(1899, 12, 30);
    const int64_t milliseconds_of_day = ((int64_t{hour} * 60 + minute) * 60 + second) * 1000 + millisecond;
    // 06:00 adds 0.25, one quarter of 86400000 ms.
    return static_cast<double>(days) + static_cast<double>(milliseconds_of_day) / kMillisecondsPerDay;
}

}  // namespace platform
