// SCAL and SQRT through the device runtime: powers and roots of X1 * a + a0 with their
// over-range and negative-base rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kSqrt = 8;
constexpr int kScal = 9;

struct Case {
    int type;
    std::vector<float> params;
    float x;
    float y;
};

TEST(ScalSqrt, Cases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {kScal, {1, 0, 0.5f}, -4, 0.0f}, // negative base, fractional exponent
        {kScal, {1, 0, 2}, -3, 9},
        {kScal, {1, 0, 3}, -2, -8},
        {kScal, {2, 1, 0.5f}, 4, 3},
        {kScal, {1, 0, -1}, 0, 1.5e37f}, // zero base, negative exponent
        {kScal, {1, 0, -1}, 4, 0.25f},
        {kScal, {1, 0, 2}, 1e20f, 1.5e37f}, // 1e40 is over range
        {kScal, {1, 0, 3}, -1e20f, -1.5e37f},
        {kScal, {999999, 0, 1}, 1e37f, 1.5e37f},  // the base itself is limited first
        {kScal, {999999, 0, 2}, -1e37f, 1.5e37f}, // -1.5e37 squared
        {kSqrt, {1, 0, 0}, 16, 4},
        {kSqrt, {1, 0, 5}, -1, 5}, // negative: y0 alone
        {kSqrt, {2, 1, -1}, 4, 2},
        {kSqrt, {1, 0, 7}, nan, 7},
        {kSqrt, {999999, 0, 0}, 1e37f, 1.5e37f},
    };
    for (const Case& c : cases) {
        BlockBench b(c.type, 1);
        int16_t bad = 0;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(BlockBench::kUnderTest,
                                                                     static_cast<int16_t>(1000 + i),
                                                                     c.params[static_cast<std::size_t>(i)]),
                                 &bad),
                      0);
        }
        b.rt.start();
        b.run({c.x});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << "type " << c.type << " x " << c.x;
    }
}

} // namespace
} // namespace zm::device
