// ABSV through the device runtime: |X1 * a + a0| against values computed here.
#include <gtest/gtest.h>

#include <limits>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kAbsv = 1;

TEST(Absv, Cases) {
    struct Case {
        float x, a, a0, y;
    };
    const Case cases[] = {
        {-3.0f, 2.0f, 1.0f, 5.0f},
        {4.0f, 1.0f, -10.0f, 6.0f},
        {-2e37f, 1.0f, 0.0f, 1.5e37f},  // large negative shows as positive over-range
        {2e37f, 1.0f, 0.0f, 1.5e37f},
        {1.4e37f, 1.0f, 0.0f, 1.4e37f},
        {kNaN, 1.0f, 0.0f, 1.5e37f},
    };
    for (const Case& c : cases) {
        BlockBench b(kAbsv, 1);
        b.set_params({c.a, c.a0}); // offline: parameters act at once
        b.rt.start();
        b.run({c.x});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << c.x << " " << c.a << " " << c.a0;
    }
}

TEST(Absv, UnwiredInputReadsZero) {
    BlockBench b(kAbsv, 1, {false});
    b.set_params({5.0f, -2.0f});
    b.rt.start();
    b.rt.calc(kUnderTest);
    EXPECT_FLOAT_EQ(b.out(1), 2.0f);
}

} // namespace
} // namespace zm::device
