// The display side of the STATUS and VIDLE blocks: the colour scheme from two inputs, and
// the idle clock's appearance and end.
#include <gtest/gtest.h>

#include "blockserver/display/operator_support.h"

namespace zm::blockserver::display {
namespace {

// Calls status_colour and idle_step directly with the state they keep between calls, and checks
// their return values, that state and the draw operations collected by a recorder. Each step
// builds on the one before, so the order matters. The recording is emptied between steps so that a
// check sees only later drawing.
TEST(StatusColour, SchemeFromTheInputsRedrawsOnlyOnAChange) {
    embgfx::Recorder rec;
    embgfx::Kit kit(rec);
    Screen screen(kit);
    // Scheme 0 differs from the 2 that true and false select, so the first call counts as a
    // change.
    int16_t remembered = 0;
    EXPECT_TRUE(status_colour(screen, remembered, true, false));
    EXPECT_EQ(remembered, 2);
    EXPECT_EQ(screen.colour_of_code(255), screen.schemes[2][0]);
    EXPECT_FALSE(rec.ops.empty()) << "a new scheme redraws the screen";
    rec.ops.clear();
    EXPECT_FALSE(status_colour(screen, remembered, true, false));
    EXPECT_TRUE(rec.ops.empty()) << "the same inputs again draw nothing";
    EXPECT_TRUE(status_colour(screen, remembered, true, true));
    EXPECT_EQ(remembered, 3);
}

TEST(IdleClock, AppearsAfterTheIdleTimeAndEndsOnTouchAndRelease) {
    embgfx::Recorder rec;
    embgfx::Kit kit(rec);
    IdleClock clock;
    IdleInputs in;
    in.time_s = 60;
    in.hour = 7;
    in.minute = 5;
    // A time_s of 60 takes 600 calls, ten per unit; these are the first 599, with i as the call
    // number.
    for (int i = 1; i < 600; ++i) {
        ASSERT_FALSE(idle_step(clock, in, kit)) << i;
    }
    EXPECT_TRUE(rec.ops.empty());
    EXPECT_TRUE(idle_step(clock, in, kit)) << "the 600th calc without activity";
    EXPECT_TRUE(clock.shown);
    ASSERT_GE(rec.ops.size(), 2u);
    EXPECT_EQ(rec.ops.front().str(), "fill 0,0-319,239 #000000") << "cleared the first time";
    EXPECT_EQ(rec.ops.back().text, "07:05");
    EXPECT_EQ(rec.ops.back().font_height, 80) << "the clock's own large digits";
    EXPECT_EQ(rec.ops.back().x, 10);
    rec.ops.clear();
    EXPECT_TRUE(idle_step(clock, in, kit));
    EXPECT_NE(rec.ops.front().str(), "fill 0,0-319,239 #000000") << "not cleared again";

    in.touch = 1; // touching the clock is no activity yet...
    EXPECT_TRUE(idle_step(clock, in, kit));
    in.touch = 0; // ...its release is
    EXPECT_FALSE(idle_step(clock, in, kit));
    EXPECT_FALSE(clock.shown);
    EXPECT_EQ(clock.counter, 0);

    in.awake = true;
    // 700 calls exceed the 600 that brought the clock up, and touch is 0, so awake alone holds it
    // off.
    for (int i = 0; i < 700; ++i) {
        ASSERT_FALSE(idle_step(clock, in, kit));
    }
}

} // namespace
} // namespace zm::blockserver::display
