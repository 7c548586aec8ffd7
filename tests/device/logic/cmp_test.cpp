// CMP through the device runtime: the six comparisons, "Diff" standing in for an unwired X2,
// and a block write of both values.
#include <gtest/gtest.h>

#include "blockserver/core/server_state.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

// Builds a fresh one-block bench per case, sets mode and Diff before start(), runs it and checks
// the 0 or 1 output. The write test then sends grouped values to the same block type, two refused
// while offline and one accepted after start().
constexpr int kCmp = 161;

TEST(Cmp, Comparisons) {
    struct Case {
        int16_t mode;
        bool x2_wired;
        float diff, x1, x2;
        int16_t z;
    };
    // In the last row X2 is given as 99 but left unwired, so X1 = 3 is compared with Diff = 3 and
    // "not equal" yields 0; reading the 99 would yield 1.
    const Case cases[] = {
        {0, false, 10, 10.5f, 0, 1}, {0, false, 10, 10, 0, 0},
        {1, false, 10, 10, 0, 1},    {2, true, 0, 1, 2, 1},
        {3, true, 0, 2, 2, 1},       {3, true, 0, 2.5f, 2, 0},
        {4, true, 0, 0.1f, 0.1f, 1}, {4, true, 0, 0.1f, 0.100001f, 0}, // exact, no tolerance
        {5, true, 0, 1, 2, 1},       {5, false, 3, 3, 99, 0},
    };
    for (const Case& c : cases) {
        BlockBench b(kCmp, {.analog = 2, .analog_wired = {true, c.x2_wired}});
        b.set_params({c.diff});
        b.set_short_params({c.mode});
        b.rt.start();
        b.run({c.x1, c.x2});
        EXPECT_EQ(b.dout(1), c.z) << "mode " << c.mode << " x1 " << c.x1;
    }
}

TEST(Cmp, BlockWrite) {
    BlockBench b(kCmp, {.analog = 2});
    int16_t bad = 0;
    // The reported position counts across the whole group, shorts first: mode 6 is value 1, and
    // the Diff of 1e7 below is value 2.
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {6}, {1}), &bad), 108);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {3}, {1e7f}), &bad), 108);
    EXPECT_EQ(bad, 2);
    EXPECT_EQ(b.rt.unit(kUnderTest).sp_pending(1), 0) << "nothing of a refused write stays";
    b.rt.start();
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {3}, {0}), &bad), 0);
    EXPECT_EQ(blockserver::state().device.short_param_pending[kUnderTest], 1);
    EXPECT_EQ(blockserver::state().device.param_pending[kUnderTest], 0) << "Diff did not change";
}

} // namespace
} // namespace zm::device
