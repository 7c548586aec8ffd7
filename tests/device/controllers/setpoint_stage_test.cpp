// The setpoint stage: ramps against double arithmetic, sources, hold and storing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/device/controllers/controller_fixture.h"

namespace zm::blocks::testing {
namespace {

Ctl ramping(float x, float up, float down) {
    Ctl c;
    c.par.w0 = -1000;
    c.par.w100 = 200000;
    c.par.grw_plus = up;
    c.par.grw_minus = down;
    c.par.a = 0.001f;  // keep the snap band out of the way
    c.in.x1 = x;
    c.ret.wint = x;
    c.init();
    return c;
}

// A ramp starts at the process value and moves Grw x ts / 60 per cycle. The carries keep it
// on the exact line even where a float Weff cannot hold the step.
TEST(SetpointStage, RampsFollowDoubleArithmetic) {
    struct Case {
        float start, target, gradient;
    };
    const Case cases[] = {
        {0, 50, 6},                // 0.01 per cycle
        {50, 0, 6},                // the same downwards
        {100000, 100010, 0.6f},    // 0.001 per cycle on a Weff whose resolution is 0.0078
        {1000, 999, 0.012f},       // 0.00002 per cycle
    };
    for (const Case& k : cases) {
        const bool up = k.target > k.start;
        Ctl c = ramping(k.start, up ? k.gradient : kOffValue, up ? kOffValue : k.gradient);
        c.cycle();  // the first cycle starts the ramp at X
        c.in.wint = k.target;
        const double step = static_cast<double>(k.gradient) * 0.1 / 60 * (up ? 1 : -1);
        const double cycles_to_go = (static_cast<double>(k.target) - k.start) / step;
        const int cycles = static_cast<int>(std::ceil(cycles_to_go - 1e-9));
        const double ulp = std::nextafter(std::fabs(std::fmax(k.start, k.target)), 1e30f) - std::fabs(std::fmax(k.start, k.target));
        for (int n = 1; n < cycles; ++n) {
            c.cycle();
            const double want = k.start + n * step;
            ASSERT_NEAR(c.out.weff, want, ulp) << k.start << " -> " << k.target << " cycle " << n;
            // Weff lands on the target once the exact line is within its resolution.
            if (std::fabs(want - k.target) > ulp) {
                ASSERT_EQ(c.out.setpoint_reached, 0) << k.start << " cycle " << n;
                ASSERT_EQ(c.out.setpoint_status & 8, 8);
            }
        }
        c.cycle();
        EXPECT_EQ(c.out.weff, k.target) << k.start << " -> " << k.target;
        EXPECT_EQ(c.out.setpoint_reached, 1);
    }
}

TEST(SetpointStage, WithoutGradientsWeffJumpsAndIsLimited) {
    Ctl c = ramping(10, kOffValue, kOffValue);
    c.par.w100 = 80;
    c.cycle();
    EXPECT_EQ(c.out.weff, 10);
    c.in.wint = 70;
    c.cycle();
    EXPECT_EQ(c.out.weff, 70);
    c.in.wint = 95;
    c.cycle();
    EXPECT_EQ(c.out.weff, 80);
    EXPECT_EQ(c.out.w, 95);
}

// w stop freezes Weff, also across a switch to W2 and back; the ramp resumes afterwards.
TEST(SetpointStage, HoldFreezesEveryBranch) {
    Ctl c = ramping(0, 60, 60);
    c.cycle();
    c.in.wint = 50;
    for (int n = 0; n < 10; ++n) {
        c.cycle();
    }
    const float held = c.out.weff;
    EXPECT_NEAR(held, 1.0f, 1e-5f);
    c.in.wstop = 1;
    c.in.ww2 = 1;
    c.cycle();
    c.in.ww2 = 0;
    c.cycle();
    c.cycle();
    EXPECT_EQ(c.out.weff, held);
    EXPECT_EQ(c.out.setpoint_status & 4, 4);
    c.in.wstop = 0;
    c.cycle();
    EXPECT_GT(c.out.weff, held);
}

// Switching to W2 starts its ramp at X; back from W2 while x f is set jumps to the target.
TEST(SetpointStage, W2AndSwitchBack) {
    Ctl c = ramping(20, kOffValue, kOffValue);
    c.par.grw2 = 60;  // 0.1 per cycle
    c.par.w2 = 30;
    c.in.gradients_changed = 1;
    c.cycle();
    c.cycle();
    c.in.w2_cmd = 1;
    c.cycle();
    EXPECT_EQ(c.out.w2_active, 1);
    EXPECT_NEAR(c.out.weff, 20.1f, 1e-4f);
    EXPECT_EQ(c.ret.w2_switch, 1);
    EXPECT_EQ(c.st.w2_switch_changed, 1);
    c.in.w2_cmd = 0;
    c.in.xf = 1;
    c.in.wint = 40;
    c.cycle();
    EXPECT_EQ(c.out.weff, 40);
}

// Entry state 1 changes the setpoint in use without storing it; entry state 2 stores it.
TEST(SetpointStage, EntryStateStoresOnlyWhenAsked) {
    Ctl c = ramping(0, kOffValue, kOffValue);
    c.cycle();
    c.in.wint = 25;
    c.in.setpoint_entry = 1;
    c.cycle();
    EXPECT_EQ(c.out.weff, 25);
    EXPECT_EQ(c.ret.wint, 0);
    EXPECT_EQ(c.st.wint_store, 0);
    c.in.wint = 35;
    c.in.setpoint_entry = 2;
    c.cycle();
    EXPECT_EQ(c.out.weff, 35);
    EXPECT_EQ(c.ret.wint, 35);
    EXPECT_EQ(c.in.stored_wint, 35);
    EXPECT_EQ(c.st.wint_store, 1);
}

// xw sup stays up while Weff moves and falls 1600 ms after the last change.
TEST(SetpointStage, DeviationSuppressionFollowsWeffChanges) {
    Ctl c = ramping(0, 6, kOffValue);
    c.cycle();
    c.in.wint = 1;
    c.cycle();
    while (!c.out.setpoint_reached) {
        c.cycle();
        ASSERT_EQ(c.out.xw_sup, 1);
    }
    int cycles = 0;
    while (c.out.xw_sup && cycles < 100) {
        c.cycle();
        ++cycles;
    }
    // The reaching cycle counts as the last change; one cycle of tolerance for the timer sum.
    EXPECT_NEAR(cycles * 0.1, 1.6, 0.1);
}

// SP/Casc: the external setpoint, and PV-tracking on the switch to internal.
TEST(SetpointStage, CascadeAndProcessValueTracking) {
    ControllerConfigFields f;
    f.spfunc = 1;
    f.wtrac = 2;
    Ctl c(f);
    c.in.x1 = 42;
    c.in.wext = 55;
    c.init();
    c.cycle();
    EXPECT_EQ(c.out.wewi, 0);
    EXPECT_EQ(c.out.weff, 55);
    c.in.track = 1;
    c.in.internal_cmd = 1;
    c.cycle();
    EXPECT_EQ(c.out.wewi, 1);
    EXPECT_EQ(c.ret.wint, 42);
    EXPECT_EQ(c.out.weff, 42);
    EXPECT_EQ(c.ret.internal_switch, 1);
}

// The selector offers the switches the configuration and W Block allow; the choice pair walks
// only the offered values, and the walk through it ends on the last one.
TEST(SetpointStage, SwitchSelectorChoices) {
    struct Case {
        uint8_t spfunc;
        int16_t w_block;
        bool internal, w2;
        uint8_t link;
        std::vector<int16_t> offered;
    };
    const uint8_t master[5] = {1, 1, 0, 0, 1};
    const Case cases[] = {
        {1, 3, true, false, 0, {0, 1, 3}},
        {1, 3, false, true, 0, {0, 2, 4}},
        {0, 3, true, false, 0, {0, 3}},   // Set-point: no external switch
        {1, 1, true, false, 0, {0, 3}},   // Block We
        {1, 2, true, true, 0, {0, 1}},    // Block W2
        {1, 0, true, true, 0, {0}},       // Block All
        {1, 3, false, false, 1, {0, 1, 3}},  // a cascade slave takes the master's internal/external
        {1, 3, false, false, 9, {0, 1, 4}},  // and with link bit 3 also its W2 switch
    };
    for (const Case& k : cases) {
        uint8_t flags[5];
        setpoint_switch_options(k.spfunc, k.w_block, k.internal, k.w2, k.link, master, flags);
        std::vector<int16_t> walked{setpoint_switch_prev_choice(flags, 0)};
        for (int guard = 0; guard < 10; ++guard) {
            const int16_t next = setpoint_switch_next_choice(flags, walked.back());
            if (next == walked.back()) {
                break;
            }
            walked.push_back(next);
        }
        EXPECT_EQ(walked, k.offered) << int(k.spfunc) << "/" << k.w_block << "/" << int(k.link);
        // Previous steps down through the offered values; above 4 it lands on the highest.
        for (size_t i = 1; i < walked.size(); ++i) {
            EXPECT_EQ(setpoint_switch_prev_choice(flags, walked[i]), walked[i - 1]);
        }
        EXPECT_EQ(setpoint_switch_prev_choice(flags, 7), k.offered.back());
    }
}

} // namespace
} // namespace zm::blocks::testing
