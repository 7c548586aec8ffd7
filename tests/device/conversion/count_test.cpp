// COUNT through the device runtime: counting sequences on clock inputs that idle at 1, the
// wrap at the limits with carry and borrow, reset, preset, and the rounded parameters.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kCount = 74;

struct CountStep {
    int16_t up, down, preset, reset;
    float count;
    int16_t carry, borrow;
};

void run_count_steps(BlockBench& b, std::initializer_list<CountStep> steps, float preset_input = 0) {
    int i = 0;
    for (const CountStep& s : steps) {
        b.cycle({preset_input}, {s.up, s.down, s.preset, s.reset});
        EXPECT_EQ(b.out(1), s.count) << "step " << i;
        EXPECT_EQ(b.dout(1), s.carry) << "step " << i;
        EXPECT_EQ(b.dout(2), s.borrow) << "step " << i;
        ++i;
    }
}

// Parameters y0, Max, Min and Mode in one block write.
BlockBench count_bench(float y0, float max, float min, int16_t mode = 0, std::vector<bool> wired = {}) {
    BlockBench b(kCount, {.analog = 1, .digital = 4, .digital_wired = wired});
    int16_t bad = 0;
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {mode}, {y0, max, min}), &bad), 0);
    b.rt.start();
    return b;
}

TEST(Count, UpAndDownWithWrap) {
    BlockBench b = count_bench(0, 3, 0);
    EXPECT_EQ(b.out(1), 0.0f);
    run_count_steps(b, {
                     {1, 1, 0, 0, 0, 1, 1},
                     {0, 1, 0, 0, 0, 1, 1},
                     {1, 1, 0, 0, 1, 1, 1}, // up rises: +1
                     {0, 1, 0, 0, 1, 1, 1},
                     {1, 1, 0, 0, 2, 1, 1},
                     {0, 1, 0, 0, 2, 1, 1},
                     {1, 1, 0, 0, 3, 1, 1},
                     {0, 1, 0, 0, 3, 0, 1}, // at Max with up low: carry 0
                     {1, 1, 0, 0, 0, 1, 1}, // past Max: wraps to Min
                     {1, 0, 0, 0, 0, 1, 0}, // at Min with down low: borrow 0
                     {1, 1, 0, 0, 3, 1, 1}, // down rises: wraps to Max
                     {0, 0, 0, 0, 3, 1, 1},
                     {1, 1, 0, 0, 3, 1, 1}, // both rise together: no count
                 });
}

TEST(Count, UnwiredClocksNeverCount) {
    BlockBench b = count_bench(0, 10, -10, 0, {false, false, true, true});
    for (int i = 0; i < 5; ++i) {
        b.cycle({0}, {0, 0, 0, 0});
        EXPECT_EQ(b.out(1), -10.0f);
        EXPECT_EQ(b.dout(1), 1);
        EXPECT_EQ(b.dout(2), 1);
    }
}

TEST(Count, ResetAndPreset) {
    BlockBench b = count_bench(7, 9, 2);
    run_count_steps(b, {
                     {1, 1, 1, 0, 7, 1, 1}, // preset from y0
                     {1, 1, 1, 1, 2, 1, 1}, // reset wins: Min
                     {1, 0, 0, 1, 2, 1, 0}, // reset with down low and up high: borrow 0
                 });
    BlockBench p = count_bench(0, 100, -100, 1);
    run_count_steps(p, {{1, 1, 1, 0, -3, 1, 1}}, -2.5f); // the Preset input, rounded away from zero
    run_count_steps(p, {{0, 1, 1, 0, 100, 0, 1}}, 250);  // limited to Max; carry with up low
    run_count_steps(p, {{1, 0, 1, 0, -100, 1, 0}}, -250);
}

TEST(Count, ParametersAreRoundedAndKeepTheirOrder) {
    BlockBench b(kCount, {.analog = 1, .digital = 4});
    int16_t bad = 0;
    const blocks::Unit u = b.rt.unit(kUnderTest);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1000, 2.5f), &bad), 0);
    EXPECT_EQ(u.fp(1), 3.0f) << "y0 rounded half away from zero";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1002, 4.4f), &bad), 0);
    EXPECT_EQ(u.fp(3), 4.0f);
    EXPECT_EQ(u.fp(1), 4.0f) << "y0 follows the new Min";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::single_float(kUnderTest, 1001, 3.0f), &bad), 108);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {2}, {0, 10, 0}), &bad), 108);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {0}, {20, 10, 0}), &bad), 108);
    EXPECT_EQ(bad, 2);
    EXPECT_EQ(u.fp_pending(1), 4.0f) << "a refused write restores the pending copy";
    // Rounded first, then checked: y0 5.2 lies above Max 4.6, but both round to 5.
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {1}, {5.2f, 4.6f, 4.5f}), &bad), 0);
    EXPECT_EQ(u.fp(2), 5.0f);
    EXPECT_EQ(u.fp(3), 5.0f);
    EXPECT_EQ(u.sp(1), 1);
}

} // namespace
} // namespace zm::device
