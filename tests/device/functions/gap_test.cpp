// GAP through the device runtime: the dead band, and its two limits that bound each other.
#include <gtest/gtest.h>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kGap = 20;

TEST(Gap, DeadBand) {
    struct Case {
        float x, y;
    };
    BlockBench b(kGap, 1);
    b.set_params({-1, 1}); // "Low" may be written first: its maximum is the pending High
    b.rt.start();
    for (const Case& c :
         {Case{3, 2}, Case{-3, -2}, Case{0.5f, 0}, Case{1, 0}, Case{-1, 0}, Case{1.5f, 0.5f}}) {
        b.run({c.x});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << c.x;
    }
}

TEST(Gap, LowStaysAtOrBelowHigh) {
    BlockBench b(kGap, 1);
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(BlockBench::kUnderTest, 1000, 0.5f), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(BlockBench::kUnderTest, 1001, -0.5f), &bad),
              108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(BlockBench::kUnderTest, 4000, {}, {4, 5}), &bad), 0)
        << "a block write checks the pair against itself";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(BlockBench::kUnderTest, 4000, {}, {7, 6}), &bad), 108);
    EXPECT_EQ(bad, 1);
}

} // namespace
} // namespace zm::device
