/*
 * Gives the timer blocks their time base and their parameter write. Clock times pass through one
 * count of seconds since 1970: date_from_days splits its days into calendar fields for the device
 * clock, and days_from_date goes the other way. A parameter write is checked first and then stored
 * in the pending words. From there it is copied to the live words or, while the device runs
 * online, flagged so that the block's calc takes it over.
 */
#include "blockserver/blocks/timers/common.h"

#include <array>
#include <cmath>
#include <limits>

#include "blockserver/core/instances.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using namespace zm::blockserver;

uint32_t saturated_cycles(double cycles) {
    // Written as a negation so that NaN, which fails the comparison, also gives 0.
    if (!(cycles > 0)) {
        return 0;
    }
    constexpr double kMost = std::numeric_limits<uint32_t>::max();
    // The bound is tested before the cast, because converting a double beyond the uint32_t range
    // is undefined; infinity ends here too.
    return cycles >= kMost ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(cycles);
}

// The timers read the device block's running clock; the device main loop (or a test) sets it.
ClockReading device_clock() {
    const DeviceClock& k = zm::blockserver::device_clock();
    return {clock_seconds(k.running), k.weekday, k.valid};
}

bool clock_cycle(const Unit& u, uint32_t* now) {
    const ClockReading clock = device_clock();
    if (clock.valid) {
        u.set_aout(1, static_cast<float>(clock.weekday));
        *now = clock.seconds;
    }
    return clock.valid;
}

// For example, 90061 s split into day 1 and 3661 s, which is 2 January 1970, 01:01:01.
void set_device_clock(uint32_t seconds, bool valid) {
    int year = 1970;
    int month = 1;
    int day = 1;
    date_from_days(static_cast<int32_t>(seconds / 86400u), &year, &month, &day);
    const uint32_t in_day = seconds % 86400u;
    zm::blockserver::set_device_clock(ClockFields{static_cast<int16_t>(year), static_cast<int16_t>(month),
                                                  static_cast<int16_t>(day), static_cast<int16_t>(in_day / 3600u),
                                                  static_cast<int16_t>(in_day / 60u % 60u),
                                                  static_cast<int16_t>(in_day % 60u)});
    set_clock_valid(valid);
}

bool clock_in_use() {
    return state().clock.in_use;
}
void set_clock_in_use(bool in_use) {
    state().clock.in_use = in_use;
}

// The day itself does not count as elapsed, so 1970-01-01 gives 0. For 1972-03-01 the years add
// 730 and January and February 60, giving 790.
int32_t days_from_date(int year, int month, int day) {
    int32_t days = 0;
    for (int y = 1970; y < year; ++y) {
        days += y % 4 == 0 ? 366 : 365;
    }
    for (int m = 1; m < month; ++m) {
        days += days_in_month(year, m);
    }
    return days + day - 1;
}

// Takes off whole years, then whole months, while they fit: 790 loses 365 twice, then 31 and 29,
// and the 0 left is 1 March 1972. A negative count passes both loops and gives a day below 1 in
// January 1970.
void date_from_days(int32_t days, int* year, int* month, int* day) {
    int y = 1970;
    while (days >= (y % 4 == 0 ? 366 : 365)) {
        days -= y % 4 == 0 ? 366 : 365;
        ++y;
    }
    int m = 1;
    while (days >= days_in_month(y, m)) {
        days -= days_in_month(y, m);
        ++m;
    }
    *year = y;
    *month = m;
    *day = days + 1;
}

namespace {

// The float parameters as pending values go live: at once offline, at the next calc online.
void apply_floats(const Unit& u) {
    bool differs = false;
    for (int n = 1; n <= u.row().float_params; ++n) {
        differs = differs || u.fp_pending(n) != u.fp(n);
    }
    if (!differs) {
        return;
    }
    // Online only the flag is raised; the live words keep their old values until the block's calc
    // applies the pending ones.
    if (state().device.run_state == kRunOnline) {
        state().device.param_pending[u.number()] = 1;
        return;
    }
    for (int n = 1; n <= u.row().float_params; ++n) {
        set_pool_float(u.fp_word(n, false), u.fp_pending(n));
    }
}

} // namespace

uint8_t write_times(const ParameterWriteMessage* m, int16_t* bad_index, bool (*accept)(float)) {
    *bad_index = 0;
    const Unit u(m->block());
    if (!u.valid()) {
        return kWriteUnknownCode;
    }
    const int code = m->code();
    const int floats = u.row().float_params;
    if (code >= kCodeFloatParam && code < kCodeFloatParam + floats) {
        if (!accept(m->float_value())) {
            return kWriteOutOfLimits;
        }
        set_pool_float(u.fp_word(code - kCodeFloatParam + 1, true), m->float_value());
        apply_floats(u);
        return kWriteOk;
    }
    if (code != kCodeAllParams) {
        return write_values(m, bad_index);
    }
    const int shorts = u.row().short_params;
    const uint8_t counts = check_message_counts(*m, shorts + 1, floats);
    if (counts != kWriteOk) {
        return counts;
    }
    // Every value is checked before anything is stored.
    for (int n = 1; n <= shorts; ++n) {
        if (check_short_limits(m->group_short(n - 1), u.row().short_param_record(n - 1), m->block()) == 0) {
            *bad_index = static_cast<int16_t>(n);
            return kWriteOutOfLimits;
        }
    }
    // The index counts on from the shorts: with two of them, a refused first float reports 3.
    for (int n = 1; n <= floats; ++n) {
        if (!accept(m->group_float(n - 1))) {
            *bad_index = static_cast<int16_t>(shorts + n);
            return kWriteOutOfLimits;
        }
    }
    bool shorts_differ = false;
    for (int n = 1; n <= shorts; ++n) {
        pool_word(u.sp_word(n, true)) = m->group_short(n - 1);
        shorts_differ = shorts_differ || u.sp_pending(n) != u.sp(n);
    }
    for (int n = 1; n <= floats; ++n) {
        set_pool_float(u.fp_word(n, true), m->group_float(n - 1));
    }
    apply_floats(u);
    if (shorts_differ) {
        if (state().device.run_state == kRunOnline) {
            state().device.short_param_pending[u.number()] = 1;
        } else {
            for (int n = 1; n <= shorts; ++n) {
                pool_word(u.sp_word(n, false)) = u.sp_pending(n);
            }
        }
    }
    return kWriteOk;
}

} // namespace zm::blocks
