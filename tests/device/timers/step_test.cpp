// STEP through the device runtime: stepping on the end inputs, skip, stop, reset, the end
// at step 10, and the cascade offset.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "blockserver/blocks/frame/state_words.h"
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

// X02 finishes at a warm restart what a power failure cut short: an output write from the
// saved copy, a reset from the start; otherwise the step and output stay. Its two state words
// hold the step with the marks of a write (0x200) or reset (0x400) under way, and the output.
TEST(Step, OlderWarmRestartFinishesTheInterruptedWrite) {
    struct Case {
        const char* what;
        const blockserver::BuildData& (*build)();
        int16_t marks;
        float output;
        int16_t step;
    };
    const Case cases[] = {
        {"write under way", blockserver::catalogue_ZB84X02, 0x200, 3, 2},
        {"reset under way", blockserver::catalogue_ZB84X02, 0x400, 1, 0},
        {"nothing under way", blockserver::catalogue_ZB84X02, 0, 7, 2},
        {"other builds keep the output", blockserver::catalogue_ZB84X03, 0, 7, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockBench b(kStep, {.analog = 1, .digital = 13, .analog_wired = {false}, .build = c.build});
        b.rt.start();
        run(b, {{0, 0, 0, 0, 1, 1}, {1, 0, 0, 0, 2, 1}});
        const blocks::StateWords s(BlockBench::kUnderTest);
        const bool x02 = c.build == blockserver::catalogue_ZB84X02;
        if (x02) {
            ASSERT_EQ(s.word(1), 2) << "the output written last";
            // The power failed in the middle: the saved copy says 3, the output still shows 7.
            s.set_word(0, static_cast<int16_t>(s.word(0) | c.marks));
            s.set_word(1, 3);
        }
        b.rt.unit(BlockBench::kUnderTest).set_aout(1, 7.0f);
        ASSERT_TRUE(b.rt.start(true));
        EXPECT_EQ(b.out(1), c.output);
        EXPECT_EQ(s.word(0), c.step) << "step, marks cleared";
        // The sequence goes on from there.
        run(b, {{c.step == 0 ? 0 : 2, 0, 0, 0, static_cast<float>(c.step == 0 ? 1 : 3), 1}});
    }
}

} // namespace
} // namespace zm::device
