// INTE through the device runtime: ramps against the closed form over 1,000 cycles, the
// limit outputs with their band, reset, preset and stop, and the Max/Min pair's write.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kInte = 51;
enum Digital : int16_t { kRun = 0 };

// Parameters: T, x0, y0, Max, Min.
BlockBench inte_bench(float t, float x0, float y0, float max, float min, int slot = 1) {
    BlockBench b(kInte, {.analog = 2, .digital = 3, .slot = slot});
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0}, {t, x0, y0, max, min}), &bad),
              0);
    b.rt.start();
    return b;
}

TEST(Inte, RampAgainstClosedForm) {
    struct Case {
        float t, x0, x;
        int slot;
    };
    // Small steps on a growing sum: the carried remainder keeps the sum exact.
    for (const Case& c : {Case{60, 0, 1, 1}, Case{7, 0.3f, -0.1f, 4}, Case{0.1f, 0, 3.7f, 8}}) {
        BlockBench b = inte_bench(c.t, c.x0, 0, 999999, -29999, c.slot);
        b.rt.unit(kUnderTest).set_aout(1, 0.0f);
        const float rate = b.rt.unit(kUnderTest).sample_time() / c.t; // as the block keeps it
        const float step = (c.x + c.x0) * rate;
        for (int n = 1; n <= 1000; ++n) {
            b.cycle({c.x, 0}, {0, 0, 0});
            const long double want = static_cast<long double>(step) * n;
            const float w = static_cast<float>(want);
            ASSERT_LE(std::fabs(b.out(1) - want), std::nextafter(std::fabs(w), INFINITY) - std::fabs(w))
                << "T " << c.t << " cycle " << n;
        }
    }
}

// X03..X01 carry no remainder: steps below half a unit in the last place of Y are lost,
// where the newer builds add them up. An overflowing step still gives the over-range mark.
TEST(Inte, OlderBuildsCarryNoRemainder) {
    struct Case {
        const blockserver::BuildData& (*build)();
        float after_two;
    };
    // Y = 2^19, whose unit in the last place is 1/16; each step adds 0.025.
    const Case cases[] = {{blockserver::catalogue_ZB84X03, 524288.0f},
                          {blockserver::catalogue_ZB84X01, 524288.0f},
                          {blockserver::catalogue_ZB84X04, 524288.0625f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build().name);
        BlockBench b(kInte, {.analog = 2, .digital = 3, .build = c.build});
        int16_t bad = 0;
        ASSERT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0}, {0.1f, 0, 524288.0f, 999999.0f, -29999.0f}),
                             &bad),
                  0);
        b.rt.start();
        b.cycle({0, 0}, {0, 0, 1}); // preset to y0
        ASSERT_EQ(b.out(1), 524288.0f);
        const float x = 0.025f * 0.1f / b.rt.unit(kUnderTest).sample_time();
        for (int n = 0; n < 2; ++n) {
            b.cycle({x, 0}, {0, 0, 0});
        }
        EXPECT_EQ(b.out(1), c.after_two);
    }
}

TEST(Inte, LimitsAndControls) {
    struct Step {
        float x, preset;
        int16_t stop, reset, preset_on;
        float y;
        int16_t at_max, at_min;
    };
    // T = 0.1 s at 0.1 s: each cycle adds X. Max 10, Min 0, band 0.1; y0 = 5.
    const Step steps[] = {
        {4, 0, 0, 0, 0, 4, 0, 0},         {4, 0, 0, 0, 0, 8, 0, 0},
        {4, 0, 0, 0, 0, 10, 1, 0},        {-0.05f, 0, 0, 0, 0, 9.95f, 1, 0}, // inside the band: "max" holds
        {-0.1f, 0, 0, 0, 0, 9.85f, 0, 0},                                    // below it: released
        {3, 0, 1, 0, 0, 9.85f, 0, 0},                                        // stop holds
        {3, 42, 0, 0, 1, 5, 0, 0},                                           // preset from y0 (Mode 0)
        {3, 0, 1, 1, 1, 0, 0, 0},                                            // reset wins: Y = Min
        {-1, 0, 0, 0, 0, 0, 0, 1},
    };
    BlockBench b = inte_bench(0.1f, 0, 5, 10, 0);
    EXPECT_EQ(b.out(1), 0.0f) << "a cold start begins at Min";
    int i = 0;
    for (const Step& s : steps) {
        b.cycle({s.x, s.preset}, {s.stop, s.reset, s.preset_on});
        EXPECT_FLOAT_EQ(b.out(1), s.y) << "step " << i;
        EXPECT_EQ(b.dout(1), s.at_max) << "step " << i;
        EXPECT_EQ(b.dout(2), s.at_min) << "step " << i;
        ++i;
    }
}

TEST(Inte, PresetInputAndResetToMin) {
    BlockBench b = inte_bench(60, 0, 5, 100, -3);
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 1250, 1), &bad), 0);
    b.cycle({0, 42}, {0, 0, 1}); // applies Mode 1 after this cycle
    b.cycle({0, 42}, {0, 0, 1});
    EXPECT_EQ(b.out(1), 42.0f);
    b.cycle({0, 420}, {0, 0, 1});
    EXPECT_EQ(b.out(1), 100.0f);
    EXPECT_EQ(b.dout(1), 1);
    b.cycle({0, 0}, {0, 1, 0});
    EXPECT_EQ(b.out(1), -3.0f) << "reset goes to Min, not to 0";
}

TEST(Inte, MaxAndMinBoundEachOther) {
    BlockBench b(kInte, {.analog = 2, .digital = 3});
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0}, {60, 0, 0, 1, 2}), &bad), 108);
    EXPECT_EQ(bad, 5) << "Max 1 is below the pending Min 2";
    EXPECT_EQ(b.rt.unit(kUnderTest).fp_pending(5), 0.0f) << "the pending copy is restored";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0}, {60, 0, 0, 50, 40}), &bad), 0);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1004, 50.5f), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1003, 39.5f), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1000, 0.05f), &bad), 108);
}

} // namespace
} // namespace zm::device
