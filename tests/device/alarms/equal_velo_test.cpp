// EQUAL and VELO through the device runtime: the comparison with a tolerance from the
// parameter or the input, and the rate limit up and down with its sources of gradient.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kEqual = 42;
constexpr int kVelo = 43;

TEST(Equal, Table) {
    struct Case {
        int16_t mode;
        float param, x1, x2, input;
        int16_t greater, equal, less;
    };
    const Case cases[] = {
        {0, 1, 10, 10.5f, 0, 0, 1, 0},   {0, 1, 12, 10.5f, 0, 1, 0, 0},  {0, 1, 9, 10.5f, 0, 0, 0, 1},
        {0, 0, 10, 10, 5, 0, 1, 0},      {1, 0, 12, 10.5f, 2, 0, 1, 0},  {1, 5, 12, 10.5f, 1, 1, 0, 0},
        {1, 5, 10.1f, 10, -1, 1, 0, 0},  // a tolerance input out of range counts as 0
        {1, 5, 10.1f, 10, 2e6f, 1, 0, 0},
    };
    for (const Case& c : cases) {
        BlockBench b(kEqual, {.analog = 3});
        b.set_params({c.param});
        b.set_short_params({c.mode});
        b.rt.start();
        b.cycle({c.x1, c.x2, c.input}, {});
        const int16_t want[] = {c.greater, c.equal, c.less, static_cast<int16_t>(c.greater == 0),
                                static_cast<int16_t>(c.equal == 0), static_cast<int16_t>(c.less == 0)};
        for (int n = 1; n <= 6; ++n) {
            EXPECT_EQ(b.dout(n), want[n - 1]) << c.x1 << " vs " << c.x2 << " output " << n;
        }
    }
    BlockBench b(kEqual, {.analog = 3});
    b.rt.start();
    const int16_t start[] = {0, 0, 0, 1, 1, 1};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(b.dout(n), start[n - 1]) << "start value " << n;
    }
}

struct Velo {
    std::vector<bool> wired = {true, true, true};
    float up = 0, down = 0;       // parameters
    int16_t mode_up = 0, mode_down = 0;
};

BlockBench velo(const Velo& v) {
    BlockBench b(kVelo, {.analog = 3, .digital = 2, .analog_wired = v.wired});
    b.set_params({v.up, v.down});
    b.set_short_params({v.mode_up, v.mode_down});
    b.rt.start();
    return b;
}

// Cycles at 0.1 s with the input and gradient inputs fixed; Y after each cycle.
void expect_ramp(BlockBench& b, float x, float up_in, float down_in, std::vector<float> ys,
                 std::vector<int16_t> off = {0, 0}) {
    for (std::size_t i = 0; i < ys.size(); ++i) {
        b.cycle({x, up_in, down_in}, {off[0], off[1]});
        EXPECT_NEAR(b.out(1), ys[i], 1e-4) << "cycle " << i;
    }
}

TEST(Velo, ParameterGradients) {
    BlockBench b = velo({.up = 5, .down = -2});
    expect_ramp(b, 100, 0, 0, {0.5f, 1.0f, 1.5f, 2.0f});
    expect_ramp(b, 0, 0, 0, {1.8f, 1.6f});
    expect_ramp(b, 1.55f, 0, 0, {1.55f}); // within one step: reached
    BlockBench off = velo({});
    expect_ramp(off, 100, 0, 0, {100}); // a parameter of 0 switches the limit off
    expect_ramp(off, -100, 0, 0, {-100});
}

TEST(Velo, InputGradients) {
    BlockBench held = velo({.mode_up = 1, .mode_down = 1});
    expect_ramp(held, 100, 0, -5, {0, 0}); // a wired gradient of 0 holds
    expect_ramp(held, -100, 0, -5, {-0.5f, -1.0f});
    expect_ramp(held, 100, 10, 0, {0, 1, 2});
    expect_ramp(held, 100, 2e6f, 0, {100}); // beyond the range: no limit
    expect_ramp(held, 0, 0, -29999.5f, {0});
    expect_ramp(held, 50, 1, -1, {50}, {1, 0}); // "off +"
    BlockBench open = velo({.wired = {true, false, false}, .mode_up = 1, .mode_down = 1});
    expect_ramp(open, 100, 0, 0, {100});
    expect_ramp(open, -100, 0, 0, {-100});
}

} // namespace
} // namespace zm::device
