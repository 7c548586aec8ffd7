// LAG and FILTER through the device runtime: a step response against the closed form over
// 1,000 cycles, reset, and FILTER's tolerance band.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kLag = 52;
constexpr int kFilter = 55;

// y(n) = x (1 - c1^n) for a step x from 0, with c1 = T / (T + ts).
TEST(Lag, StepResponseAgainstClosedForm) {
    struct Case {
        int type;
        float t;
        int slot;
    };
    for (const Case& c : {Case{kLag, 1.0f, 1}, Case{kLag, 20.0f, 4}, Case{kFilter, 5.0f, 2}}) {
        BlockBench b(c.type, {.analog = 1, .digital = 1, .slot = c.slot});
        if (c.type == kFilter) {
            b.set_params({c.t, 999999.0f}); // a band wider than the step
        } else {
            b.set_params({c.t});
        }
        b.rt.start();
        const long double ts = b.rt.unit(BlockBench::kUnderTest).sample_time();
        const long double c1 = c.t / (c.t + ts);
        const float x = 100.0f;
        for (int n = 1; n <= 1000; ++n) {
            b.cycle({x}, {0});
            const long double want = x * (1 - std::pow(c1, static_cast<long double>(n)));
            ASSERT_NEAR(b.out(1), want, 1e-4L * x) << "type " << c.type << " cycle " << n;
        }
    }
}

TEST(Lag, EdgeCases) {
    // T = 0 follows the input; reset follows it whatever T is.
    BlockBench b(kLag, {.analog = 1, .digital = 1});
    b.set_params({0.0f});
    b.rt.start();
    for (float x : {3.0f, -7.0f, 1e6f}) {
        b.cycle({x}, {0});
        EXPECT_EQ(b.out(1), x);
    }
    BlockBench r(kLag, {.analog = 1, .digital = 1});
    r.set_params({100.0f});
    r.rt.start();
    r.cycle({50}, {0});
    EXPECT_LT(r.out(1), 1.0f);
    r.cycle({50}, {1});
    EXPECT_EQ(r.out(1), 50.0f);
}

TEST(Filter, ToleranceBand) {
    BlockBench b(kFilter, {.analog = 1, .digital = 1});
    b.set_params({10.0f, 2.0f}); // T, band
    b.rt.start();
    b.cycle({1.5f}, {0}); // inside the band: filtered
    EXPECT_GT(b.out(1), 0.0f);
    EXPECT_LT(b.out(1), 1.5f);
    b.cycle({10}, {0}); // outside: jumps
    EXPECT_EQ(b.out(1), 10.0f);
    BlockBench z(kFilter, {.analog = 1, .digital = 1});
    z.set_params({10.0f, 0.0f});
    z.rt.start();
    for (float x : {0.25f, 0.5f, 0.5f, -3.0f}) {
        z.cycle({x}, {0});
        EXPECT_FLOAT_EQ(z.out(1), x) << "a band of 0 follows every change";
    }
}

} // namespace
} // namespace zm::device
