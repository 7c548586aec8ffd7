// PEAK through the device runtime: the memories follow new extremes, "stop" freezes them,
// "reset" restarts them at the input, and a restart starts or restores them.
#include <gtest/gtest.h>

#include "blockserver/blocks/selection/peak.h"
#include "blockserver/core/server_state.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kPeak = 31;

TEST(Peak, Sequence) {
    BlockBench b(kPeak, {.analog = 1, .digital = 2});
    b.rt.start();
    const struct {
        float x;
        int16_t stop, reset;
        float max, min;
    } steps[] = {
        {5, 0, 1, 5, 5},  {7, 0, 0, 7, 5},  {3, 0, 0, 7, 3},   {6, 0, 0, 7, 3},
        {9, 1, 0, 7, 3},  {-9, 4, 0, 7, 3}, // any non-zero stop freezes
        {2, 0, 2, 7, 2},                     // reset only at exactly 1
        {4, 1, 1, 4, 4},                     // reset wins over stop
    };
    for (const auto& s : steps) {
        b.cycle({s.x}, {s.stop, s.reset});
        EXPECT_EQ(b.out(1), s.max) << s.x;
        EXPECT_EQ(b.out(2), s.min) << s.x;
    }
}

TEST(Peak, RestartStartsAtTheInputOrRestoresTheMemories) {
    BlockBench b(kPeak, {.analog = 1, .digital = 2});
    b.rt.start();
    b.cycle({8}, {0, 0});
    b.cycle({-2}, {0, 0});
    const blocks::Unit u = b.rt.unit(kUnderTest);
    u.set_aout(1, 0);
    u.set_aout(2, 0);
    b.rt.start(true);
    EXPECT_EQ(b.out(1), 8.0f);
    EXPECT_EQ(b.out(2), -2.0f);
    // A cold init of this block alone, with its source still at 3.
    b.rt.unit(BlockBench::kFirstSource).set_aout(1, 3);
    blockserver::state().device.warm_start = 0;
    blockserver::state().device.current_instance = kUnderTest;
    blocks::peak_init();
    EXPECT_EQ(b.out(1), 3.0f);
    EXPECT_EQ(b.out(2), 3.0f);
    b.cycle({4}, {0, 0});
    EXPECT_EQ(b.out(1), 4.0f);
    EXPECT_EQ(b.out(2), 3.0f);
}

} // namespace
} // namespace zm::device
