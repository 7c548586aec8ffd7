// MONO through the device runtime: pulse lengths in cycles, retriggering, channel 2's
// falling edge, durations from the inputs, and times too long for the cycle counters.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kMono = 66;

BlockBench mono_bench(float tp1, float tp2, int16_t mode1 = 0, int16_t mode2 = 0, int slot = 1) {
    BlockBench b(kMono, {.analog = 2, .digital = 2, .slot = slot});
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {mode1, mode2}, {tp1, tp2}), &bad),
              0);
    b.rt.start();
    return b;
}

// Q1 over a trigger sequence of "trig 1" (channel 2 idle).
std::vector<int16_t> q1(BlockBench& b, const std::vector<int16_t>& trig, float tp_input = 0) {
    std::vector<int16_t> q;
    for (int16_t t : trig) {
        b.cycle({tp_input, 0}, {t, 0});
        q.push_back(b.dout(1));
        EXPECT_EQ(b.dout(2), q.back() == 0 ? 1 : 0);
    }
    return q;
}

TEST(Mono, PulseLengths) {
    struct Case {
        float tp;
        int slot;
        int cycles;
    };
    // Tp 0.25 s at 0.1 s: ceil(2.5 - 0.0001) = 3 cycles; a whole number stays whole.
    for (const Case& c :
         {Case{0.25f, 1, 3}, Case{0.3f, 1, 3}, Case{1.0f, 2, 5}, Case{0.1f, 8, 1}, Case{0.9f, 8, 2}}) {
        BlockBench b = mono_bench(c.tp, 1, 0, 0, c.slot);
        std::vector<int16_t> trig(12, 0);
        trig[1] = 1;
        std::vector<int16_t> want(12, 0);
        for (int k = 1; k <= c.cycles; ++k) {
            want[static_cast<std::size_t>(k)] = 1;
        }
        EXPECT_EQ(q1(b, trig), want) << c.tp << " s in slot " << c.slot;
    }
}

TEST(Mono, RetriggerAndChannelTwoOnTheFallingEdge) {
    BlockBench b = mono_bench(0.25f, 0.2f);
    EXPECT_EQ(q1(b, {1, 0, 1, 0, 0, 0, 0}), (std::vector<int16_t>{1, 1, 1, 1, 1, 0, 0}))
        << "a trigger extends";
    const std::vector<int16_t> trig2 = {0, 1, 1, 0, 0, 0, 1, 0};
    const std::vector<int16_t> want = {0, 0, 0, 1, 1, 0, 0, 1};
    for (std::size_t i = 0; i < trig2.size(); ++i) {
        b.cycle({0, 0}, {0, trig2[i]});
        EXPECT_EQ(b.dout(3), want[i]) << "cycle " << i;
        EXPECT_EQ(b.dout(4), want[i] == 0 ? 1 : 0);
    }
}

TEST(Mono, DurationFromTheInput) {
    BlockBench b = mono_bench(1, 1, 1, 0);
    EXPECT_EQ(q1(b, {1, 0, 0, 0, 0}, 0.2f), (std::vector<int16_t>{1, 1, 0, 0, 0}));
    EXPECT_EQ(q1(b, {1, 0, 0}, -5), (std::vector<int16_t>{1, 0, 0})) << "not positive: one cycle";
}

// The device bounds the times only below: a time beyond what the 32-bit cycle counters can
// count holds the output for as long as they count, never for a wrapped few cycles.
TEST(Mono, TimesTooLongForTheCountersSaturate) {
    struct Case {
        float tp;
        int16_t mode;
        float input;
    };
    for (const Case& c : {Case{1e30f, 0, 0}, Case{4.3e8f, 0, 0}, Case{1, 1, 1.5e37f}, Case{1, 1, 5e8f}}) {
        BlockBench b = mono_bench(c.tp, 1, c.mode, 0);
        std::vector<int16_t> trig(200, 0);
        trig[0] = 1;
        const std::vector<int16_t> q = q1(b, trig, c.input);
        EXPECT_EQ(q, std::vector<int16_t>(200, 1)) << "Tp " << c.tp << " input " << c.input;
    }
}

TEST(Mono, Writes) {
    BlockBench b(kMono, {.analog = 2, .digital = 2});
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1000, 0), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1001, 0.01f), &bad), 0)
        << "the device takes any positive time";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 1251, 2), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0, 1}, {1, -1}), &bad), 108);
    EXPECT_EQ(bad, 4);
    EXPECT_EQ(b.rt.unit(kUnderTest).sp(2), 0) << "nothing of a refused write is stored";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0, 1}, {1}), &bad), 122);
}

} // namespace
} // namespace zm::device
