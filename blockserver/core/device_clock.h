#pragma once
// The device clock: date and time fields, the seconds since 1970 and the weekday. The field
// arithmetic works on any ClockFields, so a simulated device can keep a clock of its own;
// the functions without arguments serve the device's running clock.
#include <cstdint>

namespace zm::blockserver {

struct ClockFields {
    int16_t year = 2000; // four digits, 1970..2069
    int16_t month = 1;
    int16_t day = 1;
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
};

// The running clock, its derived weekday and the edit set that writes and the date page
// change (applied to the running clock after a short delay).
struct DeviceClock {
    ClockFields running{};
    int16_t weekday = 6; // 0 Sunday .. 6 Saturday; 2000-01-01 was a Saturday
    ClockFields edit{};
    bool changed = false;
    int16_t apply_delay = 0;
    bool valid = false;  // the clock has been set and runs
    bool in_use = false; // a block of the engineering reads it
    uint16_t millis = 0; // the part of the running second that has passed
};

inline constexpr int kFirstYear = 1970;
inline constexpr int kLastYear = 2069;

// Every year divisible by 4 is a leap year in 1970..2069 (2000 included).
bool leap_year(int year);
// Days of the month; 1 for a month outside 1..12.
int days_in_month(int year, int month);
// A written year as a full year: 0..69 are 2000..2069, 70..99 are 1970..1999, 1970..2069
// stay; -1 for anything else.
int full_year(int year);
bool year_is_valid(int year);
bool fields_valid(const ClockFields& c);

// Seconds since 1970-01-01 00:00 (2069 lies beyond 2^31, hence unsigned) and the weekday.
uint32_t clock_seconds(const ClockFields& c);
int weekday_of(const ClockFields& c);
// Seconds since 1970 as fields of the device calendar; past 2069 it starts again at 1970, as
// the two-digit year of the real-time clock does.
ClockFields clock_fields_of(uint32_t seconds);

// The device's running clock (defined with the device block, which keeps it).
const DeviceClock& device_clock();
uint32_t clock_seconds();
// Date page items: 28 day, 29 month, 30 year, 31 hour, 32 minute; the edit set takes the
// value and the change is flagged when it differs from the running clock. 0, or -1 for an
// unknown item.
int set_clock_field(int item, int value);
// Edit set into the running clock (seconds restart at 0), then the weekday.
void apply_clock_fields();
void update_clock_derived();
// Running clock and edit set from the PC's local time.
void set_clock_from_pc();
// Running clock and edit set from given fields (a device with a real-time clock, tests);
// the clock then counts as valid.
void set_device_clock(const ClockFields& c);
// A device whose real-time clock stopped (or was never set) keeps its fields but is not valid.
void set_clock_valid(bool valid);
// The running clock moves on by ms while it is valid (a stopped clock stands); a date or time
// being edited stays as typed, the edit set otherwise follows the running clock.
void advance_device_clock(uint32_t ms);

} // namespace zm::blockserver
