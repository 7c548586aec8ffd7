// LIMIT and ALARM through the device runtime: max and min channels with the hysteresis,
// the all-or-nothing mode write, and ALARM's band, fail signal and suppression after "stop".
#include <gtest/gtest.h>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kLimit = 44;
constexpr int kAlarm = 45;

TEST(Limit, MaxAndMinChannels) {
    BlockBench b(kLimit, {.analog = 1});
    b.set_params({50, 10, 1000, 1000, 1000, 1000, 1000, 1000, 2});
    b.set_config({0, 1, 0, 0, 0, 0, 0, 0});
    b.rt.start();
    const struct {
        float x;
        int16_t l1, l2;
    } steps[] = {{49, 0, 0}, {50.5f, 1, 0}, {48.1f, 1, 0}, {48, 0, 0},
                 {9, 0, 1},  {11.9f, 0, 1}, {12, 0, 0},    {10, 0, 0}};
    for (const auto& s : steps) {
        b.cycle({s.x}, {});
        EXPECT_EQ(b.dout(1), s.l1) << s.x;
        EXPECT_EQ(b.dout(2), s.l2) << s.x;
        for (int n = 3; n <= 8; ++n) {
            EXPECT_EQ(b.dout(n), 0) << s.x;
        }
    }
}

TEST(Limit, ModesAreStoredOnlyWhenAllPass) {
    BlockBench b(kLimit, {.analog = 1});
    int16_t bad = 0;
    const blocks::Unit u = b.rt.unit(kUnderTest);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4010, {1, 1, 1, 1, 2, 1, 1, 1}, {}), &bad), 108);
    EXPECT_EQ(bad, 5);
    EXPECT_EQ(u.sc_pending(1), 0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4010, {1, 1, 1, 1, 1, 1, 1, 1}, {}), &bad), 0);
    EXPECT_EQ(u.sc(1), 0) << "configuration waits for the restart";
    b.rt.start();
    EXPECT_EQ(u.sc(8), 1);
}

struct AlarmStep {
    float x;
    int16_t fail, stop, alarm;
};

void run_alarm(int16_t function, std::initializer_list<AlarmStep> steps) {
    BlockBench b(kAlarm, {.analog = 1, .digital = 2});
    b.set_params({-10, 10, 1}); // LimL LimH Lxsd
    b.set_config({function});
    b.rt.start();
    int i = 0;
    for (const AlarmStep& s : steps) {
        b.cycle({s.x}, {s.fail, s.stop});
        EXPECT_EQ(b.dout(1), s.alarm) << "Fnc " << function << " step " << i;
        ++i;
    }
}

TEST(Alarm, BandWithSwitchingDifference) {
    run_alarm(0, {{0, 0, 0, 0}, {11, 0, 0, 1}, {9.5f, 0, 0, 1}, {9, 0, 0, 0}, {-10.5f, 0, 0, 1},
                  {-9.5f, 0, 0, 1}, {-9, 0, 0, 0}, {0, 1, 0, 0}}); // Fnc 0 ignores fail
}

TEST(Alarm, StopSuppressesUntilTheValueWasBackInside) {
    run_alarm(0, {{20, 0, 1, 0}, {20, 0, 0, 0}, {9.5f, 0, 0, 0}, {9, 0, 0, 0}, {11, 0, 0, 1}});
    // Crossing to the other limit ends the suppression too.
    run_alarm(0, {{20, 0, 1, 0}, {20, 0, 0, 0}, {-20, 0, 0, 1}});
}

TEST(Alarm, FailSignal) {
    // Fnc 2: only the fail input raises the alarm.
    run_alarm(2, {{20, 0, 0, 0}, {20, 1, 0, 1}, {0, 0, 0, 0}});
    run_alarm(1, {{20, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}});
    // After "stop" a fail that is still present stays suppressed until it has gone to 0.
    run_alarm(2, {{0, 1, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}});
}

} // namespace
} // namespace zm::device
