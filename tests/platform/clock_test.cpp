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

// Deadlines set just before the tick wraps fall due just after it.
TEST(Deadlines, HoldAcrossTheWrapOfTheTick) {
    struct Case {
        std::uint32_t now, deadline;
        bool reached, passed;
        std::uint32_t left, slice10;
    };
    const Case cases[] = {
        {100, 150, false, false, 50, 10},
        {150, 150, true, false, 0, 0},
        {151, 150, true, true, 0, 0},
        {145, 150, false, false, 5, 5},
        {0xFFFFFFF0u, 0x10u, false, false, 0x20, 10}, // due after the wrap
        {0x10u, 0xFFFFFFF0u, true, true, 0, 0},       // due before the wrap, now after it
        {0xFFFFFFFFu, 0u, false, false, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deadline_reached(c.now, c.deadline), c.reached) << c.now << " " << c.deadline;
        EXPECT_EQ(deadline_passed(c.now, c.deadline), c.passed) << c.now << " " << c.deadline;
        EXPECT_EQ(ms_left(c.now, c.deadline), c.left) << c.now << " " << c.deadline;
        EXPECT_EQ(wait_slice(c.now, c.deadline, 10), c.slice10) << c.now << " " << c.deadline;
    }
}

TEST(SteadyClock, DoesNotGoBackwards) {
    SteadyClock clock;
    const std::uint32_t start = clock.tick_ms();
    clock.sleep_ms(2);
    EXPECT_GE(clock.tick_ms() - start, 2u);
}

} // namespace
} // namespace zm::platform
