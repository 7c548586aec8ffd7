// ADSU through the device runtime: X1*a + X2*b + X3*c + X4*d + y0 against values computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kAdsu = 3;

TEST(Adsu, Cases) {
    struct Case {
        float x1, x2, x3, x4, y;
    };
    const Case cases[] = {
        {1, 2, 3, 4, 1 * 1.5f + 2 * 2.0f + 3 * -1.0f + 4 * 0.5f + 10},
        {-2e37f, 0, 0, 0, -1.5e37f},
        {2e37f, 0, 0, 0, 1.5e37f},
        {kNaN, 0, 0, 0, -1.5e37f}, // an invalid sum shows as the negative mark
    };
    for (const Case& c : cases) {
        BlockBench b(kAdsu, 4);
        if (std::isnan(c.x1) || std::fabs(c.x1) > 1e36f) {
            b.set_params({1, 1, 1, 1, 0});
        } else {
            b.set_params({1.5f, 2.0f, -1.0f, 0.5f, 10.0f});
        }
        b.rt.start();
        b.run({c.x1, c.x2, c.x3, c.x4});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << c.x1;
    }
}

} // namespace
} // namespace zm::device
