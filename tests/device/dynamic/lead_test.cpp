// LEAD through the device runtime: step responses against the closed form y0 + a A k^n,
// the modes that take only rising or falling changes, and reset.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kLead = 50;

// Parameters a, y0, T; configuration "Mode" (live at init).
BlockBench lead_bench(float a, float y0, float t, int16_t mode) {
    BlockBench b(kLead, {.analog = 1, .digital = 1});
    b.set_params({a, y0, t});
    b.set_config({mode});
    b.rt.start();
    return b;
}

TEST(Lead, StepResponses) {
    struct Case {
        int16_t mode;
        float step; // X goes from 0 to step in cycle 1 and back to 0 in cycle 40
    };
    for (const Case& c : {Case{0, 10}, Case{1, 10}, Case{2, 10}, Case{1, -10}, Case{2, -10}}) {
        const float a = 2.0f;
        const float y0 = 5.0f;
        BlockBench b = lead_bench(a, y0, 1.0f, c.mode);
        const long double k = 1.0f / (1.0f + 0.1f); // T / (T + ts) as the block keeps it
        long double d = 0;
        float previous = 0;
        for (int n = 1; n <= 200; ++n) {
            const float x = n < 40 ? c.step : 0.0f;
            const float change = x - previous;
            const bool counts = (change > 0 && c.mode != 2) || (change < 0 && c.mode != 1);
            d = (counts ? a * change * k : 0) + d * k;
            previous = x;
            b.cycle({x}, {0});
            ASSERT_NEAR(b.out(1), y0 + d, 1e-5) << "mode " << c.mode << " step " << c.step << " cycle " << n;
        }
        EXPECT_NEAR(b.out(1), y0, 1e-5) << "the differential part decays towards y0";
    }
}

TEST(Lead, ResetAndStartValue) {
    BlockBench b = lead_bench(1, -4, 1, 0);
    EXPECT_EQ(b.out(1), -4.0f) << "a cold start shows y0";
    b.cycle({10}, {0});
    EXPECT_NE(b.out(1), -4.0f);
    b.cycle({20}, {1});
    EXPECT_EQ(b.out(1), -4.0f);
    b.cycle({20}, {0}); // X was recorded while reset: no change, no part
    EXPECT_EQ(b.out(1), -4.0f);
}

TEST(Lead, ModeIsConfiguration) {
    BlockBench b = lead_bench(1, 0, 1, 0);
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 3000, 2), &bad), 0);
    b.cycle({10}, {0});
    EXPECT_GT(b.out(1), 0.0f) << "the new mode waits for the next init";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 3000, 3), &bad), 108);
}

} // namespace
} // namespace zm::device
