// The device's outputs: switching with hysteresis, continuous values, module checks.
#include <gtest/gtest.h>

#include <cmath>

#include "blockserver/core/text_table.h"
#include "tests/device/io/io_bench.h"

namespace zm::device {
namespace {

// Checks how output blocks turn an analog or digital input into the words of a module position.
// Most tests follow one path: set the configuration, start the block so that its init takes it
// over, fit a module, feed the inputs, run calc, then read the position and the error output. That
// order matters, because a configuration written later waits for the next init. Switching outputs
// also depend on their own last state, so the sequence of input values is part of what is tested.
// The last test goes through the device runtime and its ticks instead of the bench.
constexpr int kOut1 = 116, kOut3 = 118, kOut4 = 119, kRelOut = 120, kSsrOut = 128, kAssrOut = 240, kSOut = 108;

// OUT1..OUT4 and REL_OUT: short "Src", "Mode" (, "Type"); floats "x0", "x100".
struct Single : IoBench {
    Single(int type, int number, int kind) : IoBench(type, number, 1, 1, 1, true), kind(kind) {}
    void ready() {
        start();
        io().fit(place, kind);
    }
    // Both inputs are set before a single calc, so a test sees the effect of exactly one pass; the
    // input that the source setting does not select is simply ignored.
    void run(float x, int16_t d = 0) {
        ain(1, x);
        din(1, d);
        calc();
    }
    int kind;
};

TEST(DeviceOutputs, AnalogSourceSwitchesWithHysteresisAroundTheMiddle) {
    for (int16_t mode : {0, 1}) {
        Single b(kOut4, 84, '+');
        b.sc(1, {1, mode});
        b.fc(1, {0.0f, 200.0f});
        b.ready();
        const struct {
            float x;
            int on;
        } steps[] = {{102, 1}, {100, 1}, {99.5f, 1}, {98, 0}, {100, 0}, {100.5f, 0}, {101, 1}, {99, 0}};
        for (const auto& s : steps) {
            b.run(s.x);
            EXPECT_EQ(value_of(b.pos().digital[0]), mode == 1 ? 1 - s.on : s.on) << "X " << s.x << " mode " << mode;
            EXPECT_EQ(value_of(b.pos().digital_updated), 1);
        }
    }
}

TEST(DeviceOutputs, DigitalSourceFollowsTheInputOrItsInverse) {
    for (int16_t mode : {0, 1}) {
        for (int16_t d : {0, 1, 0x0100}) { // only the low byte counts
            Single b(kOut1, 81, '+');
            b.sc(1, {0, mode});
            b.ready();
            b.run(0.0f, d);
            // 0x0100 has a low byte of zero, so it counts as off although the word is not zero:
            // mode 0 gives 0 and mode 1 gives 1.
            const int on = (d & 0xFF) != 0 ? 1 : 0;
            EXPECT_EQ(value_of(b.pos().digital[0]), mode == 1 ? 1 - on : on) << "d " << d << " mode " << mode;
        }
    }
}

// OUT1 with a continuous output fitted: analog output b in percent, limited 0..110.
TEST(DeviceOutputs, ContinuousOutputLimitsOrSwitchesByType) {
    struct Case {
        int16_t type;
        float x;
        float previous;
        float expected;
    };
    // Types 1 and 2 scale x: 250 on 0..200 is 125 percent, cut to 110, and -10 is -5 percent,
    // raised to 0. Type 0 switches between 0 and 100 percent, and at the middle, x = 100, it keeps
    // the previous value.
    const Case cases[] = {
        {1, 250, 0, 110}, {1, -10, 50, 0}, {1, 100, 0, 50}, {2, 150, 0, 75},
        {0, 100, 100, 100}, {0, 100, 0, 0}, {0, 102, 0, 100}, {0, 98, 100, 0},
    };
    for (const Case& c : cases) {
        Single b(kOut1, 81, ' ');
        b.sc(1, {1, 0, c.type});
        b.fc(1, {0.0f, 200.0f});
        b.ready();
        // The switching type takes its last state from the output word itself, so the previous
        // value is planted there before the one calc.
        b.pos().analog_b = c.previous;
        b.run(c.x);
        EXPECT_FLOAT_EQ(value_of(b.pos().analog_b), c.expected) << "type " << c.type << " X " << c.x;
        EXPECT_EQ(value_of(b.pos().analog_updated), 1);
    }
}

// With x0 = x100 the range is a step at x0 and every output stays finite.
TEST(DeviceOutputs, EqualRangeEndsGiveAFiniteOutput) {
    // A plain (x - x0) / (x100 - x0) would divide by zero here, giving infinity at 60 and NaN at
    // 50. The expected values are the two limits and, exactly at x0, the middle.
    const struct {
        float x;
        float percent;
    } cases[] = {{60, 110}, {50, 50}, {40, 0}};
    {
        Single cont(kOut1, 81, ' ');
        cont.sc(1, {1, 0, 1});
        cont.fc(1, {50.0f, 50.0f});
        cont.ready();
        for (const auto& c : cases) {
            cont.run(c.x);
            EXPECT_TRUE(value_of(std::isfinite(cont.pos().analog_b))) << c.x;
            EXPECT_FLOAT_EQ(value_of(cont.pos().analog_b), c.percent) << c.x;
        }
    }
    // One bench at a time: the block server's state is the process's.
    Single sw(kOut4, 84, '+');
    sw.sc(1, {1, 0});
    sw.fc(1, {50.0f, 50.0f});
    sw.ready();
    sw.run(60);
    EXPECT_EQ(value_of(sw.pos().digital[0]), 1);
    sw.run(50);
    EXPECT_EQ(value_of(sw.pos().digital[0]), 1) << "at x0 the state holds";
    sw.run(40);
    EXPECT_EQ(value_of(sw.pos().digital[0]), 0);
    // The same input of 50 now keeps 0, where it kept 1 before: at x0 the state holds from either
    // side.
    sw.run(50);
    EXPECT_EQ(value_of(sw.pos().digital[0]), 0);
}

TEST(DeviceOutputs, ProcessOutputSetsUpBothChannelsAtInit) {
    Single b(kOut1, 81, '+');
    // Only the third short, the type, is set. It and the mains word must be in place before start,
    // since the channels are filled at init; no module is fitted and no calc runs in this test.
    b.sc(3, {2});
    b.io().words().mains_frequency = 1;
    b.start();
    // Two accepted module kinds share one word: the relay '+' (0x2B) in the low byte and the
    // continuous output ' ' (0x20) in the high byte, together 0x202B.
    EXPECT_EQ(value_of(b.pos().expected_kind), '+' | (' ' << 8));
    EXPECT_EQ(value_of(b.pos().outputs_claimed), 1);
    for (const blocks::IoChannel* c : {&b.pos().a, &b.pos().b}) {
        EXPECT_EQ(value_of(c->code), 2);
        EXPECT_EQ(value_of(c->mains), 0);
        EXPECT_EQ(value_of(c->configure), 1);
        EXPECT_EQ(value_of(c->range_id), blockserver::config_choice_text_index(kOut1, 2, 2));
    }
    EXPECT_EQ(value_of(b.pos().analog_updated), 1);
    EXPECT_EQ(value_of(b.pos().digital_updated), 1);
}

TEST(DeviceOutputs, WrongModuleLeavesTheOutputAlone) {
    // OUT3 needs a continuous output, OUT4 a relay.
    Single out3(kOut3, 70, '+');
    out3.sc(1, {1, 0, 1});
    out3.ready();
    // 33 is a marker value that survives only if calc leaves the output word untouched.
    out3.pos().analog_b = 33.0f;
    out3.run(80.0f);
    EXPECT_FLOAT_EQ(value_of(out3.pos().analog_b), 33.0f);

    Single rel(kRelOut, 81, ' ');
    rel.sc(1, {0, 0});
    rel.ready();
    // With digital source and direct mode an input of 0 would switch this off, so a 1 that remains
    // shows that the wrong module blocks the write.
    rel.pos().digital[0] = 1;
    rel.run(0.0f, 0);
    EXPECT_EQ(rel.dout(1), 1) << "id_err";
    EXPECT_EQ(value_of(rel.pos().digital[0]), 1);

    Single faulty(kRelOut, 82, '+');
    faulty.ready();
    // A module of the right kind is blocked as well while it reports a fault: the input of 1 does
    // not reach the position. Once the fault is cleared, the next calc clears the error output and
    // switches on.
    faulty.io().set_fault(faulty.place, 2);
    faulty.run(0.0f, 1);
    EXPECT_EQ(faulty.dout(1), 1);
    EXPECT_EQ(value_of(faulty.pos().digital[0]), 0);
    faulty.io().set_fault(faulty.place, 0);
    faulty.run(0.0f, 1);
    EXPECT_EQ(faulty.dout(1), 0);
    EXPECT_EQ(value_of(faulty.pos().digital[0]), 1);
}

TEST(DeviceOutputs, SolidStatePairSwitchesEachChannel) {
    IoBench b(kSsrOut, 67, 2, 2, 1, true);
    b.sc(1, {0, 1, 1, 0}); // a: digital inverted; b: analog direct
    // Floats from the third on are the range of channel b: 8.0 on 0..10 is 80 percent, above the
    // middle, so b switches on.
    b.fc(3, {0.0f, 10.0f});
    b.start();
    b.io().fit(b.place, '-');
    b.din(1, 1);
    b.ain(2, 8.0f);
    b.calc();
    EXPECT_EQ(b.dout(1), 0);
    EXPECT_EQ(value_of(b.pos().digital[0]), 0);
    EXPECT_EQ(value_of(b.pos().digital[1]), 1);
}

TEST(DeviceOutputs, AnalogSolidStatePairOnlyClaimsItsPosition) {
    IoBench b(kAssrOut, 68, 2, 2, 1, true);
    b.start();
    b.io().fit(b.place, '-');
    EXPECT_EQ(value_of(b.pos().expected_kind), '-');
    // With the expected module fitted and both inputs at 1, a block that switched its channels
    // would show it; the zeros below prove that calc leaves them alone.
    b.din(1, 1);
    b.din(2, 1);
    b.calc();
    EXPECT_EQ(value_of(b.pos().digital[0]), 0);
    EXPECT_EQ(value_of(b.pos().digital[1]), 0);
}

TEST(DeviceOutputs, SpecialOutputsInvertAndSwitchOffOnAWrongModule) {
    struct Case {
        int kind;
        int16_t inv_a, d_a, d_b;
        int id_err, state_a, state_b;
    };
    // The single short inverts channel a only, so in the first case 0 on a becomes 1 while 1 on b
    // stays 1. In the last case the wrong module forces both channels to 0 despite inputs of 1,
    // unlike the outputs above, which keep their state.
    const Case cases[] = {
        {',', 1, 0, 1, 0, 1, 1},
        {'-', 0, 1, 0, 0, 1, 0},
        {'+', 0, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        IoBench b(kSOut, 69, 0, 2, 1, true);
        b.sc(1, {c.inv_a});
        b.start();
        b.io().fit(b.place, c.kind);
        b.io().set_fault(b.place, 3); // not looked at
        b.din(1, c.d_a);
        b.din(2, c.d_b);
        b.calc();
        EXPECT_EQ(b.dout(1), c.id_err) << char(c.kind);
        EXPECT_EQ(value_of(b.pos().digital[0]), c.state_a) << char(c.kind);
        EXPECT_EQ(value_of(b.pos().digital[1]), c.state_b) << char(c.kind);
    }
}

TEST(DeviceOutputs, ConfigurationWritesOnlyAndChecked) {
    Single b(kOut1, 81, '+');
    // Short n is written at 2999 + n, so 3002 is the type: 3 is refused with 108 and 2 is
    // accepted. 3003 would be a fourth short, and it gets 105 whatever its value.
    EXPECT_EQ(b.write_short(3002, 3), 108);
    EXPECT_EQ(b.write_short(3002, 2), 0);
    EXPECT_EQ(b.write_float(1000, 1.0f), 105);
    EXPECT_EQ(b.write_short(3003, 0), 105);
    EXPECT_EQ(b.rt.unit(81).sc(3), 1) << "live until the next init";
}

} // namespace
} // namespace zm::device

namespace zm::device {
namespace {

// The runtime runs the fixed-number I/O blocks outside the slot chains: a measured value
// reaches a relay through the engineering.
TEST(DeviceOutputs, RuntimeCarriesAnInputToARelay) {
    DeviceRuntime rt;
    ASSERT_EQ(rt.load({{129, 61, 1, 0, {{0, 0}}, {{0, 0}, {0, 0}}}, {kOut4, 84, 1, 0, {{61, 1}}, {{0, 0}}}}), "");
    // Analog source, direct mode. The range is left at its default, so the 80 and 20 used below
    // must lie on opposite sides of its middle.
    const int16_t out4_config[] = {1, 0};
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(rt.write(blockserver::ParameterWriteMessage::single_short(84, static_cast<int16_t>(3000 + n), out4_config[n])), 0);
    }
    ASSERT_EQ(rt.write(blockserver::ParameterWriteMessage::single_float(61, 3053, 0.0f)), 0); // Tfm 0
    rt.start();
    const blocks::IoPlace in = FakeIoDriver::at(61);
    const blocks::IoPlace relay = FakeIoDriver::at(84);
    rt.io().fit(in, 1);
    rt.io().fit(relay, '+');
    for (const auto& [value, on] : {std::pair{80.0f, 1}, std::pair{20.0f, 0}}) {
        rt.io().deliver(in, 'a', value);
        rt.tick();
        // The second tick lets the value pass through both blocks even if the relay's block runs
        // before the input's within a tick.
        rt.tick();
        EXPECT_EQ(value_of(rt.io().position(relay).digital[0]), on) << value;
    }
}

} // namespace
} // namespace zm::device
