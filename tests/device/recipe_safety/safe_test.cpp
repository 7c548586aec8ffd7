// SAFE through the device runtime: inputs pass until "select" or the device's safe state
// switch every channel to its parameter; every restart begins at 0; the block write checks
// the shorts before the floats.
#include <gtest/gtest.h>

#include "blockserver/core/server_state.h"
#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kSafe = 94;

// Each parameter differs from what the tests feed in: channel n gets float -n and short n % 2, so
// an output shows at once whether it came from the input or the parameter. The parameters are set
// before the start, and the caller runs the cycles.
BlockBench safe_bench() {
    BlockBench b(kSafe, {.analog = 8, .digital = 9});
    b.set_params({-1, -2, -3, -4, -5, -6, -7, -8});
    b.set_short_params({1, 0, 1, 0, 1, 0, 1, 0});
    b.rt.start();
    return b;
}

// Passing, channel n must show 10n and 5; switched, -n and 1 for odd n or 0 for even n. The
// digital input 5 can't be mistaken for either parameter value.
void expect_channels(BlockBench& b, bool safe, const char* what) {
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(b.out(n), safe ? -1.0f * n : 10.0f * n) << what << " Y" << n;
        EXPECT_EQ(b.dout(n), safe ? (n % 2) : 5) << what << " z" << n;
    }
}

TEST(Safe, SelectOrDeviceSafeStateSwitchToTheParameters) {
    BlockBench b = safe_bench();
    const auto run = [&b](int16_t select) {
        // "select" is the ninth digital input, behind the eight digital channels.
        b.cycle({10, 20, 30, 40, 50, 60, 70, 80}, {5, 5, 5, 5, 5, 5, 5, 5, select});
    };
    run(0);
    expect_channels(b, false, "select 0");
    // -2 shows that every channel switches on a value other than 1, even a negative one.
    run(-2);
    expect_channels(b, true, "select non-zero");
    // "select" is back at 0 in the next cycle, so only this flag can cause the switch. It lives in
    // the shared server state, not in the bench, and is cleared again below.
    blockserver::state().device_block.safe_state = true;
    run(0);
    expect_channels(b, true, "device safe state");
    blockserver::state().device_block.safe_state = false;
    run(0);
    expect_channels(b, false, "safe state over");
}

TEST(Safe, EveryRestartBeginsAtZero) {
    BlockBench b = safe_bench();
    b.cycle({10, 20, 30, 40, 50, 60, 70, 80}, {5, 5, 5, 5, 5, 5, 5, 5, 0});
    // No cycle follows the restart, so the zeros are what the restart itself leaves, after a cycle
    // that had put non-zero values on the outputs.
    b.rt.start(true);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(b.out(n), 0.0f);
        EXPECT_EQ(b.dout(n), 0);
    }
}

TEST(Safe, BlockWriteChecksShortsThenFloats) {
    BlockBench b(kSafe, {.analog = 8, .digital = 9});
    const blocks::Unit u = b.rt.unit(kUnderTest);
    int16_t bad = 0;
    const auto write = [&](std::initializer_list<int16_t> shorts, std::initializer_list<float> floats) {
        return b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, shorts, floats), &bad);
    };
    // Short 3 and float 2 are both out of range here; position 3 is reported because the shorts
    // come first.
    EXPECT_EQ(write({1, 1, 2, 1, 1, 1, 1, 1}, {1, 2e6f, 3, 4, 5, 6, 7, 8}), 108);
    EXPECT_EQ(bad, 3);
    EXPECT_EQ(write({1, 1, 1, 1, 1, 1, 1, 1}, {1, 2e6f, 3, 4, 5, 6, 7, 8}), 108);
    // Positions count through both lists: eight shorts, then float 2, gives 10.
    EXPECT_EQ(bad, 10);
    EXPECT_EQ(u.sp_pending(1), 0) << "nothing of a refused write is kept";
    EXPECT_EQ(write({1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8}), 0);
    EXPECT_EQ(u.sp(8), 1);
    EXPECT_EQ(u.fp(8), 8.0f);
}

} // namespace
} // namespace zm::device
