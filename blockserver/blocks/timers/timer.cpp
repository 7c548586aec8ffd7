// TIMER: time switch on the real-time clock.
#include "blockserver/blocks/timers/timer.h"

#include <algorithm>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/timers/common.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// State: the switch-on time (s since 1970), the duration and period (s), on flag, phase.
enum State { kStart = 0, kDuration = 2, kPeriod = 4, kOn = 6, kPhase = 7 };
enum Phase : int16_t { kWaiting = 0, kSwitchedOn = 1, kDone = 2 };
// Short parameters: switch-on month, day, hour, minute; duration days, hours, minutes.
enum Param { kMonth = 1, kMonthDay, kHour, kMinute, kDurationDays, kDurationHours, kDurationMinutes };
// Configuration: "Func 1" (0 cyclical, 1 once), "Func 2" (0 daily, 1 Mo..Fr, 2 Mo..Sa, 3 weekly).
enum Func : int16_t { kCyclical = 0, kOnce = 1 };
enum Days : int16_t { kDaily = 0, kWorkdays = 1, kWorkdaysAndSaturday = 2, kWeekly = 3 };
constexpr uint32_t kDay = 86400;
constexpr uint32_t kWeek = 7 * kDay;

// A switch-on on a day the weekday rule leaves out moves to the next allowed day. The
// calc's clock following may pass a moment before 1970 (the day then counts down from it).
int64_t skip_weekend(const Unit& u, int64_t start) {
    const int64_t days = start >= 0 ? start / kDay : -((kDay - 1 - start) / kDay);
    const int64_t weekday = ((days + 4) % 7 + 7) % 7;
    if (u.sc(2) == kWorkdays && weekday == 6) {
        return start + 2 * kDay;
    }
    if ((u.sc(2) == kWorkdays || u.sc(2) == kWorkdaysAndSaturday) && weekday == 0) {
        return start + kDay;
    }
    return start;
}

// A short parameter inside its range (every month and day, 0 .. 23 hours, ...): a record
// that reached the block unchecked may carry any value, and the month indexes tables.
int param(const Unit& u, int n) {
    static constexpr int16_t kMost[] = {12, 31, 23, 59, 255, 23, 59};
    return std::clamp<int>(u.sp(n), 0, kMost[n - kMonth]);
}

void switch_output(const Unit& u, const StateWords& s, bool on) {
    s.set_word(kOn, on ? 1 : 0);
    u.set_dout(1, on ? 1 : 0);
}

// The X07..X05 builds count from the current date and time (no reference the duration
// back) and with their own day count; the X04..X01 builds bound "TS.Dy" by the month only.
bool older_timer() {
    const blockserver::BuildData& b = blockserver::build_data();
    return b.line == 'X' && b.version >= 5 && b.version <= 7;
}
bool oldest_timer() {
    const blockserver::BuildData& b = blockserver::build_data();
    return b.line == 'X' && b.version <= 4;
}
} // namespace

int32_t timer_day_number(int year, int month, int day) {
    static constexpr int32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int two_digit = year % 100;
    const int32_t y = two_digit >= 70 ? two_digit - 70 : two_digit + 30;
    int32_t n = day + kDaysBefore[(month - 1) % 12] + (y - 2) / 4 + 365 * y;
    if (month <= 2 && (y - 2) % 4 == 0) {
        --n;
    }
    return n;
}

// The next switch-on time from now; the reference moment lies the duration back, so a
// switch-on that began within the duration still counts.
void timer_next_start(int block) {
    const Unit u(block);
    const ClockReading clock = device_clock();
    if (!u.valid() || !clock.valid) {
        return;
    }
    const StateWords s(block);
    const uint32_t duration = static_cast<uint32_t>(param(u, kDurationDays)) * kDay +
                              static_cast<uint32_t>(param(u, kDurationHours)) * 3600u +
                              static_cast<uint32_t>(param(u, kDurationMinutes)) * 60u;
    s.set_u32(kDuration, duration);
    const uint32_t now = clock.seconds;
    const bool older = older_timer();
    uint32_t t = now;
    if (!older) {
        // The clock counts from 1970: a reference moment before it is its first second.
        t = now >= duration ? now - duration : 0;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    date_from_days(static_cast<int32_t>(t / kDay), &year, &month, &day);
    const int hour = static_cast<int>(t % kDay / 3600);
    const int minute = static_cast<int>(t % 3600 / 60);
    const int ts_month = param(u, kMonth);
    const int ts_day = param(u, kMonthDay);
    const int ts_hour = param(u, kHour);
    const int ts_minute = param(u, kMinute);
    const bool earlier = ts_hour < hour || (ts_hour == hour && ts_minute < minute);

    int target_year = year;
    int target_month = ts_month == 0 ? month : ts_month;
    int target_day = ts_day != 0 ? ts_day : day;
    if (ts_month == 0) {
        if (ts_day == 0) {
            target_day = day + (earlier ? 1 : 0);
        } else if (ts_day < day || (ts_day == day && earlier)) {
            ++target_month;
        }
    } else if (ts_month < month) {
        ++target_year;
        target_day = ts_day != 0 ? ts_day : 1;
    } else if (ts_month == month) {
        if (ts_day == 0) {
            target_day = day + (earlier ? 1 : 0);
        } else if (ts_day < day || (ts_day == day && earlier)) {
            ++target_year;
        }
    } else {
        target_day = ts_day != 0 ? ts_day : 1;
    }
    if (target_month > 12) {
        target_month = 1;
        ++target_year;
    }
    // The older count knows leap years by the two-digit year alone.
    const int month_days = older && target_month == 2 ? (target_year % 100 % 4 == 0 ? 29 : 28)
                                                      : days_in_month(target_year, target_month);
    if (target_day > month_days) {
        target_day -= month_days;
        if (++target_month > 12) {
            target_month = 1;
            ++target_year;
        }
    }
    const int32_t days = older ? timer_day_number(target_year, target_month, target_day)
                               : days_from_date(target_year, target_month, target_day);
    uint32_t start = static_cast<uint32_t>(days) * kDay + static_cast<uint32_t>(ts_hour) * 3600u +
                     static_cast<uint32_t>(ts_minute) * 60u;
    if (u.sc(1) == kCyclical) {
        start = static_cast<uint32_t>(skip_weekend(u, start));
    }
    s.set_u32(kStart, start);
    const bool on = now >= start;
    switch_output(u, s, on);
    s.set_word(kPhase, on ? kSwitchedOn : kWaiting);
}

void timer_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    set_clock_in_use(true);
    const StateWords s(u.number());
    if (blockserver::state().device.warm_start != 1) {
        switch_output(u, s, false);
        s.set_word(kPhase, kWaiting);
    }
    s.set_u32(kPeriod, u.sc(1) == kOnce ? 0 : u.sc(2) == kWeekly ? kWeek : kDay);
    timer_next_start(u.number());
}

uint8_t timer_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void timer_calc() {
    const Unit u = current_unit();
    uint32_t now = 0;
    if (clock_cycle(u, &now)) {
        const StateWords s(u.number());
        // Counted in signed 64 bits: in the first week of 1970 (and after the clock wrapped
        // past 2069) a week back lies before 1970, which an unsigned second cannot hold.
        int64_t start = s.u32(kStart);
        const int64_t duration = s.u32(kDuration);
        const int64_t period = s.u32(kPeriod);
        switch (s.word(kPhase)) {
        case kWaiting:
            if (start <= now && now < start + duration) {
                s.set_word(kOn, 1);
                s.set_word(kPhase, kSwitchedOn);
            }
            break;
        case kSwitchedOn:
            if (now >= start + duration || now < start) {
                s.set_word(kOn, 0);
                s.set_word(kPhase, u.sc(1) == kOnce ? kDone : kWaiting);
            }
            break;
        default:
            if (now < start + duration) {
                s.set_word(kPhase, kWaiting); // the clock was set back
            }
            break;
        }
        if (u.sc(1) == kCyclical && period != 0) {
            // Follow the clock: whole weeks forward or back, then period by period.
            if (now > start + duration) {
                start += (now - start) / kWeek * kWeek;
            } else if (now <= start - period + duration) {
                // Weeks counted down: a switch-on longer than its period can start before now.
                const int64_t ahead = start - now;
                const int64_t weeks = ahead >= 0 ? ahead / kWeek : -((kWeek - 1 - ahead) / kWeek);
                start -= (weeks + 1) * kWeek;
            }
            // A switch-on before 1970, which the clock never shows, gives way to the next.
            while (now > start + duration || start < 0) {
                start = skip_weekend(u, start + period);
            }
            s.set_u32(kStart, static_cast<uint32_t>(start));
        }
        u.set_dout(1, u.din(1) == 1 ? 0 : s.word(kOn));
    }
    apply_pending_parameters(u, timer_next_start);
}

// The days of the pending month (0, every month: 31; February: 29).
int16_t timer_tsdy_max(int16_t block) {
    static constexpr int16_t kDays[] = {31, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const Unit u(block);
    const int month = u.valid() ? u.sp_pending(kMonth) : 0;
    if (month >= 0 && month <= 12) {
        return kDays[month];
    }
    return oldest_timer() ? 0 : 31;
}

} // namespace zm::blocks
