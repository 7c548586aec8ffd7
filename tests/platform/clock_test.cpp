#include <gtest/gtest.h>

#include "platform/os/clock.h"

#include <unistd.h>

namespace zm::platform {
namespace {

TEST(ManualClock, MovesOnlyWhenToldAndWrapsLikeTheTickCounter) {
    ManualClock clock(0xFFFFFFF0u);
    EXPECT_EQ(clock.tick_ms(), 0xFFFFFFF0u);
    clock.sleep_ms(0x10);
    EXPECT_EQ(clock.tick_ms(), 0u);
    clock.advance(250);
    EXPECT_EQ(clock.tick_ms(), 250u);
    // Elapsed time by unsigned difference stays right across the wrap.
    EXPECT_EQ(clock.tick_ms() - 0xFFFFFFF0u, 266u);
    clock.set(7);
    EXPECT_EQ(clock.tick_ms(), 7u);
}

TEST(CurrentClock, IsSteadyUnlessATestSetsOne) {
    Clock& before = current_clock();
    EXPECT_NE(dynamic_cast<SteadyClock*>(&before), nullptr);
    {
        ManualClock manual(1000);
        ScopedClock scope(manual);
        current_clock().sleep_ms(60000); // returns at once
        EXPECT_EQ(current_clock().tick_ms(), 61000u);
    }
    EXPECT_EQ(&current_clock(), &before);
    EXPECT_EQ(set_current_clock(nullptr), &before);
    EXPECT_EQ(&current_clock(), &before);
}

TEST(Clocks, WaitForInputOnAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ManualClock manual(100);
    EXPECT_FALSE(manual.wait_input(fds[0], 40)); // nothing: the whole wait passes, at once
    EXPECT_EQ(manual.tick_ms(), 140u);
    SteadyClock steady;
    EXPECT_FALSE(steady.wait_input(fds[0], 1));
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(manual.wait_input(fds[0], 40)); // input there: no time passes
    EXPECT_EQ(manual.tick_ms(), 140u);
    EXPECT_TRUE(steady.wait_input(fds[0], 60000));
    close(fds[0]);
    close(fds[1]);
}

TEST(SteadyClock, DoesNotGoBackwards) {
    SteadyClock clock;
    const std::uint32_t start = clock.tick_ms();
    clock.sleep_ms(2);
    EXPECT_GE(clock.tick_ms() - start, 2u);
}

} // namespace
} // namespace zm::platform
