// BOUNCE through the device runtime: the delay in cycles of the block's slot, glitches that
// never pass and lasting changes that pass after the delay, both ways.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kBounce = 63;

// The cycle in which the output first shows a lasting change to 1 that started in cycle 0.
int cycles_to_follow(float delay, int slot) {
    BlockBench b(kBounce, {.digital = 1, .slot = slot});
    b.set_params({delay});
    b.rt.start();
    for (int i = 0; i < 100; ++i) {
        b.cycle({}, {1});
        if (b.dout(1) == 1) {
            return i;
        }
    }
    return -1;
}

TEST(Bounce, DelayInCycles) {
    struct Case {
        float delay;
        int slot;
        int cycles;
    };
    // Slot 2 runs every 0.2 s, slot 1 every 0.1 s.
    for (const Case& c :
         {Case{1.0f, 2, 5}, Case{0.3f, 2, 2}, Case{0.6f, 2, 3}, Case{0, 1, 0}, Case{0.05f, 1, 1}}) {
        EXPECT_EQ(cycles_to_follow(c.delay, c.slot), c.cycles) << c.delay << " s in slot " << c.slot;
    }
}

TEST(Bounce, GlitchesNeverPassAndFallingEdgesWaitToo) {
    BlockBench b(kBounce, {.digital = 1, .slot = 2});
    b.set_params({1.0f}); // 5 cycles
    b.rt.start();
    const std::vector<int16_t> in = {1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    const std::vector<int16_t> z = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0};
    for (std::size_t i = 0; i < in.size(); ++i) {
        b.cycle({}, {in[i]});
        EXPECT_EQ(b.dout(1), z[i]) << "cycle " << i;
    }
}

} // namespace
} // namespace zm::device
