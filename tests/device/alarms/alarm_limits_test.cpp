// ALLP and ALLV through the device runtime: the four alarms switching with the hysteresis,
// the limited output, crossed limits, the slope and offset selections, and ALLV's unwired
// limit inputs that do not limit.
#include <gtest/gtest.h>

#include "tests/device/block_fixture.h"

namespace zm::device {
namespace {

constexpr int kAllp = 40;
constexpr int kAllv = 41;

struct Step {
    float x, y;
    int16_t h1, h2, l1, l2;
};

void run_steps(BlockBench& b, std::initializer_list<Step> steps, std::initializer_list<float> more = {}) {
    for (const Step& s : steps) {
        if (more.size() == 0) {
            b.cycle({s.x}, {});
        } else {
            b.cycle({s.x, *more.begin(), *(more.begin() + 1)}, {});
        }
        EXPECT_FLOAT_EQ(b.out(1), s.y) << "x " << s.x;
        EXPECT_EQ(b.dout(1), s.h1) << "x " << s.x;
        EXPECT_EQ(b.dout(2), s.h2) << "x " << s.x;
        EXPECT_EQ(b.dout(3), s.l1) << "x " << s.x;
        EXPECT_EQ(b.dout(4), s.l2) << "x " << s.x;
    }
}

TEST(AlarmLimits, AlarmsSwitchWithHysteresis) {
    BlockBench b(kAllp, {.analog = 1});
    b.set_params({50, 40, -50, -40, 0, 2}); // H1 H2 L1 L2 X0 Xsd
    b.rt.start();
    run_steps(b, {
                     {0, 0, 0, 0, 0, 0},
                     {45, 45, 0, 1, 0, 0},
                     {39, 39, 0, 1, 0, 0}, // within the hysteresis: stays on
                     {38, 38, 0, 0, 0, 0},
                     {51, 50, 1, 1, 0, 0}, // limited to H1
                     {48.5f, 48.5f, 1, 1, 0, 0},
                     {48, 48, 0, 1, 0, 0},
                     {-45, -45, 0, 0, 0, 1},
                     {-51, -50, 0, 0, 1, 1},
                     {-48.5f, -48.5f, 0, 0, 1, 1},
                     {-48, -48, 0, 0, 0, 1},
                 });
}

TEST(AlarmLimits, CrossedLimitsGiveTheHighLimit) {
    BlockBench b(kAllp, {.analog = 1});
    b.set_params({-10, 9999, 10, -9999, 0, 1});
    b.rt.start();
    for (float x : {-100.0f, 0.0f, 100.0f}) {
        b.cycle({x}, {});
        EXPECT_EQ(b.out(1), -10.0f) << x;
    }
}

TEST(AlarmLimits, SlopeAndOffsetSelections) {
    // Slope: the change per cycle over the sample time of the slot.
    for (const auto& [slot, per_second] : {std::pair{1, 10.0f}, std::pair{4, 2.5f}}) {
        BlockBench b(kAllp, {.analog = 1, .slot = slot});
        b.set_config({1});
        b.rt.start();
        for (int i = 1; i <= 4; ++i) {
            b.cycle({static_cast<float>(i)}, {});
            EXPECT_FLOAT_EQ(b.out(1), per_second) << "slot " << slot << " cycle " << i;
        }
    }
    BlockBench b(kAllp, {.analog = 1});
    b.set_params({9999, 9999, -9999, -9999, 30, 1});
    b.set_config({2});
    b.rt.start();
    b.cycle({25}, {});
    EXPECT_EQ(b.out(1), -5.0f);
    // The selection is configuration: a new one waits for the next restart.
    b.set_config({0});
    b.cycle({25}, {});
    EXPECT_EQ(b.out(1), -5.0f);
    b.rt.start(true);
    b.cycle({25}, {});
    EXPECT_EQ(b.out(1), 25.0f);
}

TEST(AlarmLimits, AllvTakesItsFirstLimitsFromInputs) {
    {
        BlockBench b(kAllv, {.analog = 3});
        b.set_params({40, -40, 0, 2}); // H2 L2 X0 Xsd
        b.rt.start();
        run_steps(b, {{7, 5, 1, 0, 0, 0}, {4, 4, 1, 0, 0, 0}, {3, 3, 0, 0, 0, 0}, {-8, -6, 0, 0, 1, 0}}, {5, -6});
    }
    BlockBench b(kAllv, {.analog = 3, .analog_wired = {true, false, false}});
    b.rt.start();
    run_steps(b, {{1e6f, 1e6f, 0, 1, 0, 0}, {-1e6f, -1e6f, 0, 0, 0, 1}});
}

} // namespace
} // namespace zm::device
