// DELAY and DELAY2 through the device runtime: the output lags the input by exactly its
// cycles, the clock of DELAY, reset, and the preset that fills the ring when it falls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "blockserver/core/instances.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kDelay = 53;
constexpr int kDelay2 = 54;

// Runs a ramp through the block and answers by how many cycles the output lags it.
void expect_lag(BlockBench& b, int lag, const char* what) {
    for (int k = 0; k < 600; ++k) {
        b.cycle({static_cast<float>(k + 1), 0}, {0, 0, 0});
        const float want = k >= lag ? static_cast<float>(k + 1 - lag) : 0.0f;
        ASSERT_EQ(b.out(1), want) << what << ", cycle " << k;
    }
}

TEST(Delay2, LagsExactlyItsCycles) {
    struct Case {
        float td;
        int slot;
        int cycles;
    };
    const Case cases[] = {
        {0, 1, 0},     {0.1f, 1, 1},    {1.0f, 1, 10},
        {2.0f, 2, 10}, {25.5f, 1, 255}, {100.0f, 1, 255}, // more than the ring holds: 255
        {204, 8, 255}, {0.8f, 8, 1},    {0.85f, 8, 2},
    };
    for (const Case& c : cases) {
        BlockBench b(kDelay2, {.analog = 2, .digital = 2, .slot = c.slot});
        b.set_params({c.td});
        b.rt.start();
        expect_lag(b, c.cycles, "DELAY2");
    }
}

// A delay that reached the block unchecked (a downloaded record) counts at the nearer end of
// its range: Td below 0 and NaN as no delay, above 204 s as 255 cycles; a count below 0 as 0
// and above 255 as 255, never wrapped into another delay around the ring.
TEST(Delay2, DelayFromARecordCountsAtTheNearerEndOfItsRange) {
    constexpr float kMost = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float td;
        int cycles;
    };
    for (const Case& c : {Case{-1, 0}, Case{-kMost, 0}, Case{-kInf, 0}, Case{kNaN, 0}, Case{205, 255},
                          Case{kMost, 255}, Case{kInf, 255}}) {
        SCOPED_TRACE(c.td);
        BlockBench b(kDelay2, {.analog = 2, .digital = 2, .slot = 8});
        const blocks::Unit u = b.rt.unit(kUnderTest);
        for (const bool pending : {false, true}) {
            blockserver::set_pool_float(u.fp_word(1, pending), c.td);
        }
        b.rt.start();
        expect_lag(b, c.cycles, "DELAY2");
    }
    for (const int16_t n : {int16_t{-1}, int16_t{-32768}, int16_t{256}, int16_t{30000}}) {
        SCOPED_TRACE(n);
        BlockBench b(kDelay, {.analog = 2, .digital = 3, .digital_wired = {true, true, false}});
        const blocks::Unit u = b.rt.unit(kUnderTest);
        for (const bool pending : {false, true}) {
            blockserver::pool_word(u.sp_word(1, pending)) = n;
        }
        b.rt.start();
        expect_lag(b, n < 0 ? 0 : 255, "DELAY");
    }
}

TEST(Delay, LagsItsCountAndStepsOnTheClock) {
    for (int16_t n : {0, 1, 7, 255}) {
        BlockBench b(kDelay, {.analog = 2, .digital = 3, .digital_wired = {true, true, false}});
        b.set_short_params({n});
        b.rt.start();
        expect_lag(b, n, "DELAY");
    }
    BlockBench b(kDelay, {.analog = 2, .digital = 3});
    b.set_short_params({2});
    b.rt.start();
    // A wired clock steps the ring on its rising edges only: each step writes X and reads
    // the value two steps old; between edges the output holds.
    const int16_t clock[] = {1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 2, 1};
    std::vector<float> written;
    float last = 0;
    for (int k = 0; k < 12; ++k) {
        const bool edge = clock[k] == 1 && (k == 0 || clock[k - 1] == 0);
        b.cycle({static_cast<float>(k + 1), 0}, {0, 0, clock[k]});
        float want = last;
        if (edge) {
            written.push_back(static_cast<float>(k + 1));
            want = written.size() > 2 ? written[written.size() - 3] : 0.0f;
        }
        EXPECT_EQ(b.out(1), want) << "cycle " << k;
        last = b.out(1);
    }
    EXPECT_EQ(written.size(), 4u);
}

TEST(Delay2, ResetAndPreset) {
    BlockBench b(kDelay2, {.analog = 2, .digital = 2});
    b.set_params({0.3f}); // 3 cycles
    b.rt.start();
    for (int k = 0; k < 5; ++k) {
        b.cycle({9, 0}, {0, 0});
    }
    b.cycle({9, 0}, {1, 0});
    EXPECT_EQ(b.out(1), 0.0f) << "reset clears";
    b.cycle({9, 0}, {0, 0});
    EXPECT_EQ(b.out(1), 0.0f) << "the ring was cleared";
    b.cycle({1, 7}, {0, 1});
    EXPECT_EQ(b.out(1), 7.0f);
    // Preset falls: the output keeps it for the delay length, then the inputs follow.
    const float out[] = {7, 7, 7, 7, 1, 2};
    for (int k = 0; k < 6; ++k) {
        b.cycle({static_cast<float>(k), 7}, {0, 0});
        EXPECT_EQ(b.out(1), out[k]) << "cycle " << k;
    }
}

} // namespace
} // namespace zm::device
