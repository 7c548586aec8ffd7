// STEP through the device runtime: stepping on the end inputs, skip, stop, reset, the end
// at step 10, and the cascade offset.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kStep = 68;

// Digital inputs: end 1..10, reset, stop, skip.
struct Cycle {
    int end; // the one "end n" input at 1 (0 = none)
    int16_t reset, stop, skip;
    float step;
    int16_t active;
};

void run(BlockBench& b, const std::vector<Cycle>& cycles, float casc = 0) {
    int i = 0;
    for (const Cycle& c : cycles) {
        for (int n = 1; n <= 10; ++n) {
            b.rt.unit(BlockBench::kFirstDigitalSource + n - 1).set_dout(1, n == c.end ? 1 : 0);
        }
        b.rt.unit(BlockBench::kFirstDigitalSource + 10).set_dout(1, c.reset);
        b.rt.unit(BlockBench::kFirstDigitalSource + 11).set_dout(1, c.stop);
        b.rt.unit(BlockBench::kFirstDigitalSource + 12).set_dout(1, c.skip);
        b.run({casc});
        EXPECT_EQ(b.out(1), c.step) << "cycle " << i;
        EXPECT_EQ(b.dout(1), c.active) << "cycle " << i;
        ++i;
    }
}

TEST(Step, Sequence) {
    BlockBench b(kStep, {.analog = 1, .digital = 13, .analog_wired = {false}});
    b.rt.start();
    EXPECT_EQ(b.out(1), 1.0f);
    std::vector<Cycle> cycles = {
        {0, 0, 0, 0, 1, 1}, {2, 0, 0, 0, 1, 1}, // end 2 does not end step 1
        {1, 0, 0, 0, 2, 1}, {2, 0, 1, 0, 2, 1}, // stop holds
        {2, 0, 0, 0, 3, 1}, {0, 0, 0, 1, 4, 1}, // skip rises
        {0, 0, 0, 1, 4, 1},                     // skip held: one step only
        {0, 1, 1, 0, 1, 1},                     // reset and stop: the reset wins
        {0, 0, 0, 0, 1, 1},
    };
    run(b, cycles);
    // Through step 10: "active" falls and the step stays at 10.
    std::vector<Cycle> to_end;
    for (int n = 1; n <= 10; ++n) {
        to_end.push_back(
            {n, 0, 0, 0, n == 10 ? 10.0f : static_cast<float>(n + 1), static_cast<int16_t>(n == 10 ? 0 : 1)});
    }
    to_end.push_back({10, 0, 0, 0, 10, 0});
    to_end.push_back({0, 0, 0, 1, 10, 0});
    to_end.push_back({0, 1, 0, 0, 1, 1});
    run(b, to_end);
}

TEST(Step, CascadeOffset) {
    BlockBench b(kStep, {.analog = 1, .digital = 13});
    b.rt.start();
    run(b, {{0, 1, 0, 0, 20, 1}, {0, 0, 0, 0, 21, 1}, {1, 0, 0, 0, 22, 1}}, 19.6f);
}

} // namespace
} // namespace zm::device
