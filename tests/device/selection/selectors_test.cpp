// The selectors SELD, SELV1, SELV2, SELP, SELC, SELOUT and the hold block TRST through the
// device runtime: which input or constant each control pattern picks, the cascade output,
// and the raw (not only 0/1) control words.
#include <gtest/gtest.h>

#include <vector>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

// Drives the selector blocks and the hold block with small tables of inputs and compares their
// outputs after a cycle. The inputs carry distinct marker values (10 to 40, or raw words 11 to
// 14), so an output value itself tells which input went through, and the expectation is computed
// from the chosen number. The enumerators are the block type numbers given to the bench. Start and
// warm restart, and block writes of parameters, are checked on the outputs in the same way.
enum Type { kSeld = 6, kTrst = 32, kSelc = 33, kSelp = 34, kSelv1 = 35, kSelout = 36, kSelv2 = 39 };

TEST(Selectors, AnalogSelectorSwitchesHalfwayAndCascades) {
    struct Case {
        float select;
        int chosen; // 1..4
    };
    // The pairs sit on both sides of each switching point: 1.49 still picks input 1, 1.5 already
    // picks 2. Values beyond the ends, -5 and 5, stay at inputs 1 and 4.
    const Case cases[] = {{-5, 1}, {1.49f, 1}, {1.5f, 2}, {2.49f, 2}, {2.5f, 3}, {3.49f, 3}, {3.5f, 4}, {5, 4}};
    // One bench at a time: the runtime is the whole device.
    {
        BlockBench v2(kSelv2, {.analog = 5});
        v2.rt.start();
        for (const Case& c : cases) {
            v2.cycle({10, 20, 30, 40, c.select}, {});
            EXPECT_EQ(v2.out(1), 10.0f * c.chosen) << c.select;
            // The cascade output is not limited to 1..4: a select of -5 gives -8, and 4 would give
            // 1.
            EXPECT_EQ(v2.out(2), c.select - 3.0f) << c.select;
        }
    }
    // Both control words are held at 1, which by themselves would pick input 4, so the rows
    // expecting 1 to 3 show that a wired Select takes precedence.
    BlockBench d(kSeld, {.analog = 1, .digital = 6});
    d.rt.start();
    for (const Case& c : cases) {
        // Raw words on the digital inputs show which one went through.
        d.cycle({c.select}, {11, 12, 13, 14, 1, 1});
        EXPECT_EQ(d.dout(1), 10 + c.chosen) << c.select;
        EXPECT_EQ(d.out(1), c.select - 3.0f) << c.select;
    }
}

TEST(Selectors, ControlInputsPickOneOfFour) {
    // The choice is 1, plus 2 for a set high, plus 1 for a set low: {7, 0} gives 3.
    struct Case {
        int16_t high, low;
        int chosen;
    };
    // Any non-zero raw word counts as set.
    const Case cases[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {1, 1, 4}, {0, -3, 2}, {7, 0, 3}, {2, 5, 4}};
    {
        BlockBench v1(kSelv1, {.analog = 4, .digital = 2});
        v1.rt.start();
        for (const Case& c : cases) {
            v1.cycle({10, 20, 30, 40}, {c.high, c.low});
            EXPECT_EQ(v1.out(1), 10.0f * c.chosen) << c.high << "," << c.low;
        }
    }
    {
        BlockBench p(kSelp, {.analog = 1, .digital = 2});
        p.set_params({-1, -2, -3});
        p.rt.start();
        for (const Case& c : cases) {
            p.cycle({99}, {c.high, c.low});
            // Choices 1 to 3 return the constants -1 to -3; only choice 4 passes the analog input
            // 99.
            EXPECT_EQ(p.out(1), c.chosen == 4 ? 99.0f : -1.0f * c.chosen) << c.high << "," << c.low;
        }
    }
    BlockBench d(kSeld, {.analog = 1, .digital = 6, .analog_wired = {false}});
    d.rt.start();
    for (const Case& c : cases) {
        d.cycle({}, {11, 12, 13, 14, c.high, c.low});
        EXPECT_EQ(d.dout(1), 10 + c.chosen) << c.high << "," << c.low;
        EXPECT_EQ(d.out(1), 0.0f) << "an unwired Select leaves Casc alone";
    }
}

TEST(Selectors, SeloutCombinesTheRawControlWordsAsBits) {
    struct Case {
        int16_t high, low;
        int target; // 0 = no output
    };
    // The target matches (high * 2 | low) + 1 while that lies in 1..4: {0, 3} gives 4, but {2, 0}
    // gives 5 and so no output.
    const Case cases[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {1, 1, 4},
                          {2, 0, 0}, {2, 1, 0}, {0, 2, 3}, {0, 3, 4}, {-1, 0, 0}};
    BlockBench b(kSelout, {.analog = 1, .digital = 2});
    b.rt.start();
    for (const Case& c : cases) {
        b.cycle({7.5f}, {c.high, c.low});
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(b.out(n), n == c.target ? 7.5f : 0.0f) << c.high << "," << c.low << " Y" << n;
        }
    }
}

TEST(Selectors, SelcGroupsAndTheirBlockWrite) {
    BlockBench b(kSelc, {.digital = 1});
    b.rt.start();
    b.cycle({}, {0});
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(b.out(n), 0.0f);
    }
    b.cycle({}, {-4});
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(b.out(n), 1.0f) << "defaults of group 2";
    }
    b.rt.go_offline();
    int16_t bad = 0;
    const blocks::Unit u = b.rt.unit(kUnderTest);
    // The third value is the one refused, and bad reports its position counted from 1.
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {}, {1, 2, 2e6f, 4, 5, 6, 7, 8}), &bad), 108);
    EXPECT_EQ(bad, 3);
    EXPECT_EQ(u.fp_pending(1), 0.0f) << "nothing of a refused block write is kept";
    EXPECT_EQ(b.rt.write(ParameterWriteMessage::group(kUnderTest, 4000, {}, {1, 2, 3, 4, 5, 6, 7, 8}), &bad), 0);
    // Values 1 to 4 form group 1 and 5 to 8 group 2; they take effect without another start.
    b.cycle({}, {0});
    EXPECT_EQ(b.out(4), 4.0f);
    b.cycle({}, {1});
    EXPECT_EQ(b.out(1), 5.0f);
    EXPECT_EQ(b.out(4), 8.0f);
}

TEST(Selectors, TrstFollowsAndHolds) {
    BlockBench b(kTrst, {.analog = 1, .digital = 1});
    b.rt.start();
    // Hold keeps the last followed value, 2, through inputs 3 and 4; releasing it passes 5 in the
    // same cycle.
    const struct {
        float x;
        int16_t hold;
        float y;
    } steps[] = {{1, 0, 1}, {2, 0, 2}, {3, 1, 2}, {4, 5, 2}, {5, 0, 5}};
    for (const auto& s : steps) {
        b.cycle({s.x}, {s.hold});
        EXPECT_EQ(b.out(1), s.y) << s.x;
    }
}

TEST(Selectors, ColdStartClearsWarmStartKeeps) {
    const struct {
        int type, analog, digital;
    } types[] = {{kSelv2, 5, 0}, {kSelc, 0, 1}, {kSelout, 1, 2}, {kTrst, 1, 1}};
    for (const auto& [type, analog, digital] : types) {
        BlockBench b(type, {.analog = analog, .digital = digital});
        const blocks::Unit u = b.rt.unit(kUnderTest);
        for (int n = 1; n <= u.row().analog_outputs; ++n) {
            u.set_aout(n, 9.0f);
        }
        // The warm start has to come first, because the cold start below clears the planted 9.
        b.rt.start(true);
        EXPECT_EQ(b.out(1), 9.0f) << type;
        b.rt.start(false);
        for (int n = 1; n <= (type == kSelout || type == kTrst ? 1 : u.row().analog_outputs); ++n) {
            EXPECT_EQ(b.out(n), 0.0f) << type << " output " << n;
        }
    }
}

} // namespace
} // namespace zm::device
