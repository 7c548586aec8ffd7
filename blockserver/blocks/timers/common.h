#pragma once
// What the timer blocks share.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/device_clock.h"

namespace zm::blocks {

// A time in cycles as the 32-bit counters hold it: a time too long for them counts as
// long as they can, a negative or invalid one as none.
uint32_t saturated_cycles(double cycles);

// The write of MONO and TONOFF, whose times the device bounds only below: their float
// parameters pass `accept` in place of their catalogue records (which bound what the
// engineering tool offers). Everything else as the shared write.
uint8_t write_times(const ParameterWriteMessage* m, int16_t* bad_index, bool (*accept)(float));

// The device's real-time clock as TIMER and TIME2 read it: seconds since 1970-01-01 00:00
// of the device date and time, its weekday (0 Sunday .. 6 Saturday), and whether the clock
// runs. The timer blocks read the clock here only, so where the device keeps it is decided
// in this one place.
struct ClockReading {
    uint32_t seconds = 0;
    int16_t weekday = 4; // 1970-01-01 was a Thursday
    bool valid = false;
};
ClockReading device_clock();
// The start of a cycle of TIMER and TIME2: false while the clock does not run (the cycle is
// skipped); otherwise "Week-D" (analog output 1) shows the weekday and *now the seconds.
bool clock_cycle(const Unit& u, uint32_t* now);
// Sets the device block's running clock to the given seconds (a test, a device main loop),
// and whether it is valid; and whether a block of the engineering uses the clock.
void set_device_clock(uint32_t seconds, bool valid);
bool clock_in_use();
void set_clock_in_use(bool in_use);

// Days since 1970-01-01 of a date of the device calendar (years 1970..2069, where every
// fourth year is a leap year), and back.
int32_t days_from_date(int year, int month, int day);
void date_from_days(int32_t days, int* year, int* month, int* day);
using zm::blockserver::days_in_month;

} // namespace zm::blocks
