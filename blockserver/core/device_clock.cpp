/*
 * Converts between calendar fields, seconds since 1970 and weekdays by plain day arithmetic,
 * keeping no state of its own. The forward path counts days to the start of the year, then to the
 * month and day, and clock_seconds and weekday_of both build on that count. clock_fields_of goes
 * back by subtracting whole years and then whole months. Both directions share leap_year, so they
 * agree on the calendar.
 */
#include "blockserver/core/device_clock.h"

namespace zm::blockserver {
namespace {

constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Days from 1970-01-01 to the first of the given year: the leap days are those of the
// years before it, counted so that 1970 and 1971 need no negative division.
int32_t days_before_year(int year) {
    return 365 * (year - kFirstYear) + (year - 1969) / 4;
}

int32_t days_since_1970(const ClockFields& c) {
    // A month outside 1..12 counts as January, which keeps the table index in bounds; the other
    // fields are used as given.
    const int month = c.month >= 1 && c.month <= 12 ? c.month : 1;
    int32_t days = days_before_year(c.year) + kDaysBeforeMonth[month - 1] + (c.day - 1);
    // The table holds a year of 365 days, so from March on a leap year adds one. 1972-03-01 gives
    // 730 + 59 + 0 + 1 = 790.
    if (month > 2 && leap_year(c.year)) {
        ++days;
    }
    return days;
}

} // namespace

bool leap_year(int year) {
    return year % 4 == 0;
}

int days_in_month(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 1;
    }
    return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

int full_year(int year) {
    if (year >= 0 && year <= 69) {
        return 2000 + year;
    }
    if (year >= 70 && year <= 99) {
        return 1900 + year;
    }
    return year >= kFirstYear && year <= kLastYear ? year : -1;
}

// Accepts the two-digit form as well, while fields_valid wants the full year: 24 passes here but
// fails there.
bool year_is_valid(int year) {
    return full_year(year) >= 0;
}

bool fields_valid(const ClockFields& c) {
    return c.year >= kFirstYear && c.year <= kLastYear && c.month >= 1 && c.month <= 12 && c.day >= 1 &&
           c.day <= days_in_month(c.year, c.month) && c.hour >= 0 && c.hour <= 23 && c.minute >= 0 &&
           c.minute <= 59 && c.second >= 0 && c.second <= 59;
}

uint32_t clock_seconds(const ClockFields& c) {
    const auto days = static_cast<uint32_t>(days_since_1970(c));
    return ((days * 24u + static_cast<uint32_t>(c.hour)) * 60u + static_cast<uint32_t>(c.minute)) * 60u +
           static_cast<uint32_t>(c.second);
}

int weekday_of(const ClockFields& c) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>((days_since_1970(c) + 4) % 7);
}

ClockFields clock_fields_of(uint32_t seconds) {
    constexpr uint32_t kDay = 86400;
    // 2070-01-01 is day 36525, or 3155760000 seconds, which still fits in 32 bits; the remainder
    // keeps the year loop from running past 2069.
    seconds %= clock_seconds(ClockFields{kLastYear + 1, 1, 1, 0, 0, 0});
    uint32_t days = seconds / kDay;
    ClockFields c{};
    c.year = kFirstYear;
    while (days >= (leap_year(c.year) ? 366u : 365u)) {
        days -= leap_year(c.year) ? 366u : 365u;
        ++c.year;
    }
    c.month = 1;
    while (days >= static_cast<uint32_t>(days_in_month(c.year, c.month))) {
        days -= static_cast<uint32_t>(days_in_month(c.year, c.month));
        ++c.month;
    }
    const uint32_t in_day = seconds % kDay;
    // What is left of days is counted from 0 within the month.
    c.day = static_cast<int16_t>(days + 1);
    c.hour = static_cast<int16_t>(in_day / 3600);
    c.minute = static_cast<int16_t>(in_day / 60 % 60);
    c.second = static_cast<int16_t>(in_day % 60);
    return c;
}

} // namespace zm::blockserver
