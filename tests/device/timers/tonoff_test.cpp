// TONOFF through the device runtime: on and off delays in cycles, edges that cancel each
// other, delays from the inputs, and times too long for the cycle counters.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kTonoff = 69;

BlockBench tonoff_bench(float ton, float toff, int16_t mode = 0, int slot = 1) {
    BlockBench b(kTonoff, {.analog = 2, .digital = 1, .slot = slot});
    b.set_params({ton, toff});
    b.set_config({mode});
    b.rt.start();
    return b;
}

std::vector<int16_t> q(BlockBench& b, const std::vector<int16_t>& d, float ton_in = 0, float toff_in = 0) {
    std::vector<int16_t> out;
    for (int16_t v : d) {
        b.cycle({ton_in, toff_in}, {v});
        out.push_back(b.dout(1));
        EXPECT_EQ(b.dout(2), out.back() == 0 ? 1 : 0);
    }
    return out;
}

TEST(Tonoff, Delays) {
    struct Case {
        float ton, toff;
        int16_t mode;
        float ton_in, toff_in;
        std::vector<int16_t> d, q;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, {1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}},                      // no delay: same cycle
        {0.3f, 0, 0, 0, 0, {1, 1, 1, 1, 1, 0, 0}, {0, 0, 0, 1, 1, 0, 0}},       // on after 3 cycles
        {0, 0.2f, 0, 0, 0, {1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0}},             // off after 2 cycles
        {0.3f, 0, 0, 0, 0, {1, 1, 0, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0}}, // a short pulse never passes
        // A low gap as long as the on delay: the off delay ends first, then the on delay.
        {0.2f, 0.2f, 0, 0, 0, {1, 1, 1, 0, 1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 0, 1, 1, 1, 0}},
        {9, 9, 1, 0.1f, 0.3f, {1, 1, 1, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 1, 0}}, // from the inputs
        {9, 9, 1, -1, -1, {1, 0, 1}, {1, 0, 1}},                             // negative: no delay
    };
    for (const Case& c : cases) {
        BlockBench b = tonoff_bench(c.ton, c.toff, c.mode);
        EXPECT_EQ(q(b, c.d, c.ton_in, c.toff_in), c.q)
            << "Ton " << c.ton << " Toff " << c.toff << " mode " << c.mode;
    }
}

// The device bounds the times only below: a delay beyond what the 32-bit counters can count
// keeps the output off for as long as they count, never switching after a wrapped few cycles.
TEST(Tonoff, TimesTooLongForTheCountersSaturate) {
    struct Case {
        float ton;
        int16_t mode;
        float ton_in;
    };
    for (const Case& c : {Case{1e30f, 0, 0}, Case{4.3e8f, 0, 0}, Case{0, 1, 1.5e37f}}) {
        BlockBench b = tonoff_bench(c.ton, 0, c.mode);
        const std::vector<int16_t> out = q(b, std::vector<int16_t>(300, 1), c.ton_in);
        EXPECT_EQ(out, std::vector<int16_t>(300, 0)) << "Ton " << c.ton << " input " << c.ton_in;
    }
}

TEST(Tonoff, Writes) {
    BlockBench b(kTonoff, {.analog = 2, .digital = 1});
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1000, -0.1f), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1001, 5e6f), &bad), 0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {}, {1, -2}), &bad), 108);
    EXPECT_EQ(bad, 2);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4010, {1}, {}), &bad), 0);
    EXPECT_EQ(b.rt.unit(kUnderTest).sc(1), 0) << "the mode waits for the next init";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 3000, 2), &bad), 108);
}

} // namespace
} // namespace zm::device
