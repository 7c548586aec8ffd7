// ABIN and TRUNC through the device runtime: the three conversions both ways, and the
// integer part.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

// The conversion cases each get a fresh bench, so nothing carries over, while the integer-part
// values share one. One run covers both directions: the analog x goes to the digital outputs z,
// and the digital inputs d go to the analog y, independently of each other.
constexpr int kAbin = 71;
constexpr int kTrunc = 72;

TEST(Abin, Conversions) {
    struct Case {
        int16_t select;
        float x;
        std::array<int16_t, 8> d;
        std::array<int16_t, 8> z;
        float y;
    };
    // Select 0 weighs the digits by powers of two: 5.4 rounds to 5 = 1 + 4, so z1 and z3 are 1.
    const Case cases[] = {
        {0, 5.4f, {1, 0, 1, 1, 0, 0, 0, 1}, {1, 0, 1, 0, 0, 0, 0, 0}, 1 + 4 + 8 + 128},
        {0, 5.5f, {2, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0}, 2}, // rounds; input values add
        {0, 300, {}, {1, 1, 1, 1, 1, 1, 1, 1}, 0},
        {0, -3, {}, {}, 0},
        {1, 123, {1, 0, 0, 1, 5, 0, 0, 0}, {1, 0, 0, 1, 1, 0, 0, 1}, 19}, // 99; digits of the inputs
        {1, 42, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 0, 0, 0, 1, 0}, 99},  // each digit at most 9
        {2, 3, {0, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, 6},
        {2, 9, {1, 1, 0, 0, 0, 0, 0, 0}, {}, 0}, // above 8: no output; two inputs: 0
        {2, 0, {}, {}, 0},
    };
    for (const Case& c : cases) {
        BlockBench b(kAbin, {.analog = 1, .digital = 8});
        b.set_config({c.select});
        b.rt.start();
        for (int i = 0; i < 8; ++i) {
            b.rt.unit(BlockBench::kFirstDigitalSource + i).set_dout(1, c.d[static_cast<std::size_t>(i)]);
        }
        b.run({c.x});
        for (int n = 1; n <= 8; ++n) {
            EXPECT_EQ(b.dout(n), c.z[static_cast<std::size_t>(n - 1)])
                << "select " << c.select << " x " << c.x << " z" << n;
        }
        EXPECT_EQ(b.out(1), c.y) << "select " << c.select << " x " << c.x;
    }
}

TEST(Trunc, IntegerPart) {
    BlockBench b(kTrunc, 1);
    b.rt.start();
    const float inf = std::numeric_limits<float>::infinity();
    // 1e20 lies above the 64-bit integer range, and 8388607.5 is the largest float that still has
    // a fraction. -0.5 truncates to -0, which compares equal to 0, so its sign is not checked.
    for (float x : {2.7f, -2.7f, 0.0f, -0.5f, 1e20f, -inf, 8388607.5f}) {
        b.run({x});
        EXPECT_EQ(b.out(1), std::trunc(x)) << x;
    }
}

} // namespace
} // namespace zm::device
