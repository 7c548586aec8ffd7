// The device block through the runtime: date and settings writes, the commands, the limit
// callbacks, and the engineering password with its erase.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "blockserver/core/device_block.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/device_options.h"
#include "blockserver/core/option_slots.h"
#include "blockserver/core/rings.h"
#include "blockserver/lines/option_modules.h"
#include "device/device_runtime.h"

namespace zm::device {
namespace {

using namespace zm::blockserver;

// Sends parameter writes to block 0 of a runtime and checks the reply code, the position of a
// refused value, and the state behind it. A write is checked at once, but many effects wait for a
// calculation, so the tests write, then call rt.tick() or device_calc(), then look. state(),
// device_clock() and device_setting() are global and follow the runtime set up last, which matters
// where a test creates a second one. The later fixtures do the same for the older lines, with
// their interface, real-time clock and option slots.
class DeviceBlock : public ::testing::Test {
protected:
    // The fixed start, noon on a Saturday in a leap-year February, is what the date and clock
    // tests count from.
    void SetUp() override { rt.set_clock({2024, 2, 10, 12, 0, 0}); }

    // Clears bad first, so a position left by an earlier refusal cannot pass for one from this
    // write.
    uint8_t put(int16_t code, int16_t value) {
        bad = 0;
        return rt.write(ParameterWriteMessage::single_short(0, code, value), &bad);
    }
    // A negated code turns the write into a read, and the answer comes back in the same message,
    // so short_value() is valid only after the write call. Code 0 negates to itself and is still
    // answered as a read.
    int16_t get(int16_t code) {
        ParameterWriteMessage m = ParameterWriteMessage::single_short(0, static_cast<int16_t>(-code), 0);
        EXPECT_EQ(rt.write(m), kWriteOk) << code;
        return m.short_value();
    }
    // 4080 / 4081: the leading word, then 16 characters, blank-padded.
    uint8_t password(int16_t code, const std::string& text) {
        // The eight zero shorts give the message its full size; their 16 bytes are then
        // overwritten with the text.
        ParameterWriteMessage m = ParameterWriteMessage::group(0, code, {0, 0, 0, 0, 0, 0, 0, 0}, {});
        std::string field = text;
        // Pads or cuts to exactly 16 characters: "pw" gets 14 blanks, and anything longer loses
        // its end.
        field.resize(16, ' ');
        std::memcpy(&m.bytes[8], field.data(), 16);
        bad = 0;
        return rt.write(m, &bad);
    }
    // Instance 100 is the one whose data later tests inspect to see whether the engineering still
    // exists. A failed ASSERT here returns only from this helper, and the calling test goes on.
    void load_one_block() {
        ASSERT_EQ(rt.load({{1, 100, 1, 0, {{0, 0}}, {}}}), "");
        ASSERT_TRUE(rt.start());
        rt.tick();
    }

    DeviceRuntime rt;
    // Position, counted from 1, of the value that broke a limit. It stays 0 when a write is
    // accepted or has the wrong count.
    int16_t bad = 0;
};

TEST_F(DeviceBlock, YearsAndDays) {
    struct Case {
        int16_t code;
        int16_t value;
        uint8_t result;
        int16_t stored; // read back when accepted
    };
    // Years below 100 are taken as two digits, so 5 becomes 2005 and 85 becomes 1985, while
    // four-digit years must lie in 1970 to 2069. The cases share one edit set, so accepted values
    // stay for the rows after them.
    const Case cases[] = {
        {1250, 5, kWriteOk, 2005},          {1250, 85, kWriteOk, 1985},
        {1250, 100, kWriteOutOfLimits, 0},  {1250, 2069, kWriteOk, 2069},
        {1250, 2070, kWriteOutOfLimits, 0}, {1250, 1969, kWriteOutOfLimits, 0},
        {1251, 13, kWriteOutOfLimits, 0},   {1253, 24, kWriteOutOfLimits, 0},
        {1255, 2, kWriteOutOfLimits, 0},    {1256, 1, kWriteOk, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(put(c.code, c.value), c.result) << c.code << " = " << c.value;
        if (c.result == kWriteOk) {
            EXPECT_EQ(get(c.code), c.stored) << c.code << " = " << c.value;
        } else {
            EXPECT_EQ(bad, 1);
        }
    }
    // February by the year being set.
    ASSERT_EQ(put(1251, 2), kWriteOk);
    ASSERT_EQ(put(1250, 2024), kWriteOk);
    EXPECT_EQ(zm::blocks::device_day_max(0), 29);
    EXPECT_EQ(put(1252, 29), kWriteOk);
    // The year is accepted although day 29 was written just before. The day limit follows at once,
    // with no calculation in between, so writing 29 again is refused.
    ASSERT_EQ(put(1250, 2023), kWriteOk);
    EXPECT_EQ(zm::blocks::device_day_max(0), 28);
    EXPECT_EQ(put(1252, 29), kWriteOutOfLimits);
    EXPECT_EQ(put(1252, 28), kWriteOk);
}

TEST_F(DeviceBlock, DateGroupRestoresTheEditSetOnARefusal) {
    // Copied by value, because the edit set itself changes. Year 30 and month 6 are valid on their
    // own and only day 31 fails, so values stored one by one without a restore would leave June
    // 2030 behind.
    const ClockFields before = device_clock().edit;
    EXPECT_EQ(rt.write(ParameterWriteMessage::group(0, 4000, {30, 6, 31, 10, 5, 0, 0, 0}, {}), &bad),
              kWriteOutOfLimits);
    EXPECT_EQ(bad, 3) << "June has 30 days";
    EXPECT_EQ(device_clock().edit.year, before.year);
    EXPECT_EQ(device_clock().edit.month, before.month);
    EXPECT_EQ(rt.write(ParameterWriteMessage::group(0, 4000, {30, 6, 30, 10, 5, 1, 0, 0}, {}), &bad),
              kWriteOk);
    // A date group must be complete: three of the eight values are refused by count, even though
    // each of them is valid.
    EXPECT_EQ(rt.write(ParameterWriteMessage::group(0, 4000, {30, 6, 30}, {}), &bad), kWriteWordCount);
}

// A changed edit set reaches the running clock ten calculations later.
TEST_F(DeviceBlock, ClockChangesAfterTheDelay) {
    ASSERT_EQ(put(1250, 1971), kWriteOk);
    ASSERT_EQ(put(1251, 3), kWriteOk);
    ASSERT_EQ(put(1252, 1), kWriteOk);
    // Nine calculations must leave the running clock in 2024; the tenth takes over year, month and
    // day together.
    for (int i = 0; i < 9; ++i) {
        rt.tick();
    }
    EXPECT_EQ(rt.clock().year, 2024);
    rt.tick();
    EXPECT_EQ(rt.clock().year, 1971);
    // Seconds since the start of 1970: 365 days of 1970, 31 of January and 28 of February make 424
    // days, plus 12 hours, so 36676800. The hour was not written and stays at noon.
    EXPECT_EQ(clock_seconds(), (365u + 31u + 28u) * 86400u + 12u * 3600u);
    EXPECT_EQ(device_clock().weekday, 1) << "1971-03-01 was a Monday";
}

// The running clock moves on 100 ms a tick (or by what a device keeping real time saw pass)
// across days, months, leap days and the end of the calendar; the weekday follows.
TEST_F(DeviceBlock, TheClockRunsWithTheTicks) {
    struct Case {
        ClockFields from;
        int ticks;
        uint32_t ms; // a tick's clock time
        ClockFields to;
        int weekday;
    };
    // Part seconds add up over the ticks: 9 x 100 ms is 900 ms and shows no change, while the
    // tenth tick completes the second. In the same way 3 x 333 is 999 ms and 4 x 333 is 1332 ms,
    // one second. The last day of 2069 is followed by the first of 1970.
    const Case cases[] = {
        {{2024, 2, 10, 12, 0, 0}, 9, 100, {2024, 2, 10, 12, 0, 0}, 6},
        {{2024, 2, 10, 12, 0, 0}, 10, 100, {2024, 2, 10, 12, 0, 1}, 6},
        {{2024, 2, 10, 12, 0, 0}, 600, 100, {2024, 2, 10, 12, 1, 0}, 6},
        {{2024, 2, 28, 23, 59, 59}, 10, 100, {2024, 2, 29, 0, 0, 0}, 4},
        {{2023, 2, 28, 23, 59, 59}, 10, 100, {2023, 3, 1, 0, 0, 0}, 3},
        {{2023, 12, 31, 23, 59, 59}, 10, 100, {2024, 1, 1, 0, 0, 0}, 1},
        {{2069, 12, 31, 23, 59, 59}, 10, 100, {1970, 1, 1, 0, 0, 0}, 4},
        {{2024, 2, 28, 12, 0, 0}, 1, 86400000, {2024, 2, 29, 12, 0, 0}, 4},
        {{2024, 2, 28, 12, 0, 0}, 3, 333, {2024, 2, 28, 12, 0, 0}, 3},
        {{2024, 2, 28, 12, 0, 0}, 4, 333, {2024, 2, 28, 12, 0, 1}, 3},
    };
    for (const Case& c : cases) {
        // Setting the clock must also drop the started second. The row with 3 x 333 ms ends with
        // 999 ms left over; carried into the next row, 999 + 1332 = 2331 ms would show two seconds
        // where one is expected.
        set_device_clock(c.from);
        for (int i = 0; i < c.ticks; ++i) {
            rt.tick(c.ms);
        }
        const ClockFields& r = device_clock().running;
        // All fields are compared as one vector, so a failure prints the whole date and weekday
        // instead of a single field.
        const std::vector<int> got{
            r.year, r.month, r.day, r.hour, r.minute, r.second, device_clock().weekday};
        const std::vector<int> want{c.to.year,   c.to.month,  c.to.day, c.to.hour,
                                    c.to.minute, c.to.second, c.weekday};
        EXPECT_EQ(got, want) << c.from.year << "-" << c.from.month << "-" << c.from.day << " " << c.from.hour
                             << ":" << c.from.minute << ":" << c.from.second << " + " << c.ticks << " x "
                             << c.ms << " ms";
        // The clock's own count of seconds must agree with the count worked out from the expected
        // fields, so the two forms of the time cannot drift apart.
        EXPECT_EQ(clock_seconds(), clock_seconds(c.to));
    }
}

// A date or time being written stays as written while the clock runs on, and the clock goes
// on from it, seconds from 0; a clock that does not run stands.
TEST_F(DeviceBlock, TheClockGoesOnFromWhatWasSet) {
    // 25 ticks of 100 ms are 2.5 s, so both the running clock and the edit set show second 2.
    for (int i = 0; i < 25; ++i) {
        rt.tick();
    }
    EXPECT_EQ(device_clock().edit.second, 2) << "the edit set follows the running clock";
    // From this write on the edit set stops following the clock. Nine more ticks bring the running
    // clock to 3.4 s, while the edit set keeps 9:00 until the tenth tick hands it over.
    ASSERT_EQ(put(1253, 9), kWriteOk);
    for (int i = 0; i < 9; ++i) {
        rt.tick();
    }
    EXPECT_EQ(device_clock().running.second, 3);
    EXPECT_EQ(device_clock().edit.hour, 9);
    EXPECT_EQ(device_clock().edit.minute, 0);
    rt.tick();
    EXPECT_EQ(rt.clock().hour, 9);
    EXPECT_EQ(rt.clock().second, 0) << "the set time counts from its full minute";
    for (int i = 0; i < 10; ++i) {
        rt.tick();
    }
    EXPECT_EQ(rt.clock().second, 1);
    // With the clock marked invalid, 50 ticks would be five seconds but must add nothing.
    set_clock_valid(false);
    for (int i = 0; i < 50; ++i) {
        rt.tick();
    }
    EXPECT_EQ(rt.clock().second, 1) << "a stopped clock stands";
}

TEST_F(DeviceBlock, ProtocolAndAddressFollowTheHardware) {
    // Tries protocols 0 to 4 and collects the accepted ones as digits. It has a side effect: the
    // last accepted protocol stays set, and the address checks after the hardware changes below
    // rely on that.
    auto valid_protocols = [&] {
        std::string out;
        for (int16_t p = 0; p <= 4; ++p) {
            if (put(3000, p) == kWriteOk) {
                out += std::to_string(p);
            }
        }
        return out;
    };
    EXPECT_EQ(valid_protocols(), "03");
    ASSERT_EQ(put(3000, 3), kWriteOk);
    EXPECT_EQ(zm::blocks::device_address_max(0), 247);
    // Address 247 is legal only under protocol 3. Switching to protocol 0 does not refuse the
    // stale address; the next calculation replaces it, hence the tick before the read.
    EXPECT_EQ(put(3002, 247), kWriteOk);
    ASSERT_EQ(put(3000, 0), kWriteOk);
    rt.tick();
    EXPECT_EQ(get(3002), 1) << "an address outside ISO 1745's range becomes 1";
    EXPECT_EQ(put(3002, 100), kWriteOutOfLimits);

    ASSERT_EQ(set_hardware(0, 3, 0), 0);
    EXPECT_EQ(valid_protocols(), "1");
    // Holds because the scan above left protocol 1 set; the address limit comes from the protocol
    // in force.
    EXPECT_EQ(zm::blocks::device_address_max(0), 126);
    EXPECT_EQ(put(3002, 126), kWriteOk);
    EXPECT_EQ(put(3002, 127), kWriteOutOfLimits);
    ASSERT_EQ(set_hardware(0, 4, 0), 0);
    EXPECT_EQ(valid_protocols(), "4");
}

TEST_F(DeviceBlock, CanSettingsAreFixedWhileRunning) {
    EXPECT_EQ(put(3005, 24), kWriteOk);
    EXPECT_EQ(put(3005, 25), kWriteOutOfLimits);
    EXPECT_EQ(put(3006, 8), kWriteOk);
    load_one_block();
    // While running, the lower and upper limits both close on the current value. Another CAN id
    // therefore fails the ordinary range check, yet writing the same value again is still
    // accepted, as 8 is for code 3006 below.
    EXPECT_EQ(zm::blocks::device_can_id_min(0), 24);
    EXPECT_EQ(zm::blocks::device_can_id_max(0), 24);
    EXPECT_EQ(put(3005, 3), kWriteOutOfLimits);
    EXPECT_EQ(put(3006, 7), kWriteOutOfLimits);
    EXPECT_EQ(put(3006, 8), kWriteOk);
}

// Settings reach the store header at the next calculation, wait there while the ring is
// full, and come back after a power cycle.
TEST_F(DeviceBlock, SettingsAreStoredAndComeBack) {
    // Flushes whatever the start-up queued, so that the 16 entries below fill an empty ring
    // exactly.
    rt.tick();
    rt.drain_nv_writes();
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(queue_nv_write(nullptr, 0, 0), 0);
    }
    ASSERT_EQ(put(3003, 1), kWriteOk);
    ASSERT_EQ(put(3004, 2), kWriteOk);
    ASSERT_EQ(put(3005, 17), kWriteOk);
    // Runs the calculation alone, without the drain that rt.tick() does afterwards, so the full
    // ring stays full and the settings have to wait.
    device_calc();
    EXPECT_EQ(rt.nv_memory()[header::kFrequency], 0);
    rt.tick(); // drains the ring after the calculation: still nothing queued
    // The first tick still found the ring full when it calculated and only emptied it at its end.
    // This second one can queue the settings and drain them to the store.
    rt.tick();
    EXPECT_EQ(rt.nv_memory()[header::kFrequency], 1);
    EXPECT_EQ(rt.nv_memory()[header::kLanguage], 2);
    EXPECT_EQ(rt.nv_memory()[header::kCanId], 17);
    // A second runtime given a copy of the stored bytes stands for the device after a power cycle.
    // The settings read below are its settings, not those of rt.
    DeviceRuntime after;
    after.nv_memory() = rt.nv_memory();
    after.power_up();
    EXPECT_EQ(device_setting(kSettingFrequency), 1);
    EXPECT_EQ(device_setting(kSettingCanId), 17);
    EXPECT_EQ(device_setting(kSettingAddress), 1) << "bytes never written keep the defaults";
}

TEST_F(DeviceBlock, Commands) {
    // The status word is tested bit by bit: 2 is offline, 8 a valid engineering and 16 a requested
    // save.
    EXPECT_EQ(get(0) & 2, 2) << "offline";
    EXPECT_EQ(put(500, 0), kWriteNotAllowed) << "no checked engineering";
    EXPECT_EQ(put(500, 3), kWriteOutOfLimits);
    EXPECT_EQ(put(522, 1), kWriteNotAllowed);
    EXPECT_EQ(put(527, 5), kWriteNotAllowed) << "no Profibus";
    EXPECT_EQ(put(999, 0), kWriteUnknownCode);
    load_one_block();
    EXPECT_TRUE(rt.online());
    EXPECT_EQ(get(0) & 8, 8) << "valid";
    EXPECT_EQ(put(503, 1), kWriteNotAllowed) << "not while running";
    EXPECT_EQ(put(500, 2), kWriteNotAllowed) << "reload only offline";
    // Code 500 is accepted at once but acts in the next calculation, so each change of the run
    // state needs a tick before it is checked. Value 0 goes online, 1 offline, and 2 reloads what
    // was saved.
    ASSERT_EQ(put(500, 1), kWriteOk);
    rt.tick();
    EXPECT_FALSE(rt.online());
    EXPECT_EQ(rt.nv_memory()[header::kRunState], kRunOffline);
    // A save is only a request at first: the status bit shows it, and the tick writes the store,
    // whose first four bytes mark it as filled.
    ASSERT_EQ(put(506, 1), kWriteOk);
    EXPECT_EQ(get(0) & 16, 16) << "save requested";
    rt.tick();
    EXPECT_EQ(std::memcmp(rt.nv_memory().data(), "ZM8N", 4), 0);
    ASSERT_EQ(put(500, 0), kWriteOk);
    rt.tick();
    EXPECT_TRUE(rt.online());
    ASSERT_EQ(put(500, 1), kWriteOk);
    rt.tick();
    ASSERT_EQ(put(500, 2), kWriteOk) << "reload the saved engineering";
    rt.tick();
    EXPECT_TRUE(rt.online());
    ASSERT_EQ(put(500, 1), kWriteOk);
    rt.tick();
    // Clearing works at once, without a tick: the instance data is gone on the next line. It also
    // withdraws the checked state, so going online is refused until code 504 has run the check
    // again.
    ASSERT_EQ(put(503, 1), kWriteOk);
    EXPECT_EQ(state().instances[100].data, 0u);
    EXPECT_EQ(put(500, 0), kWriteNotAllowed) << "nothing checked since the clear";
    EXPECT_EQ(put(504, 1), kWriteOk) << "an empty engineering passes the check";
    EXPECT_EQ(put(500, 0), kWriteOk);
}

// The password table: set, check, the case rule, blank clears, arming, and wrong tries up
// to the erase (allowed count 3: the seventh wrong one in a row erases).
// The two channel configurations: counts, each value's range with its position, all or
// nothing, and the read-back of the channel the code names.
TEST_F(DeviceBlock, ChannelConfigurations) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        ParameterWriteMessage m;
        uint8_t result;
        int16_t bad;
    };
    // Codes 4120 to 4123 take eight shorts and two floats, 4140 to 4143 four shorts and eight
    // floats; the codes just behind each range are unknown. Positions count the shorts first and
    // then the floats, so the second float is 8 + 2 = 10 in the first kind and the eighth is 4 + 8
    // = 12 in the second. NaN needs its own row, since comparisons with a limit are false for it.
    const Case cases[] = {
        {ParameterWriteMessage::group(0, 4121, {48, 2, 1, 2, 48, 2, 1, 2}, {0, 140}), kWriteOk, 0},
        {ParameterWriteMessage::group(0, 4120, {49, 0, 0, 0, 0, 0, 0, 0}, {0, 0}), kWriteOutOfLimits, 1},
        {ParameterWriteMessage::group(0, 4123, {0, 0, 2, 0, 0, 0, 0, 0}, {0, 0}), kWriteOutOfLimits, 3},
        {ParameterWriteMessage::group(0, 4122, {0, 0, 0, 0, 0, 0, 0, -1}, {0, 0}), kWriteOutOfLimits, 8},
        {ParameterWriteMessage::group(0, 4120, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 140.5f}), kWriteOutOfLimits, 10},
        {ParameterWriteMessage::group(0, 4120, {0, 0, 0, 0, 0, 0, 0, 0}, {nan, 0}), kWriteOutOfLimits, 9},
        {ParameterWriteMessage::group(0, 4120, {0, 0, 0, 0, 0, 0, 0}, {0, 0}), kWriteWordCount, 0},
        {ParameterWriteMessage::group(0, 4120, {0, 0, 0, 0, 0, 0, 0, 0}, {0}), kWriteFloatCount, 0},
        {ParameterWriteMessage::group(0, 4142, {15, 0, 7, 15}, {-10, 110, 0, 1, 2, 3, 4, 5}), kWriteOk, 0},
        {ParameterWriteMessage::group(0, 4140, {0, 0, 0, 16}, {0, 0, 0, 0, 0, 0, 0, 0}), kWriteOutOfLimits, 4},
        {ParameterWriteMessage::group(0, 4141, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, -10.5f}), kWriteOutOfLimits, 12},
        {ParameterWriteMessage::group(0, 4140, {0, 0, 0, 0}, {0, 0}), kWriteFloatCount, 0},
        {ParameterWriteMessage::group(0, 4124, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}), kWriteUnknownCode, 0},
        {ParameterWriteMessage::group(0, 4144, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}), kWriteUnknownCode, 0},
    };
    for (const Case& c : cases) {
        // Reset for each row, because the rows that expect 0 would otherwise see the position from
        // the row before.
        bad = 0;
        EXPECT_EQ(rt.write(c.m, &bad), c.result) << c.m.code();
        EXPECT_EQ(bad, c.bad) << c.m.code();
    }
    // The refusals changed nothing; each channel reads back what was written to it.
    auto read = [&](int16_t code) {
        // The request is a single short, but the reply turns the same message into the full group
        // of that code.
        ParameterWriteMessage m = ParameterWriteMessage::single_short(0, static_cast<int16_t>(-code), 0);
        EXPECT_EQ(rt.write(m), kWriteOk);
        return m;
    };
    const ParameterWriteMessage a = read(4121);
    // The word count includes the leading word of a group: eight values give 9, and the four of
    // code 4142 give 5.
    ASSERT_EQ(a.word_count(), 9);
    ASSERT_EQ(a.float_count(), 2);
    EXPECT_EQ(a.group_short(0), 48);
    EXPECT_EQ(a.group_short(7), 2);
    EXPECT_EQ(a.group_float(1), 140.0f);
    // Channel 4120 still reads zeros, so neither its own refused writes nor the accepted one to
    // 4121 reached it.
    EXPECT_EQ(read(4120).group_short(0), 0);
    EXPECT_EQ(read(4120).group_float(1), 0.0f);
    const ParameterWriteMessage b = read(4142);
    ASSERT_EQ(b.word_count(), 5);
    ASSERT_EQ(b.float_count(), 8);
    EXPECT_EQ(b.group_short(2), 7);
    EXPECT_EQ(b.group_float(0), -10.0f);
    EXPECT_EQ(b.group_float(7), 5.0f);
    EXPECT_EQ(read(4141).group_float(7), 0.0f);
    // The date and settings groups read back the same way.
    ASSERT_EQ(put(3002, 7), kWriteOk);
    // The address written alone through code 3002 appears as the third value of the settings
    // group, so both ways reach the same setting.
    EXPECT_EQ(read(4010).group_short(2), 7);
    EXPECT_EQ(read(4000).group_short(0), 2024);
}

TEST_F(DeviceBlock, Password) {
    load_one_block();
    // A marker on the boundary: if the stored password block began one byte too early, saving
    // would overwrite it, which is checked after rt.save() below.
    rt.nv_memory()[kStoreImageBytes - 1] = 0xA5; // the image's last byte
    ASSERT_EQ(put(537, 3), kWriteOk);
    EXPECT_EQ(put(537, 100), kWriteOutOfLimits);
    EXPECT_EQ(password(4081, "anything"), kWriteOk) << "nothing to check without a password";
    ASSERT_EQ(password(4080, "Secret"), kWriteOk);
    EXPECT_EQ(state().password.state, kPasswordSet);
    EXPECT_EQ(password(4081, "SECRET"), kWriteOk) << "case does not count";
    EXPECT_EQ(password(4081, "secret"), kWriteOk);
    // Value 2 arms the password. Until the right one is given, setting a password, code 536 and
    // clearing the engineering are refused.
    ASSERT_EQ(put(538, 2), kWriteOk);
    EXPECT_EQ(state().password.state, kPasswordArmed);
    EXPECT_EQ(password(4080, "other"), kWriteNotAllowed) << "armed";
    EXPECT_EQ(put(536, 1), kWriteNotAllowed) << "armed";
    ASSERT_EQ(put(500, 1), kWriteOk);
    rt.tick();
    EXPECT_EQ(put(503, 1), kWriteNotAllowed) << "armed: no clearing";
    // With an allowed count of 3, six wrong tries in a row only raise the counter; the seventh
    // would erase.
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(password(4081, "wrong"), kWriteOutOfLimits) << i;
        EXPECT_EQ(bad, 2);
        EXPECT_EQ(state().password.failures, i);
    }
    // The right password also disarms: the state goes back from armed to set, so the device can be
    // started again below.
    EXPECT_EQ(password(4081, "secret"), kWriteOk) << "a right one resets the counter";
    EXPECT_EQ(state().password.failures, 0);
    EXPECT_EQ(state().password.state, kPasswordSet);
    ASSERT_EQ(put(500, 0), kWriteOk);
    rt.tick();
    rt.tick();
    rt.save();
    EXPECT_EQ(rt.nv_memory()[kStoreImageBytes - 1], 0xA5) << "the password block starts behind the image";
    // Stored: the password survives a power cycle.
    {
        // The inner scope ends this runtime before the test returns to rt. The digest of "SECRET"
        // is expected although "Secret" was set, so the text is brought to one case before it is
        // digested.
        DeviceRuntime after;
        after.nv_memory() = rt.nv_memory();
        after.power_up();
        EXPECT_EQ(state().password.state, kPasswordSet);
        EXPECT_EQ(state().password.allowed_failures, 3);
        EXPECT_EQ(state().password.digest, password_digest("SECRET"));
    }
    DeviceRuntime& d = rt;
    // The runtime in the block above took over the global state, so rt has to load its own store
    // again before state() describes it.
    d.power_up();
    ASSERT_TRUE(d.online());
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(password(4081, "wrong"), kWriteOutOfLimits) << i;
        // The engineering survives tries 1 to 6 and is gone right after the seventh, without a
        // tick. That seventh try gets the same reply as the others, so the reply does not tell of
        // the erase.
        EXPECT_EQ(state().instances[100].data != 0, i < 7) << i;
    }
    EXPECT_EQ(state().password.state, kPasswordNone);
    EXPECT_FALSE(rt.online());
    // The erase has to reach the store as well; the ticks let the empty engineering be written
    // before its bytes are copied to the next runtime.
    rt.tick();
    rt.tick();
    DeviceRuntime after;
    after.nv_memory() = rt.nv_memory();
    after.power_up();
    EXPECT_EQ(state().instances[100].data, 0u) << "saved empty";
    EXPECT_EQ(state().password.state, kPasswordNone);
    EXPECT_FALSE(after.online());
}

TEST_F(DeviceBlock, BlankPasswordClearsAndNoCountNeverErases) {
    load_one_block();
    ASSERT_EQ(password(4080, "pw"), kWriteOk);
    // A leading blank is enough to make the text count as blank: " pw" clears the password instead
    // of setting a new one.
    ASSERT_EQ(password(4080, " pw"), kWriteOk);
    EXPECT_EQ(state().password.state, kPasswordNone);
    EXPECT_EQ(put(538, 2), kWriteNotAllowed) << "none to arm";
    ASSERT_EQ(put(537, 0), kWriteOk);
    ASSERT_EQ(password(4080, "pw"), kWriteOk);
    // A count of 0 switches the erase off. 300 tries also go past 255, where a counter one byte
    // wide would wrap round.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(password(4081, "wrong"), kWriteOutOfLimits);
    }
    // Nobody wrote code 538 here: the wrong tries armed the password by themselves.
    EXPECT_EQ(state().password.state, kPasswordArmed);
    EXPECT_NE(state().instances[100].data, 0u);
}

// dll_set_hardware of the older lines: the interface option b gives the hardware flags, a
// adds two analog inputs, and the memory signature is written for the store's test.
TEST(OlderHardware, FlagsInputsAndSignature) {
    struct Case {
        int16_t a, b;
        uint8_t flags, inputs;
    };
    // Bit 0 is set in every row and b adds its own bits, for example 0x08 for 3 and 0x10 for 4.
    // Setting a turns 0x31 into 0x3d, which is two more bits, one for each added input.
    const Case cases[] = {{0, 0, 0x01, 0x31}, {0, 1, 0x03, 0x31}, {0, 2, 0x25, 0x31},
                          {0, 3, 0x09, 0x31}, {1, 4, 0x11, 0x3d}};
    for (auto build : {catalogue_ZB84F02, catalogue_ZB84X09, catalogue_ZB84X05}) {
        DeviceRuntime rt(build());
        EXPECT_EQ(test_data_signature(0), 0);
        for (const Case& c : cases) {
            ASSERT_EQ(set_hardware(c.a, c.b, 2), 0);
            EXPECT_EQ(state().hardware.flags, c.flags) << build().name << " b " << c.b;
            EXPECT_EQ(state().hardware.input_flags, c.inputs);
            EXPECT_EQ(state().hardware.third, 2);
        }
        EXPECT_EQ(test_data_signature(0), 1);
        // The signature is found only at the address it was written for; asking at another one
        // gives 0.
        EXPECT_EQ(test_data_signature(0xa000), 0);
        // The signature is one byte per address line: a memory that drops one loses a byte.
        state().signature_area[1024] = 0;
        EXPECT_EQ(test_data_signature(0), 0);
    }
    // The default runtime is of the newer line, where the same call is accepted but sets no flags
    // and writes no signature.
    DeviceRuntime rt;
    ASSERT_EQ(set_hardware(1, 4, 0), 0);
    EXPECT_EQ(state().hardware.flags, 0) << "the newer line has no such flags";
    EXPECT_EQ(test_data_signature(0), 0);
}

// The F line sets its interface up again after a change of protocol, baud or address: a
// fieldbus interface fixes protocol and baud and bounds the address, the serial interface
// runs ISO 1745 or Modbus.
TEST(OlderInterface, SetUpAfterAChange) {
    struct Case {
        int16_t interface; // dll_set_hardware's b: 0 serial, 3 Profibus, 4 Interbus
        int16_t protocol, baud, address;
        int16_t want_protocol, want_baud, want_address, want_character_time;
    };
    // Protocol and baud are replaced by what the interface dictates, while an address out of range
    // falls to 0, or to 1 under Modbus. With Profibus, 126 is kept and 127 becomes 0.
    const Case cases[] = {
        {3, 3, 2, 10, 1, 0, 10, 0},   // Profibus: protocol 3 becomes Profibus, baud 0
        {3, 1, 0, 127, 1, 0, 0, 0},   // above 126
        {3, 1, 0, 126, 1, 0, 126, 0},
        {4, 0, 3, 6, 2, 0, 0, 0},     // Interbus: above 5
        {4, 3, 0, 5, 2, 0, 5, 0},
        {0, 0, 2, 100, 0, 2, 0, 12},  // ISO 1745: above 99
        {0, 0, 4, 99, 0, 4, 99, 14},
        {0, 3, 0, 0, 3, 0, 1, 13},    // Modbus: address 0 becomes 1
        {0, 1, 1, 120, 0, 1, 0, 11},  // no Profibus on the serial interface
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interface << " " << c.protocol << " " << c.address);
        DeviceRuntime rt(catalogue_ZB84F02());
        ASSERT_EQ(set_hardware(0, c.interface, 0), 0);
        // Start values that a restart must clear, so that the zeros checked below prove something
        // was done. The fieldbus input is a second marker, which must survive on the serial
        // interface.
        state().device_block.older.flags = kInterfaceReceiving | kInterfaceTransmitting;
        state().device_block.older.fieldbus_inputs[7] = 9;
        // Set directly rather than by parameter writes, whose limits would refuse some of these
        // pairs before the calculation could correct them.
        set_device_setting(kSettingProtocol, c.protocol);
        set_device_setting(kSettingBaud, c.baud);
        set_device_setting(kSettingAddress, c.address);
        device_calc();
        const OlderInterface& f = state().device_block.older;
        EXPECT_EQ(device_setting(kSettingProtocol), c.want_protocol);
        EXPECT_EQ(device_setting(kSettingBaud), c.want_baud);
        EXPECT_EQ(device_setting(kSettingAddress), c.want_address);
        EXPECT_EQ(f.flags, 0) << "both sides restart";
        EXPECT_EQ(f.transmit_restart, 1);
        EXPECT_EQ(f.receive_restart, 1);
        // Only a serial interface gets a character time, and it leaves the fieldbus data alone. A
        // fieldbus interface asks for its own restart and clears its inputs.
        if (c.interface == 0) {
            EXPECT_EQ(f.character_time, c.want_character_time);
            EXPECT_EQ(f.fieldbus_inputs[7], 9);
        } else {
            EXPECT_EQ(f.fieldbus_restart[0], 1);
            EXPECT_EQ(f.fieldbus_inputs[7], 0);
        }
        // The settings are stored as set up.
        rt.drain_nv_writes();
        EXPECT_EQ(rt.nv_memory()[header::kProtocol], c.want_protocol);
    }
}

TEST(OlderInterface, ProtocolChoicesFollowTheInterface) {
    struct Case {
        int16_t interface;
        std::vector<int16_t> offered;
    };
    const Case cases[] = {{0, {0, 3}}, {3, {1}}, {4, {2}}};
    for (const Case& c : cases) {
        DeviceRuntime rt(catalogue_ZB84F02());
        ASSERT_EQ(set_hardware(0, c.interface, 0), 0);
        std::vector<int16_t> offered;
        int16_t v = zm::blocks::device_protocol_first_choice(0, 0);
        offered.push_back(v);
        // The end of the list is shown by getting the same value back, not by returning to the
        // first. For the serial interface 0 leads to 3 and 3 to itself; a list that went round to
        // 0 would keep this loop running for ever.
        for (int16_t next = zm::blocks::device_protocol_next_choice(0, v); next != v;
             next = zm::blocks::device_protocol_next_choice(0, v)) {
            v = next;
            offered.push_back(v);
        }
        EXPECT_EQ(offered, c.offered) << c.interface;
    }
}

// The F line's interface commands: 527/528 belong to a Profibus interface, 529/530 to an
// Interbus interface; the other builds do not know 529/530.
TEST(OlderInterface, FieldbusCommandsNeedTheirInterface) {
    struct Case {
        const BuildData& (*build)();
        int16_t interface; // 0 serial, 3 Profibus, 4 Interbus
        int16_t code, value;
        uint8_t write, read;
    };
    // A command can be unknown to the build, known but lacking its interface, or out of range, and
    // each case has its own reply. Without the interface a write gives kWriteNotAllowed and a read
    // of 529 or 530 kWriteNotNow. Codes 508, 527 and 528 can only be written, so reading them
    // gives kWriteUnknownCode. A single short to 4121 fails by count where the group exists.
    const Case cases[] = {
        {catalogue_ZB84F02, 4, 529, 7, kWriteOk, kWriteOk},
        {catalogue_ZB84F02, 4, 529, 256, kWriteOutOfLimits, kWriteOk},
        {catalogue_ZB84F02, 4, 530, 1, kWriteOk, kWriteOk},
        {catalogue_ZB84F02, 4, 530, 0, kWriteOutOfLimits, kWriteOk},
        {catalogue_ZB84F02, 3, 529, 7, kWriteNotAllowed, kWriteNotNow},
        {catalogue_ZB84F01, 0, 530, 1, kWriteNotAllowed, kWriteNotNow},
        {catalogue_ZB84F02, 4, 528, 1, kWriteNotAllowed, kWriteUnknownCode},
        {catalogue_ZB84F02, 3, 528, 1, kWriteOk, kWriteUnknownCode},
        {catalogue_ZB84F02, 3, 527, 9, kWriteOk, kWriteUnknownCode},
        {catalogue_ZB84N03, 4, 530, 1, kWriteUnknownCode, kWriteUnknownCode},
        // Commands of the newer device block the F line does not have.
        {catalogue_ZB84F02, 0, 508, 1, kWriteUnknownCode, kWriteUnknownCode},
        {catalogue_ZB84F01, 0, 522, 1, kWriteUnknownCode, kWriteUnknownCode},
        {catalogue_ZB84F02, 0, 4121, 0, kWriteUnknownCode, kWriteUnknownCode},
        {catalogue_ZB84F02, 0, 4143, 0, kWriteUnknownCode, kWriteUnknownCode},
        {catalogue_ZB84X09, 0, 508, 1, kWriteOk, kWriteUnknownCode},
        {catalogue_ZB84N03, 0, 4121, 0, kWriteWordCount, kWriteOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build().name << " b=" << c.interface << " " << c.code << "="
                                        << c.value);
        DeviceRuntime rt(c.build());
        ASSERT_EQ(set_hardware(0, c.interface, 0), 0);
        int16_t bad = 0;
        EXPECT_EQ(rt.write(ParameterWriteMessage::single_short(0, c.code, c.value), &bad), c.write);
        EXPECT_EQ(bad, c.write == kWriteOutOfLimits ? 1 : 0);
        // The request carries -1, so an answer of 0 cannot be mistaken for the value that was
        // sent.
        ParameterWriteMessage m = ParameterWriteMessage::single_short(0, static_cast<int16_t>(-c.code), -1);
        EXPECT_EQ(rt.write(m), c.read);
        if (c.read == kWriteOk && (c.code == 529 || c.code == 530)) {
            // An accepted value reads back, 7 for code 529 and 1 for 530; after a refused write
            // the value is still 0.
            const int16_t kept = c.code == 529 ? 7 : 1;
            EXPECT_EQ(m.short_value(), c.write == kWriteOk ? kept : 0);
        }
    }
}

// An F device with a real-time clock takes a written date and time at its next calculation,
// posts it to the clock as two-digit fields, and reads the clock back every 10th calculation.
class FLineClock : public ::testing::Test {
protected:
    void SetUp() override {
        // The hardware comes first: with another interface option a written time would not be
        // posted.
        ASSERT_EQ(set_hardware(0, 2, 0), 0) << "interface option 2 carries the clock";
        rt.set_clock({2024, 2, 10, 12, 0, 0});
    }
    uint8_t put(int16_t code, int16_t value) {
        return rt.write(ParameterWriteMessage::single_short(0, code, value));
    }
    // Takes every waiting event off the ring and returns the bytes of each. Calling it also
    // empties the ring, so a second call shows only what was posted since.
    std::vector<std::vector<uint8_t>> posted() {
        std::vector<std::vector<uint8_t>> out;
        while (Event* e = next_event()) {
            const auto* p = static_cast<const uint8_t*>(e->reference);
            EXPECT_EQ(e->value1, kRtcObject);
            // The bytes are copied before busy is cleared, because the event only points to them
            // and clearing it gives the entry back for reuse.
            out.emplace_back(p, p + e->value2);
            e->busy = 0;
        }
        return out;
    }
    DeviceRuntime rt{catalogue_ZB84F02()};
};

TEST_F(FLineClock, AWriteIsHandedOverAtTheNextCalc) {
    // Two-digit years: 0..69 are 2000.., 70..99 are 19..; the fields not written keep the time.
    ASSERT_EQ(put(1250, 71), kWriteOk);
    ASSERT_EQ(put(1253, 9), kWriteOk);
    ASSERT_EQ(put(1254, 5), kWriteOk);
    EXPECT_TRUE(state().device_block.pending_clock.pending);
    EXPECT_TRUE(posted().empty()) << "nothing before the calculation";
    // The fields go out with four bits for each decimal digit, so year 71 is 0x71 and day 10 is
    // 0x10. The weekday, 3, is worked out from the new date, since no parameter sets it.
    device_calc();
    // 1971-02-10 was a Wednesday.
    const std::vector<std::vector<uint8_t>> want{{7, 0x71, 0x02, 0x10, 3, 0x09, 0x05, 0}};
    EXPECT_EQ(posted(), want);
    EXPECT_EQ(device_clock().running.year, 1971);
    EXPECT_EQ(device_clock().running.hour, 9);
    EXPECT_FALSE(state().device_block.pending_clock.pending);
    device_calc();
    EXPECT_TRUE(posted().empty()) << "handed over once";

    ASSERT_EQ(put(1250, 5), kWriteOk);
    device_calc();
    ASSERT_EQ(posted().size(), 1u);
    EXPECT_EQ(device_clock().running.year, 2005);
}

TEST_F(FLineClock, AFullEventRingKeepsTheSetPending) {
    // 16 entries fill the event ring, so the calculation below finds no room to post and has to
    // keep the set time for later.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(post_event(nullptr, 0, 0), 0);
    }
    ASSERT_EQ(put(1253, 8), kWriteOk);
    device_calc();
    EXPECT_TRUE(state().device_block.pending_clock.pending);
    // Emptied by hand, since posted() expects clock events and these fillers are none. The next
    // calculation then tries again and posts exactly one event.
    while (Event* e = next_event()) {
        e->busy = 0;
    }
    device_calc();
    EXPECT_FALSE(state().device_block.pending_clock.pending);
    EXPECT_EQ(posted().size(), 1u);
}

TEST_F(FLineClock, ADateThatDoesNotExistIsDropped) {
    // 29 is allowed because the year is still 2024, and year 23 is then allowed as a year. Only
    // together do they make 2023-02-29, which the calculation finds; it drops the whole set
    // instead of keeping it pending.
    ASSERT_EQ(put(1252, 29), kWriteOk);
    ASSERT_EQ(put(1250, 23), kWriteOk) << "each field alone is in range";
    device_calc();
    EXPECT_TRUE(posted().empty());
    EXPECT_FALSE(state().device_block.pending_clock.pending);
    EXPECT_EQ(device_clock().running.year, 2024);
    EXPECT_EQ(device_clock().running.day, 10);
}

TEST_F(FLineClock, TheClockIsReadEveryTenthCalc) {
    RealTimeClock& rtc = state().device_block.rtc;
    rtc.readable = true;
    rtc.now = {2030, 6, 1, 8, 30, 0};
    // Starts at 1 and so runs one calculation fewer than the read interval; the single call after
    // the check is the one that reads.
    for (int i = 1; i < kRtcReadCalls; ++i) {
        device_calc();
    }
    EXPECT_NE(state().device_block.pending_clock.fields.year, 2030);
    device_calc();
    EXPECT_EQ(state().device_block.pending_clock.fields.year, 2030);
    EXPECT_EQ(state().device_block.pending_clock.fields.minute, 30);
    EXPECT_FALSE(state().device_block.pending_clock.pending) << "a read is no write";
    // A clock that cannot be read leaves the fields.
    rtc.readable = false;
    rtc.now.year = 2040;
    // A whole interval is run, so a read falls due within it; the year stays 2030 and not 2040.
    for (int i = 0; i < kRtcReadCalls; ++i) {
        device_calc();
    }
    EXPECT_EQ(state().device_block.pending_clock.fields.year, 2030);
    EXPECT_TRUE(posted().empty());
}

TEST(OlderClock, NoHandoverWithoutTheClockOrOutsideTheFLine) {
    for (auto build : {catalogue_ZB84F02, catalogue_ZB84X09, catalogue_ZB84N03}) {
        DeviceRuntime rt(build());
        SCOPED_TRACE(build().name);
        // On the F line the write is noted as pending even without a clock, but the calculation
        // posts nothing. The other lines do not use this handover at all, even with interface
        // option 2.
        const bool f = build().line == 'F';
        ASSERT_EQ(set_hardware(0, f ? 3 : 2, 0), 0) << "Profibus without a clock on F";
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(0, 1253, 9)), kWriteOk);
        EXPECT_EQ(state().device_block.pending_clock.pending, f);
        device_calc();
        EXPECT_EQ(next_event(), nullptr);
    }
}

// The option slots of the older lines as the module-bus driver fills them and the device
// block, the module page and the module blocks read them.
class OptionSlots : public ::testing::Test {
protected:
    // Type numbers as module_slot_type() returns them and calc_module_power() takes them.
    enum : int16_t { TC_INP = 46, U_OUT = 48, DIDO = 49 };
    // Slot 0 a running voltage output, slot 1 a module whose second identification word is
    // not the kind's, slot 2 a running digital module, slot 3 empty.
    void SetUp() override {
        ModuleBus& m = state().modules;
        // The values go by position: two identification words, two outputs and two input bytes
        // come first, the seventh is the command byte, and the status is last. The outputs 700 and
        // 800 are not zero, so a later reset can be seen.
        m.slots[0] = {0x5008, 0x5008, 700, 800, 0, 0, 0, 0, 0, kKindOutput};
        m.slots[1] = {0x6005, 0x6002, 0, 0, 0x21, 0x12, 0, 0, 0, 0x6000};
        m.slots[2] = {static_cast<int16_t>(0xb000), static_cast<int16_t>(0xb000), 0, 0, 0x05, 0, 0x0f, 0, 0,
                      kKindDigital};
        // Without this flag the clearing of the engineering leaves the module outputs as they are.
        m.modules_present = 1;
    }
    int16_t read(int16_t code, uint8_t expect = kWriteOk) {
        ParameterWriteMessage m = ParameterWriteMessage::single_short(0, static_cast<int16_t>(-code), -1);
        EXPECT_EQ(rt.write(m), expect) << code;
        return m.short_value();
    }
    uint8_t put(int16_t code, int16_t value) { return rt.write(ParameterWriteMessage::single_short(0, code, value)); }

    DeviceRuntime rt{catalogue_ZB84F02()};
};

TEST_F(OptionSlots, KindsNamesAndStates) {
    // Slot 0 has the same identification in both words, so it gets a type as well as a name.
    EXPECT_EQ(module_slot_type(0), U_OUT);
    EXPECT_STREQ(module_slot_name(0), "U_OUT");
    // The name needs only the first identification word, the type both.
    EXPECT_STREQ(module_slot_name(1), "TC_INP");
    EXPECT_EQ(module_slot_type(1), 0);
    EXPECT_EQ(module_slot_type(2), DIDO);
    EXPECT_EQ(module_slot_name(3), nullptr);
    EXPECT_EQ(module_slot_type(3), 0);
    for (int outside : {-1, 4}) {
        EXPECT_EQ(module_slot_name(outside), nullptr);
        EXPECT_EQ(module_slot_type(outside), 0);
    }

    struct Case {
        uint16_t status;
        int32_t state;
    };
    // With both bits of 0x6000 set the result is 0 whatever else is set: status 1 alone gives 1,
    // but 0x6001 gives 0. Other statuses that are not zero, such as 0x0010, give 2.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{0x6000, 0}, Case{0x0010, 2}, Case{kKindFrequency, 2},
                         Case{0x6001, 0}}) {
        state().modules.slots[3].status = c.status;
        EXPECT_EQ(module_slot_state(3), c.state) << c.status;
    }
    EXPECT_EQ(module_slot_state(4), 0);
    EXPECT_EQ(module_slot_state(-2), 0);

    // Slot -1 is the budget: fitting before any calculation, then as the last one came out.
    EXPECT_EQ(module_slot_state(-1), 1);
    // Slot -1 reports the last result of calc_module_power(): types 47 and 48 together exceed the
    // budget with 505, so it shows 0, and one TC_INP fits and brings it back to 1.
    const int32_t over[4] = {47, 48, 0, 0};
    ASSERT_EQ(calc_module_power(over), 505);
    EXPECT_EQ(module_slot_state(-1), 0);
    const int32_t fits[4] = {TC_INP, 0, 0, 0};
    ASSERT_EQ(calc_module_power(fits), 0);
    EXPECT_EQ(module_slot_state(-1), 1);
}

TEST_F(OptionSlots, ExchangeWithAModuleBlock) {
    ModuleBus& m = state().modules;
    // Outputs only while enabled, and only to a present module.
    slot_write_outputs(0, 1, 2);
    EXPECT_EQ(m.slots[0].output1, 700);
    slot_write_outputs_always(0, 1, 2);
    EXPECT_EQ(m.slots[0].output1, 1);
    EXPECT_EQ(m.slots[0].output2, 2);
    m.outputs_enabled = 1;
    slot_write_outputs(0, 3, 4);
    EXPECT_EQ(m.slots[0].output2, 4);
    slot_write_outputs(3, 3, 4);
    EXPECT_EQ(m.slots[3].output1, 0) << "no module";
    EXPECT_EQ(module_outputs_enabled_flag(), 1);

    // Each accepted command write toggles the request bit; an absent module takes none.
    slot_write_commands(2, 0x03, 0x40);
    EXPECT_EQ(m.request, kCommandRequestBit);
    EXPECT_EQ(slot_command_byte(2), 0x03);
    EXPECT_EQ(m.slots[2].command2, 0x40);
    slot_write_commands(2, 0x01, 0);
    EXPECT_EQ(m.request, 0);
    slot_write_commands(3, 0x03, 0);
    // Slot 7 does not exist; the write must neither change the request bit nor touch memory
    // outside the slots.
    slot_write_commands(7, 0x03, 0);
    EXPECT_EQ(m.request, 0);
    EXPECT_EQ(slot_command_byte(3), 0);

    EXPECT_EQ(slot_input_byte_1(1), 0x21) << "present without running";
    EXPECT_EQ(slot_input_byte_2(1), 0x12);
    // Presence needs both bits of 0x6000. With 0x2000 alone the input byte reads 0, although 0x21
    // is still stored in the slot.
    m.slots[1].status = 0x2000;
    EXPECT_EQ(slot_input_byte_1(1), 0) << "one presence bit is not enough";
    EXPECT_EQ(slot_input_byte_1(-1), 0);

    EXPECT_EQ(slot_status(0), kKindOutput);
    m.slots[0].error = 4;
    EXPECT_EQ(slot_status(0), kKindOutput);
    // Error codes up to 4 leave the status visible; 5 is the first invalid one.
    m.slots[0].error = 5;
    EXPECT_EQ(slot_status(0), 0) << "an invalid error code hides the status";
}

TEST_F(OptionSlots, DeviceBlockReadsTheSlotsInTheBuildsThatHaveThem) {
    struct Case {
        const BuildData& (*build)();
        bool slots;
    };
    const Case cases[] = {{catalogue_ZB84F02, true},  {catalogue_ZB84F01, true},  {catalogue_ZB84X09, true},
                          {catalogue_ZB84X06, true},  {catalogue_ZB84X05, false}, {catalogue_ZB84X01, false},
                          {catalogue_ZB84N03, false}};
    for (const Case& c : cases) {
        // A new runtime starts with fresh global state, so SetUp() has to fill the slots again for
        // each build.
        DeviceRuntime other(c.build());
        SetUp();
        SCOPED_TRACE(c.build().name);
        ParameterWriteMessage m = ParameterWriteMessage::single_short(0, -554, -1);
        if (!c.slots) {
            EXPECT_EQ(other.write(m), kWriteUnknownCode);
            continue;
        }
        // Codes 554 to 557 give the types of slots 0 to 3. Slot 1 reads 0 because its second
        // identification word does not match, and slot 3 because it is empty.
        const int16_t expected[4] = {U_OUT, 0, DIDO, 0};
        for (int slot = 0; slot < 4; ++slot) {
            m = ParameterWriteMessage::single_short(0, static_cast<int16_t>(-554 - slot), -1);
            ASSERT_EQ(other.write(m), kWriteOk);
            EXPECT_EQ(m.short_value(), expected[slot]) << slot;
        }
        m = ParameterWriteMessage::single_short(0, -562, -1);
        ASSERT_EQ(other.write(m), kWriteOk);
        EXPECT_EQ(m.short_value(), 1);
        // 558 lies just behind the four slot codes and must not read a fifth slot.
        m = ParameterWriteMessage::single_short(0, -558, -1);
        EXPECT_EQ(other.write(m), kWriteUnknownCode);
    }
}

// Clearing the engineering drops the analog outputs and the two output bits of a digital
// module, unless the device is set to freeze its outputs.
TEST_F(OptionSlots, ClearingTheEngineeringResetsModuleOutputs) {
    ModuleBus& m = state().modules;
    OlderInterface& f = state().device_block.older;
    // Values that differ from those a clear leaves behind, so the frozen case can be told from the
    // reset one.
    f.fieldbus_status = 0x0100;
    f.fieldbus_error = 3;
    ASSERT_EQ(put(3007, 1), kWriteOk) << "Freeze on";
    ASSERT_EQ(put(503, 1), kWriteOk);
    EXPECT_EQ(m.slots[0].output1, 700);
    EXPECT_EQ(m.slots[2].command1, 0x0f);
    EXPECT_EQ(f.fieldbus_error, 3);

    ASSERT_EQ(put(3007, 0), kWriteOk);
    // With freezing off, the outputs still stay while no module answers; both conditions have to
    // hold before a clear touches them.
    m.modules_present = 0;
    ASSERT_EQ(put(503, 1), kWriteOk);
    EXPECT_EQ(m.slots[0].output1, 700) << "nothing answered on the module bus";

    m.modules_present = 1;
    m.slots[1].output1 = 9; // not an output module: untouched
    ASSERT_EQ(put(503, 1), kWriteOk);
    EXPECT_EQ(m.slots[0].output1, 0);
    EXPECT_EQ(m.slots[0].output2, 0);
    // Only bits 0 and 1, the two outputs, are cleared: 0x0f becomes 0x0c and the other command
    // bits stay.
    EXPECT_EQ(m.slots[2].command1, 0x0c);
    EXPECT_EQ(m.slots[1].output1, 9);
    // The fieldbus status starts over as well.
    EXPECT_EQ(f.fieldbus_status, 0x0200);
    EXPECT_EQ(f.fieldbus_command, 0x0100);
}

} // namespace
} // namespace zm::device
