// FLIP through the device runtime: data taken on a clock edge from 0 to exactly 1, reset
// winning over the clock.
#include <gtest/gtest.h>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kFlip = 65;

TEST(Flip, Sequence) {
    struct Step {
        int16_t data, clock, reset;
        int16_t q;
    };
    const Step steps[] = {
        {1, 0, 0, 0}, {1, 2, 0, 0}, // 0 to 2 is no rising edge
        {1, 0, 0, 0}, {1, 1, 0, 1}, // rising edge takes data
        {0, 1, 0, 1},               // clock held high: taken only once
        {0, 0, 0, 1}, {0, 1, 1, 0}, // reset with a rising clock keeps Q at 0
        {1, 1, 0, 0},               // reset drops while the clock stays 1: nothing taken
        {1, 0, 0, 0}, {1, 1, 0, 1}, {1, 1, 1, 0},
    };
    BlockBench b(kFlip, {.digital = 3});
    b.rt.start();
    EXPECT_EQ(b.dout(2), 1);
    int i = 0;
    for (const Step& s : steps) {
        b.cycle({}, {s.data, s.clock, s.reset});
        EXPECT_EQ(b.dout(1), s.q) << "step " << i;
        EXPECT_EQ(b.dout(2), s.q == 0 ? 1 : 0) << "step " << i;
        ++i;
    }
}

} // namespace
} // namespace zm::device
