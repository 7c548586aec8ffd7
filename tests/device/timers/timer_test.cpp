// TIMER and TIME2 through the device runtime on the device clock: switch-on times against a
// <chrono> calendar for a table of dates and weekday rules, the once and cyclical phases,
// the day limit of the month, and TIME2's delay and duration after a start edge.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "blockserver/blocks/timers/common.h"
#include "blockserver/blocks/timers/timer.h"
#include "blockserver/core/instances.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

using namespace std::chrono;

constexpr int kTimer = 67;
constexpr int kTime2 = 70;
// "Func 2" of TIMER.
constexpr int16_t kDaily = 0, kWorkdays = 1;

uint32_t at(year_month_day date, int hour, int minute, int second = 0) {
    return static_cast<uint32_t>(
        (sys_days{date} + hours{hour} + minutes{minute} + seconds{second}).time_since_epoch().count());
}

struct Setting {
    std::vector<int16_t> params; // TS.Mo, TS.Dy, TS.Hr, TS.Mi, TD.Dy, TD.Hr, TD.Mi
    int16_t func1 = 0, func2 = 0;
};

BlockBench timer(const Setting& s, uint32_t now) {
    BlockBench b(kTimer, {.digital = 1});
    blocks::set_device_clock(now, true);
    int16_t bad = 0;
    const auto& p = s.params;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000,
                                                      {p[0], p[1], p[2], p[3], p[4], p[5], p[6]}, {}),
                         &bad),
              0);
    b.set_config({s.func1, s.func2});
    b.rt.start();
    return b;
}

int16_t z_at(BlockBench& b, uint32_t now, int16_t disable = 0) {
    blocks::set_device_clock(now, true);
    b.cycle({}, {disable});
    return b.dout(1);
}

TEST(Timer, SwitchOnTimesAgainstTheCalendar) {
    struct Case {
        const char* what;
        Setting s;
        uint32_t now;
        uint32_t start;
    };
    const auto d = [](int y, unsigned m, unsigned day) { return year{y} / month{m} / day; };
    const Case cases[] = {
        {"daily, later today", {{0, 0, 8, 0, 0, 1, 0}}, at(d(2026, 3, 4), 7, 0), at(d(2026, 3, 4), 8, 0)},
        {"daily, past today's: tomorrow",
         {{0, 0, 8, 0, 0, 1, 0}},
         at(d(2026, 3, 4), 9, 30),
         at(d(2026, 3, 5), 8, 0)},
        {"daily, across the year end",
         {{0, 0, 23, 0, 0, 0, 10}},
         at(d(2026, 12, 31), 23, 30),
         at(d(2027, 1, 1), 23, 0)},
        {"Mo..Fr: Saturday moves to Monday",
         {{0, 0, 8, 0, 0, 1, 0}, 0, 1},
         at(d(2026, 3, 6), 10, 0),
         at(d(2026, 3, 9), 8, 0)},
        {"Mo..Fr: Sunday moves to Monday",
         {{0, 0, 8, 0, 0, 1, 0}, 0, 1},
         at(d(2026, 3, 7), 10, 0),
         at(d(2026, 3, 9), 8, 0)},
        {"Mo..Sa: Saturday stays",
         {{0, 0, 8, 0, 0, 1, 0}, 0, 2},
         at(d(2026, 3, 6), 10, 0),
         at(d(2026, 3, 7), 8, 0)},
        {"Mo..Sa: Sunday moves to Monday",
         {{0, 0, 8, 0, 0, 1, 0}, 0, 2},
         at(d(2026, 3, 7), 10, 0),
         at(d(2026, 3, 9), 8, 0)},
        {"once: no weekday rule",
         {{0, 0, 8, 0, 0, 1, 0}, 1, 1},
         at(d(2026, 3, 6), 10, 0),
         at(d(2026, 3, 7), 8, 0)},
        {"day of month, later this month",
         {{0, 20, 6, 30, 0, 1, 0}},
         at(d(2026, 3, 4), 7, 0),
         at(d(2026, 3, 20), 6, 30)},
        {"day of month, past: next month",
         {{0, 2, 6, 30, 0, 1, 0}},
         at(d(2026, 3, 4), 7, 0),
         at(d(2026, 4, 2), 6, 30)},
        {"day 31 in a 30-day month",
         {{0, 31, 0, 0, 0, 1, 0}},
         at(d(2026, 4, 10), 0, 0),
         at(d(2026, 5, 1), 0, 0)},
        {"month and day, next year",
         {{3, 4, 6, 0, 0, 1, 0}},
         at(d(2026, 3, 4), 9, 0),
         at(d(2027, 3, 4), 6, 0)},
        {"month only: its first day",
         {{7, 0, 12, 0, 0, 1, 0}},
         at(d(2026, 3, 4), 9, 0),
         at(d(2026, 7, 1), 12, 0)},
        {"earlier month: next year",
         {{1, 0, 12, 0, 0, 1, 0}},
         at(d(2026, 3, 4), 9, 0),
         at(d(2027, 1, 1), 12, 0)},
        {"29 February of a common year",
         {{2, 29, 0, 0, 0, 1, 0}},
         at(d(2027, 1, 10), 0, 0),
         at(d(2027, 3, 1), 0, 0)},
        {"29 February of a leap year",
         {{2, 29, 0, 0, 0, 1, 0}},
         at(d(2028, 1, 10), 0, 0),
         at(d(2028, 2, 29), 0, 0)},
    };
    for (const Case& c : cases) {
        BlockBench b = timer(c.s, c.now);
        EXPECT_EQ(b.dout(1), 0) << c.what;
        EXPECT_EQ(z_at(b, c.now), 0) << c.what;
        EXPECT_EQ(z_at(b, c.start - 60), 0) << c.what;
        EXPECT_EQ(z_at(b, c.start), 1) << c.what;
        EXPECT_EQ(z_at(b, c.start, 1), 0) << c.what << ": disabled";
    }
}

TEST(Timer, OnAtOnceWithinTheDuration) {
    // Started at 09:00 with a daily 08:00 switch-on of 2 h: on at once, off at 10:00, on again
    // the next day at 08:00.
    const auto day = year{2026} / month{3} / 4;
    BlockBench b = timer({{0, 0, 8, 0, 0, 2, 0}}, at(day, 9, 0));
    EXPECT_EQ(b.dout(1), 1);
    EXPECT_EQ(z_at(b, at(day, 9, 59)), 1);
    EXPECT_EQ(z_at(b, at(day, 10, 0)), 0);
    EXPECT_EQ(z_at(b, at(day, 23, 0)), 0);
    EXPECT_EQ(z_at(b, at(year{2026} / month{3} / 5, 8, 0)), 1);
    EXPECT_EQ(b.out(1), 4.0f) << "5 March 2026 is a Thursday";
}

TEST(Timer, OnceStaysDone) {
    const auto day = year{2026} / month{3} / 4;
    BlockBench b = timer({{0, 0, 8, 0, 0, 1, 0}, 1, 0}, at(day, 7, 0));
    EXPECT_EQ(z_at(b, at(day, 8, 0)), 1);
    EXPECT_EQ(z_at(b, at(day, 9, 0)), 0);
    EXPECT_EQ(z_at(b, at(year{2026} / month{3} / 5, 8, 30)), 0);
    // The clock set back into the duration: waiting again, then on in the next cycle.
    EXPECT_EQ(z_at(b, at(day, 8, 30)), 0);
    EXPECT_EQ(z_at(b, at(day, 8, 31)), 1);
}

TEST(Timer, DayLimitFollowsTheMonth) {
    BlockBench b(kTimer, {.digital = 1});
    blocks::set_device_clock(at(year{2026} / month{3} / 4, 7, 0), true);
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {4, 31, 0, 0, 0, 0, 0}, {}), &bad),
              108);
    EXPECT_EQ(bad, 2);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {4, 30, 0, 0, 0, 0, 0}, {}), &bad),
              0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 1250, 2), &bad), 0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 1251, 30), &bad), 108) << "February";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 1251, 29), &bad), 0);
}

// The clock in the first week of 1970, from a start there or from the last day of 2069 it
// wrapped from: an hour's switch-on at 08:00 comes at its time every day (Mo..Fr: not on
// 3 and 4 January, a Saturday and a Sunday), and at no other.
TEST(Timer, DailySwitchAtItsTimeInTheFirstWeekOf1970) {
    const auto january = [](int d) { return year{1970} / January / d; };
    for (const int16_t days : {kDaily, kWorkdays}) {
        for (const uint32_t started : {at(january(1), 0, 0), at(year{2069} / December / 31, 12, 0)}) {
            SCOPED_TRACE(started);
            BlockBench b = timer({{0, 0, 8, 0, 0, 1, 0}, 0, days}, started);
            EXPECT_EQ(z_at(b, started), 0);
            EXPECT_EQ(z_at(b, at(year{2069} / December / 31, 23, 59)), 0);
            for (int d = 1; d <= 8; ++d) {
                SCOPED_TRACE(d);
                const int16_t on = days == kWorkdays && (d == 3 || d == 4) ? 0 : 1;
                EXPECT_EQ(z_at(b, at(january(d), 7, 59)), 0);
                EXPECT_EQ(z_at(b, at(january(d), 8, 0)), on);
                EXPECT_EQ(z_at(b, at(january(d), 8, 59)), on);
                EXPECT_EQ(z_at(b, at(january(d), 9, 0)), 0);
            }
        }
    }
}

// A daily switch-on that lasts longer than a day, the clock set back into it: the start goes
// back by whole weeks counted down to the week below, so the switch-on of that morning stays
// and the output stays on through the hour after (25 h from 08:00).
TEST(Timer, ClockSetBackIntoASwitchOnLongerThanItsPeriodKeepsIt) {
    const auto day = year{2026} / month{3} / 4;
    const auto before = year{2026} / month{3} / 3;
    BlockBench b = timer({{0, 0, 8, 0, 1, 1, 0}, 0, kDaily}, at(day, 7, 0));
    EXPECT_EQ(z_at(b, at(day, 7, 0)), 1);
    EXPECT_EQ(z_at(b, at(before, 8, 30)), 1);
    EXPECT_EQ(z_at(b, at(before, 9, 30)), 1);
}

// The month, day, hour and minute of a record that reached the block unchecked count at the
// nearer end of their ranges: TS.Mo -1 as every month (on every build, also where the older
// day count indexes its table by month), TS.Hr 24 and more as 23.
TEST(Timer, SwitchOnFieldsFromARecordCountAtTheNearerEndOfTheirRanges) {
    struct Case {
        std::vector<int16_t> params;
        uint32_t start;
    };
    const auto day = year{2026} / month{3} / 4;
    const Case cases[] = {{{-1, 0, 12, 0, 0, 0, 1}, at(day, 12, 0)},
                          {{-13, 0, 12, 0, 0, 0, 1}, at(day, 12, 0)},
                          {{-32768, -1, 12, -1, 0, 0, 1}, at(day, 12, 0)},
                          {{0, 0, 24, 60, 0, 0, 1}, at(day, 23, 59)},
                          {{0, 0, 30000, 30000, 0, 0, 1}, at(day, 23, 59)}};
    using Catalogue = const blockserver::BuildData& (*)();
    for (const Catalogue build :
         {Catalogue{blockserver::catalogue_ZB84X07}, Catalogue{blockserver::catalogue_ZB84X06},
          Catalogue{blockserver::catalogue_ZB84X05}, Catalogue{blockserver::catalogue_ZB84N03}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(build().name) + " TS.Mo " + std::to_string(c.params[0]));
            BlockBench b(kTimer, {.digital = 1, .build = build});
            const blocks::Unit u = b.rt.unit(kUnderTest);
            for (int n = 1; n <= 7; ++n) {
                for (const bool pending : {false, true})
                    blockserver::pool_word(u.sp_word(n, pending)) = c.params[std::size_t(n - 1)];
            }
            blocks::set_device_clock(at(day, 11, 0), true);
            ASSERT_TRUE(b.rt.start());
            EXPECT_EQ(z_at(b, c.start - 1), 0);
            EXPECT_EQ(z_at(b, c.start), 1);
            EXPECT_EQ(z_at(b, c.start + 60), 0);
        }
    }
}

// ---- TIMER of the older X builds ----

// The X07..X05 day count: days since 1970 for every date the two-digit year reaches from
// 1972 on; 1970 and 1971 count one day more (the leap-day term truncates toward zero), and
// 2070 wraps to 1970.
TEST(Timer, OlderDayNumbersAgainstTheCalendar) {
    const auto since_epoch = [](year_month_day d) { return sys_days{d}.time_since_epoch().count(); };
    for (sys_days day = sys_days{year{1972} / 1 / 1}; day <= sys_days{year{2069} / 12 / 31}; day += days{1}) {
        const year_month_day d{day};
        ASSERT_EQ(blocks::timer_day_number(int{d.year()}, static_cast<int>(unsigned{d.month()}),
                                           static_cast<int>(unsigned{d.day()})),
                  day.time_since_epoch().count())
            << int{d.year()} << "-" << unsigned{d.month()} << "-" << unsigned{d.day()};
    }
    EXPECT_EQ(blocks::timer_day_number(1970, 1, 1), since_epoch(year{1970} / 1 / 1) + 1);
    EXPECT_EQ(blocks::timer_day_number(1971, 12, 31), since_epoch(year{1971} / 12 / 31) + 1);
    EXPECT_EQ(blocks::timer_day_number(2070, 3, 1), blocks::timer_day_number(1970, 3, 1));
    EXPECT_EQ(blocks::timer_day_number(2000, 2, 29), since_epoch(year{2000} / 2 / 29));
}

// A daily 08:00 switch-on of two hours, the device started at 09:00: the newer builds count
// from the duration back and switch on at once; X07..X05 count from now and wait for the
// next day.
TEST(Timer, OlderBuildsCountFromTheCurrentTime) {
    struct Case {
        const blockserver::BuildData& (*build)();
        int16_t on_at_start;
    };
    const Case cases[] = {{blockserver::catalogue_ZB84X07, 0}, {blockserver::catalogue_ZB84X06, 0},
                          {blockserver::catalogue_ZB84X05, 0}, {blockserver::catalogue_ZB84X08, 1},
                          {blockserver::catalogue_ZB84X04, 1}, {blockserver::catalogue_ZB84N03, 1}};
    const auto day = year{2026} / month{3} / 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build().name);
        DeviceRuntime rt(c.build());
        ASSERT_EQ(rt.load({{kTimer, kUnderTest, 1, 0, {}, {{0, 0}}}}), "");
        int16_t bad = 0;
        ASSERT_EQ(rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0, 0, 8, 0, 0, 2, 0}, {}), &bad),
                  0);
        blocks::set_device_clock(at(day, 9, 0), true);
        ASSERT_TRUE(rt.start());
        EXPECT_EQ(rt.unit(kUnderTest).dout(1), c.on_at_start);
        for (int minute : {0, 1}) {
            blocks::set_device_clock(at(year{2026} / month{3} / 5, 8, minute), true);
            rt.calc(kUnderTest);
        }
        EXPECT_EQ(rt.unit(kUnderTest).dout(1), 1) << "the next day";
    }
}

// X04..X01 bound "TS.Dy" by the month alone and give no day to a month above 12.
TEST(Timer, OldestBuildsGiveNoDayToAMonthAbove12) {
    using Catalogue = const blockserver::BuildData& (*)();
    for (const Catalogue build :
         {Catalogue{blockserver::catalogue_ZB84X04}, Catalogue{blockserver::catalogue_ZB84N03}}) {
        DeviceRuntime rt(build());
        ASSERT_EQ(rt.load({{kTimer, kUnderTest, 1, 0, {}, {{0, 0}}}}), "");
        uint32_t month = 0;
        ASSERT_EQ(blockserver::short_param_ptr(kUnderTest, 1, &month), 1);
        blockserver::pool_word(month + 7) = 2; // the pending copy
        EXPECT_EQ(blocks::timer_tsdy_max(kUnderTest), 29);
        blockserver::pool_word(month + 7) = 13;
        EXPECT_EQ(blocks::timer_tsdy_max(kUnderTest), build == blockserver::catalogue_ZB84X04 ? 0 : 31);
    }
}

// ---- TIME2 ----

BlockBench time2(uint32_t now, bool clock_runs, std::vector<int16_t> p) {
    BlockBench b(kTime2, {.digital = 3});
    blocks::set_device_clock(now, clock_runs);
    int16_t bad = 0;
    EXPECT_EQ(
        b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {p[0], p[1], p[2], p[3], p[4], p[5]}, {}),
                   &bad),
        0);
    b.rt.start();
    return b;
}

struct Time2Step {
    uint32_t now;
    int16_t disable, reset, start;
    int16_t z, end;
};

void run_time2(BlockBench& b, const std::vector<Time2Step>& steps, bool clock_runs = true) {
    int i = 0;
    for (const Time2Step& s : steps) {
        blocks::set_device_clock(s.now, clock_runs);
        b.cycle({}, {s.disable, s.reset, s.start});
        EXPECT_EQ(b.dout(1), s.z) << "step " << i;
        EXPECT_EQ(b.dout(2), s.end) << "step " << i;
        ++i;
    }
}

TEST(Time2, DelayThenDuration) {
    const uint32_t t0 = at(year{2026} / month{3} / 4, 12, 0);
    BlockBench b = time2(t0, true, {0, 0, 1, 0, 1, 30}); // 1 min delay, 1 h 30 min on
    EXPECT_EQ(b.dout(2), 1);
    run_time2(b, {
                     {t0, 0, 0, 0, 0, 1},
                     {t0 + 1, 0, 0, 1, 0, 0}, // start edge
                     {t0 + 60, 0, 0, 1, 0, 0},
                     {t0 + 61, 0, 0, 0, 1, 0}, // the delay is over
                     {t0 + 61 + 5399, 0, 0, 0, 1, 0},
                     {t0 + 61 + 5400, 0, 0, 1, 0, 1}, // the duration is over
                     {t0 + 6000, 0, 0, 1, 0, 1},      // start held: no new edge
                     {t0 + 6001, 0, 0, 0, 0, 1},
                     {t0 + 6002, 0, 0, 1, 0, 0},
                     {t0 + 6062, 1, 0, 0, 0, 0}, // running, but disabled
                     {t0 + 6063, 0, 0, 0, 1, 0},
                     {t0 + 6064, 0, 1, 0, 0, 1}, // reset
                 });
}

// After a cold start with the clock not running, "end" shows 0; once the clock runs the
// block waits for a start edge instead of running a cycle from time stamp 0.
TEST(Time2, NoSwitchOnWhenTheClockStartsAfterPowerUp) {
    const uint32_t t0 = at(year{2026} / month{3} / 4, 12, 0);
    BlockBench b = time2(0, false, {0, 0, 1, 0, 0, 5});
    EXPECT_EQ(b.dout(2), 0);
    run_time2(b, {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0}}, false);
    run_time2(b, {
                     {t0, 0, 0, 0, 0, 1},
                     {t0 + 100, 0, 0, 0, 0, 1},
                     {t0 + 101, 0, 0, 1, 0, 0},
                     {t0 + 161, 0, 0, 1, 1, 0},
                     {t0 + 461, 0, 0, 0, 0, 1},
                 });
}

// Days, hours and minutes of a record that reached the block unchecked count at the nearer
// end of their ranges: 24 hours as 23, 60 minutes as 59, 256 days as 255, below 0 as 0.
TEST(Time2, TimesFromARecordCountAtTheNearerEndOfTheirRanges) {
    struct Case {
        std::vector<int16_t> params; // TS.Dy, TS.Hr, TS.Mi, TD.Dy, TD.Hr, TD.Mi
        uint32_t delay, duration;
    };
    const Case cases[] = {{{0, 24, 0, 0, 0, 60}, 23 * 3600, 59 * 60},
                          {{256, 0, -1, 0, 30000, 0}, 255 * 86400, 23 * 3600},
                          {{0, 0, 1, -1, -32768, 5}, 60, 5 * 60}};
    const uint32_t t0 = at(year{2026} / month{3} / 4, 12, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        BlockBench b(kTime2, {.digital = 3});
        const blocks::Unit u = b.rt.unit(kUnderTest);
        for (int n = 1; n <= 6; ++n) {
            for (const bool pending : {false, true})
                blockserver::pool_word(u.sp_word(n, pending)) = c.params[std::size_t(n - 1)];
        }
        blocks::set_device_clock(t0, true);
        ASSERT_TRUE(b.rt.start());
        const uint32_t on = t0 + 1 + c.delay;
        run_time2(b, {{t0, 0, 0, 0, 0, 1},
                      {t0 + 1, 0, 0, 1, 0, 0}, // start edge
                      {on - 1, 0, 0, 1, 0, 0},
                      {on, 0, 0, 1, 1, 0},
                      {on + c.duration - 1, 0, 0, 1, 1, 0},
                      {on + c.duration, 0, 0, 1, 0, 1}});
    }
}

// ---- on the running clock ----

// The device clock runs with the ticks on every line: TIME2 started by an edge (no delay, one
// minute on) goes off after 600 ticks of 100 ms, and a daily TIMER of one minute at 11:59
// switches on and off as the clock passes; the weekday output follows the clock.
TEST(TimersOnTheRunningClock, SwitchAsTheTicksMoveTheClock) {
    for (auto build :
         {blockserver::catalogue_ZB84N03, blockserver::catalogue_ZB84F02, blockserver::catalogue_ZB84X09}) {
        SCOPED_TRACE(build().name);
        int16_t bad = 0;
        {
            // "start" behind a NOT with an open input: 1 from the first tick on, one edge.
            BlockBench t2(kTime2, {.digital = 3, .digital_wired = {false, false, true}, .build = build});
            t2.rt.set_clock({2026, 3, 4, 11, 58, 0});
            ASSERT_EQ(
                t2.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0, 0, 0, 0, 0, 1}, {}), &bad), 0);
            ASSERT_TRUE(t2.rt.start());
            int on_ticks = 0;
            int ticks = 0;
            for (; ticks < 700 && (ticks < 5 || t2.dout(2) == 0); ++ticks) {
                t2.rt.tick();
                on_ticks += t2.dout(1);
            }
            EXPECT_EQ(t2.dout(1), 0);
            EXPECT_EQ(t2.dout(2), 1) << "the cycle ended";
            // A minute, less the parts of the seconds in which it started and ended.
            EXPECT_GE(on_ticks, 595);
            EXPECT_LE(on_ticks, 600);
            EXPECT_EQ(t2.rt.clock().minute, 59);
            EXPECT_EQ(t2.out(1), 3.0f) << "2026-03-04 is a Wednesday";
        }
        // TIMER daily at 11:59 for one minute, "disabl" open.
        BlockBench timer(kTimer, {.digital = 1, .digital_wired = {false}, .build = build});
        timer.rt.set_clock({2026, 3, 4, 11, 58, 30});
        ASSERT_EQ(
            timer.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0, 0, 11, 59, 0, 0, 1}, {}), &bad),
            0);
        ASSERT_TRUE(timer.rt.start());
        const auto run = [&](int n) {
            for (int i = 0; i < n; ++i) {
                timer.rt.tick();
            }
            return timer.dout(1);
        };
        EXPECT_EQ(run(295), 0) << "11:58:59.5";
        EXPECT_EQ(run(10), 1) << "11:59:00.5";
        EXPECT_EQ(run(590), 1) << "11:59:59.5";
        EXPECT_EQ(run(10), 0) << "12:00:00.5";
    }
}

} // namespace
} // namespace zm::device
