// CHAR through the device runtime: interpolation on the slopes derived at init, the segment
// count's limits on the points, and the points a new segment count pulls into range.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "blockserver/blocks/functions/char.h"
#include "blockserver/core/instances.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kChar = 21;

// x(k) is float configuration 2k - 1 (code 3050 + 2(k - 1)), y(k) the one after it.
int16_t char_x_code(int k) {
    return static_cast<int16_t>(3050 + 2 * (k - 1));
}
int16_t char_y_code(int k) {
    return static_cast<int16_t>(3051 + 2 * (k - 1));
}

uint8_t write(BlockBench& b, int16_t code, float v) {
    int16_t bad = 0;
    return b.rt.write(ParameterWriteMessage::single_float(kUnderTest, code, v), &bad);
}
uint8_t write_segments(BlockBench& b, int16_t n) {
    int16_t bad = 0;
    return b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 3000, n), &bad);
}

TEST(Char, Interpolation) {
    struct Case {
        float x, y;
    };
    // Points (0, 0), (1, 10), (3, 0); "Seg" 2.
    BlockBench b(kChar, 1);
    ASSERT_EQ(write(b, char_y_code(2), 10), 0);
    ASSERT_EQ(write(b, char_x_code(3), 3), 0);
    ASSERT_EQ(write(b, char_y_code(3), 0), 0);
    b.rt.start();
    for (const Case& c :
         {Case{-1, 0}, Case{0, 0}, Case{0.5f, 5}, Case{1, 10}, Case{2, 5}, Case{3, 0}, Case{99, 0}}) {
        b.run({c.x});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << c.x;
    }
}

// The gap between neighbouring points: a millionth of the point, at least 0.0009; the X09..X05
// builds keep the fixed 0.0009 for large points too.
TEST(Char, PointGapByBuild) {
    struct Case {
        const blockserver::BuildData& (*build)();
        bool fixed_gap;
    };
    const Case cases[] = {{blockserver::catalogue_ZB84N03, false}, {blockserver::catalogue_ZB84F02, false},
                          {blockserver::catalogue_ZB84X09, true},  {blockserver::catalogue_ZB84X05, true},
                          {blockserver::catalogue_ZB84X04, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build().name);
        DeviceRuntime rt(c.build());
        ASSERT_EQ(rt.load({{kChar, kUnderTest, 1, 0, {{0, 0}}, {}}}), "");
        int16_t bad = 0;
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_short(kUnderTest, 3000, 1), &bad), 0) << "one segment";
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(kUnderTest, char_x_code(2), 6000), &bad), 0);
        ASSERT_EQ(rt.write(ParameterWriteMessage::single_float(kUnderTest, char_x_code(1), 5000), &bad), 0);
        EXPECT_NEAR(blocks::char_x2_min(kUnderTest), c.fixed_gap ? 5000.0009f : 5000.005f, 0.0002f);
        EXPECT_NEAR(blocks::char_x1_max(kUnderTest), c.fixed_gap ? 5999.9991f : 5999.994f, 0.0002f);
    }
}

TEST(Char, SegmentCountFreesTheLaterPoints) {
    BlockBench b(kChar, 1);
    ASSERT_EQ(write_segments(b, 1), 0);
    // Only points 1 and 2 count: x(3).. take any value of the range, in any order.
    EXPECT_EQ(write(b, char_x_code(3), -20000), 0);
    EXPECT_EQ(write(b, char_x_code(2), 999999), 0);
    EXPECT_EQ(write(b, char_x_code(1), 999999), 108) << "x(1) stays below x(2) by the gap";
    EXPECT_EQ(write_segments(b, 11), 108);
    EXPECT_EQ(write_segments(b, 0), 108);
}

TEST(Char, NewSegmentCountPullsPointsIntoRange) {
    struct Case {
        const char* what;
        std::vector<float> pending_x; // x(1).. as the pending copy holds them
        int16_t segments;
        std::vector<float> expected_x;
    };
    // Single precision near 1e6 steps by 0.0625: there a point pulled above its predecessor
    // lands on the next float up.
    const Case cases[] = {
        {"points at the top of the range",
         {999999, 999999, 5, 7},
         3,
         {999996, 999997, 999997.0625f, 999997.125f}},
        {"a point below its predecessor rises by the gap", {0, 1, -5}, 2, {0, 1, 1.0009f}},
        {"points in order stay", {0, 1, 2, 3}, 3, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        BlockBench b(kChar, 1);
        const blocks::Unit u = b.rt.unit(kUnderTest);
        for (std::size_t k = 0; k < c.pending_x.size(); ++k) {
            blockserver::set_pool_float(u.fc_word(static_cast<int>(2 * k + 1), true), c.pending_x[k]);
        }
        ASSERT_EQ(write_segments(b, c.segments), 0) << c.what;
        for (std::size_t k = 0; k < c.expected_x.size(); ++k) {
            EXPECT_EQ(u.fc_pending(static_cast<int>(2 * k + 1)), c.expected_x[k])
                << c.what << " x(" << k + 1 << ")";
        }
    }
}

// Where the fixed gap of 0.0009 vanishes in single precision, a point pulled up by a new
// segment count still lies above its predecessor, so no slope is infinite.
TEST(Char, PulledPointsStayApartInSinglePrecision) {
    BlockBench b(kChar, 1);
    ASSERT_EQ(write_segments(b, 1), 0);
    ASSERT_EQ(write(b, char_x_code(2), 600000), 0);
    ASSERT_EQ(write(b, char_x_code(1), 599000), 0);
    ASSERT_EQ(write(b, char_y_code(2), 1), 0);
    ASSERT_EQ(write(b, char_y_code(3), 2), 0);
    ASSERT_EQ(write_segments(b, 2), 0); // x(3) (2.0) is pulled above x(2)
    const float x2 = b.rt.unit(kUnderTest).fc_pending(3);
    const float x3 = b.rt.unit(kUnderTest).fc_pending(5);
    EXPECT_GT(x3, x2);
    b.rt.start();
    for (float x : {600000.0f, x3, 700000.0f}) {
        b.run({x});
        EXPECT_TRUE(std::isfinite(b.out(1))) << x;
    }
    b.run({600000.0f});
    EXPECT_FLOAT_EQ(b.out(1), 1.0f);
}

// A segment count that reached the block unchecked (a downloaded record) is taken inside
// 1..10: the block reads no other values as points. Points (k - 1, 10 (k - 1)).
TEST(Char, SegmentCountFromARecordStaysOnThePoints) {
    struct Case {
        int16_t segments;
        float x, y;
    };
    const Case cases[] = {{11, 50, 100}, {12, 50, 100}, {12, 5.5f, 55}, {300, 50, 100}, {30000, 9.5f, 95},
                          {0, 50, 10},   {0, 0.5f, 5},  {-5, 50, 10},   {-1, 0.25f, 2.5f}, {10, 50, 100}};
    for (const Case& c : cases) {
        BlockBench b(kChar, 1);
        for (int k = 1; k <= 11; ++k) {
            ASSERT_EQ(write(b, char_y_code(k), 10.0f * static_cast<float>(k - 1)), 0) << k;
        }
        const blocks::Unit u = b.rt.unit(kUnderTest);
        for (const bool pending : {false, true}) {
            blockserver::pool_word(u.sc_word(1, pending)) = c.segments;
        }
        b.rt.start();
        b.run({c.x});
        EXPECT_FLOAT_EQ(b.out(1), c.y) << "Seg " << c.segments << ", X " << c.x;
        EXPECT_EQ(blockserver::state().state_refusals, 0u) << "Seg " << c.segments;
    }
}

} // namespace
} // namespace zm::device
