// RECIPE through the device runtime: the recipe number rounded from "SetNo", the cascade
// output, "manual", and storing the inputs once per rising "store" also when the retained
// write has to wait for room.
#include <gtest/gtest.h>

#include "blockserver/core/engineering_store.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kRecipe = 37;
enum Digital { kStore = 0, kManual = 1 };

// Recipe r holds 10r + p for value p.
BlockBench with_recipes() {
    BlockBench b(kRecipe, {.analog = 5, .digital = 2});
    int16_t bad = 0;
    const auto m = ParameterWriteMessage::group(
        kUnderTest, 4000, {}, {11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34, 41, 42, 43, 44, 51, 52, 53, 54});
    EXPECT_EQ(b.rt.write(m, &bad), 0);
    b.rt.start();
    return b;
}

TEST(Recipe, SetNumberManualAndCascade) {
    struct Case {
        float set_no;
        int16_t manual;
        int recipe; // 0 = the inputs pass
        float casc;
    };
    const Case cases[] = {
        {0.4f, 0, 0, -5},  {0.5f, 0, 1, -5}, // -4.5 rounds away from zero
        {1.49f, 0, 1, -4}, {2, 1, 0, -3},    {5.49f, 0, 5, 0}, {5.5f, 0, 0, 1},
        {-0.1f, 0, 0, -5}, {7, 0, 0, 2},     {3, 2, 3, -2}, // manual only at exactly 1
    };
    BlockBench b = with_recipes();
    for (const Case& c : cases) {
        b.cycle({-1, -2, -3, -4, c.set_no}, {0, c.manual});
        for (int p = 1; p <= 4; ++p) {
            const float want = c.recipe == 0 ? -1.0f * p : static_cast<float>(10 * c.recipe + p);
            EXPECT_EQ(b.out(p), want) << "SetNo " << c.set_no << " Y" << p;
        }
        EXPECT_EQ(b.out(5), c.casc) << "SetNo " << c.set_no;
    }
}

TEST(Recipe, StoreOncePerEdgeAndRetryWhenTheRingIsFull) {
    BlockBench b = with_recipes();
    b.rt.drain_nv_writes();
    const blocks::Unit u = b.rt.unit(kUnderTest);
    b.cycle({1, 2, 3, 4, 2}, {1, 0});
    EXPECT_EQ(b.rt.drain_nv_writes(), 1);
    for (int p = 1; p <= 4; ++p) {
        EXPECT_EQ(u.fp(4 + p), static_cast<float>(p));
        EXPECT_EQ(u.fp_pending(4 + p), static_cast<float>(p));
    }
    b.cycle({5, 6, 7, 8, 2}, {1, 0});
    EXPECT_EQ(b.rt.drain_nv_writes(), 0) << "store held: stored once";
    EXPECT_EQ(b.out(1), 1.0f) << "the outputs show the stored recipe";
    EXPECT_EQ(u.fp(5), 1.0f);

    // A full ring: the values change, but the edge counts as unseen until the write is queued.
    b.cycle({5, 6, 7, 8, 2}, {0, 0});
    int filled = 0;
    while (blockserver::store_retained_values(kUnderTest, 1, 1) == 0) {
        ++filled;
    }
    b.cycle({5, 6, 7, 8, 2}, {1, 0});
    EXPECT_EQ(u.fp(5), 5.0f);
    EXPECT_EQ(b.rt.drain_nv_writes(), filled);
    b.cycle({9, 9, 9, 9, 2}, {1, 0});
    EXPECT_EQ(b.rt.drain_nv_writes(), 1) << "tried again while store is still 1";
    EXPECT_EQ(u.fp(5), 9.0f);
    b.cycle({0, 0, 0, 0, 2}, {1, 0});
    EXPECT_EQ(b.rt.drain_nv_writes(), 0);
    EXPECT_EQ(u.fp(5), 9.0f);
}

TEST(Recipe, BlockWriteChecksAllTwentyFirst) {
    BlockBench b(kRecipe, {.analog = 5, .digital = 2});
    int16_t bad = 0;
    const auto m = ParameterWriteMessage::group(kUnderTest, 4000, {},
                                                {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -40000, 1, 1, 1});
    EXPECT_EQ(b.rt.write(m, &bad), 108);
    EXPECT_EQ(bad, 17);
    EXPECT_EQ(b.rt.unit(kUnderTest).fp_pending(1), 0.0f);
}

} // namespace
} // namespace zm::device
