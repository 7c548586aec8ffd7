// PULSE through the device runtime: pulse sequences for spans, rates and slots, counted
// over whole periods.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kPulse = 73;

// The cycles (from 1) in which "z 1" is 1 over `cycles` cycles.
std::vector<int> pulses(BlockBench& b, float x, int cycles) {
    std::vector<int> at;
    for (int k = 1; k <= cycles; ++k) {
        b.run({x});
        if (b.dout(1) == 1) {
            at.push_back(k);
        }
    }
    return at;
}

TEST(Pulse, Sequences) {
    struct Case {
        std::vector<float> params; // X0, X100, Puls/h
        int slot;
        float x;
        int cycles;
        std::vector<int> at;
    };
    const Case cases[] = {
        {{0, 1, 3600}, 1, 1, 30, {10, 20, 30}}, // full span at 0.1 s: every 10th cycle
        {{0, 1, 3600}, 1, 5, 30, {10, 20, 30}}, // above the span counts as its end
        {{0, 1, 3600}, 1, 0, 30, {}},           // at X0: none
        {{0, 1, 3600}, 1, -3, 30, {}},
        {{0, 2, 3600}, 1, 0.5f, 45, {40}},          // a quarter of the span: every 40th
        {{0, 1, 18000}, 2, 1, 8, {2, 4, 6, 8}},     // above the slot's highest rate: every 2nd
        {{10, 20, 1800}, 1, 12.5f, 160, {80, 160}}, // a quarter at half rate
        {{0, 1, 2400}, 1, 1, 30, {15, 30}},
        {{0, 1, 1440}, 1, 1, 50, {25, 50}},
    };
    for (const Case& c : cases) {
        BlockBench b(kPulse, {.analog = 1, .slot = c.slot});
        int16_t bad = 0;
        ASSERT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {},
                                                          {c.params[0], c.params[1], c.params[2]}),
                             &bad),
                  0);
        b.rt.start();
        EXPECT_EQ(pulses(b, c.x, c.cycles), c.at) << "x " << c.x << " rate " << c.params[2];
    }
}

TEST(Pulse, FractionsCarrySoTheMeanRateIsExact) {
    // 3 pulses in 7 cycles at full span: 3600 / (0.1 * r) = 7/3 gives r = 15428.57...
    BlockBench b(kPulse, {.analog = 1});
    b.set_params({0, 1, 3600.0f * 3 / 7 / 0.1f / 1});
    b.rt.start();
    const int n = static_cast<int>(pulses(b, 1, 7000).size());
    EXPECT_NEAR(n, 3000, 1);
}

TEST(Pulse, SpanKeepsItsGap) {
    BlockBench b(kPulse, {.analog = 1});
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1000, 0.9995f), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1000, 0.998f), &bad), 0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {}, {5, 4, 10}), &bad), 108);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {}, {5, 6, 18001}), &bad), 108);
    EXPECT_EQ(bad, 3);
}

} // namespace
} // namespace zm::device
