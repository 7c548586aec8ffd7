// MEAN through the device runtime: the running and moving mean against a window mean
// computed here, sampling on the time or on a trigger, "ready", reset, and a warm restart
// with a smaller count.
#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <vector>

#include "blockserver/core/instances.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kMean = 75;
enum MeanInput { kDisable = 0, kReset = 1, kTrig = 2 };

// Configuration: "Sample" (float), "ValNo", "Unit".
BlockBench triggered(int16_t count, int slot = 1) {
    BlockBench b(kMean, {.analog = 1, .digital = 3, .slot = slot});
    b.set_config({count, 0});
    b.rt.start();
    return b;
}

float window_mean(const std::deque<float>& w) {
    return std::accumulate(w.begin(), w.end(), 0.0f) / static_cast<float>(w.size());
}

TEST(Mean, AgainstAWindowMean) {
    BlockBench b = triggered(4);
    const std::vector<float> xs = {3, 9, -2, 7, 1.5f, 100, 4, 4, 8, -6, 2.25f, 0};
    std::deque<float> window;
    int n = 0;
    for (float x : xs) {
        b.cycle({x}, {0, 0, 0});
        b.cycle({x}, {0, 0, 1}); // a rising trigger takes one sample
        window.push_back(x);
        if (window.size() > 4) {
            window.pop_front();
        }
        ++n;
        if (n % 4 == 0) {
            EXPECT_EQ(b.out(1), window_mean(window)) << "every 4th sample: the exact mean, sample " << n;
            EXPECT_EQ(b.dout(1), 1);
        } else {
            EXPECT_NEAR(b.out(1), window_mean(window), 1e-4) << "sample " << n;
        }
    }
}

TEST(Mean, SamplesOnTheTimeAndShowsReady) {
    // 1 s in slot 1 (0.1 s): a sample every tenth cycle; ValNo 2 completes a round every
    // twentieth cycle; "ready" is 1 for that cycle and the seven after it.
    BlockBench b(kMean, {.analog = 1, .digital = 3, .digital_wired = {true, true, false}});
    b.set_float_config({1.0f});
    b.set_config({2, 0});
    b.rt.start();
    std::vector<int> ready;
    std::vector<float> means;
    for (int k = 1; k <= 30; ++k) {
        b.cycle({static_cast<float>(k)}, {0, 0, 0});
        if (b.dout(1) == 1) {
            ready.push_back(k);
        }
        means.push_back(b.out(1));
    }
    EXPECT_EQ(ready, (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27}));
    EXPECT_EQ(means[8], 0.0f);
    EXPECT_EQ(means[9], 10.0f);                // first sample at cycle 10
    EXPECT_EQ(means[19], (10.0f + 20.0f) / 2); // round complete at cycle 20
}

TEST(Mean, DisableAndReset) {
    BlockBench b = triggered(3);
    b.cycle({5}, {0, 0, 1});
    b.cycle({7}, {1, 0, 0});
    b.cycle({7}, {1, 0, 1}); // disabled: no sample
    EXPECT_EQ(b.out(1), 5.0f);
    b.cycle({7}, {0, 1, 0});
    EXPECT_EQ(b.out(1), 0.0f);
    b.cycle({8}, {0, 0, 1});
    EXPECT_EQ(b.out(1), 8.0f) << "a new first round after reset";
}

// A warm restart keeps the ring position while a smaller count goes live: the position is
// brought back into the ring and rounds end again.
TEST(Mean, WarmRestartWithASmallerCount) {
    BlockBench b = triggered(10);
    for (int i = 0; i < 7; ++i) {
        b.cycle({1}, {0, 0, 0});
        b.cycle({1}, {0, 0, 1});
    }
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_short(kUnderTest, 3000, 4), &bad), 0);
    b.rt.start(true);
    const std::vector<float> xs = {2, 4, 6, 8, 10, 12, 14, 16};
    int rounds = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        b.cycle({xs[i]}, {0, 0, 0});
        b.cycle({xs[i]}, {0, 0, 1});
        if (i % 4 == 3) {
            EXPECT_EQ(b.dout(1), 1) << "sample " << i;
            EXPECT_EQ(b.out(1), (xs[i] + xs[i - 1] + xs[i - 2] + xs[i - 3]) / 4) << "sample " << i;
            ++rounds;
        }
    }
    EXPECT_EQ(rounds, 2);
}

// A count that reached the block unchecked (a downloaded record): above the ring it counts
// as 100, below 1 as 1, and the block stays inside its own state.
TEST(Mean, CountFromARecordStaysInsideTheRing) {
    struct Case {
        int16_t count;
        int taken; // the count the block works with
    };
    for (const Case& c : {Case{300, 100}, Case{30000, 100}, Case{101, 100}, Case{0, 1}, Case{-1, 1}}) {
        SCOPED_TRACE(c.count);
        BlockBench b(kMean, {.analog = 1, .digital = 3});
        const blocks::Unit u = b.rt.unit(kUnderTest);
        for (const bool pending : {false, true}) {
            blockserver::pool_word(u.sc_word(1, pending)) = c.count;
        }
        b.rt.start();
        std::deque<float> window;
        for (int k = 1; k <= 2 * c.taken + 5; ++k) {
            const float x = static_cast<float>(k % 17) - 3.0f;
            b.cycle({x}, {0, 0, 0});
            b.cycle({x}, {0, 0, 1});
            window.push_back(x);
            if (static_cast<int>(window.size()) > c.taken) {
                window.pop_front();
            }
            if (k % c.taken == 0) {
                ASSERT_EQ(b.dout(1), 1) << "a round ends with sample " << k;
                ASSERT_EQ(b.out(1), window_mean(window)) << "sample " << k;
            } else {
                ASSERT_NEAR(b.out(1), window_mean(window), 1e-4) << "sample " << k;
            }
        }
        EXPECT_EQ(blockserver::state().state_refusals, 0u);
    }
}

} // namespace
} // namespace zm::device
