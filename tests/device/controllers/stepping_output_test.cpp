// Three-point stepping output: counted moves outside automatic, the keys, and the pulses of
// automatic operation against the motor travel the PI increments ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/device/controllers/controller_fixture.h"

namespace zm::blocks::testing {
namespace {

Ctl stepper(uint8_t cfail = 1) {
    ControllerConfigFields f;
    f.cfunc = kStepping;
    f.cfail = cfail;
    Ctl c(f);
    c.par.tm = 30;  // 3 cycles per % of travel at 0.1 s
    return c;
}

// CFail "Ymin" closes the motor for 1.1 Tm and stops; "Ymax" opens it as long. A travel time
// from a record without end drives to the end for as long as the failure lasts; one that is no
// number gives no travel to count, and the motor stays.
TEST(SteppingOutput, FailureDrivesToTheEnd) {
    const int travel = static_cast<int>(1.1 * 30 / 0.1 + 0.5);
    struct Row { uint8_t cfail; float tm; int driven; };
    for (const Row& r : {Row{kFailYmin, 30, travel}, Row{kFailYmax, 30, travel}, Row{kFailYmax, 3.4e38f, 1000},
                         Row{kFailYmin, std::numeric_limits<float>::infinity(), 1000},
                         Row{kFailYmax, std::numeric_limits<float>::quiet_NaN(), 0}}) {
        Ctl c = stepper(r.cfail);
        c.par.tm = r.tm;
        c.init();
        c.cycle();
        c.in.xf = 1;
        int open = 0, close = 0;
        for (int n = 0; n < 1000; ++n) {
            c.cycle();
            open += c.out.y1;
            close += c.out.y2;
        }
        EXPECT_EQ(r.cfail == kFailYmin ? close : open, r.driven) << r.tm;
        EXPECT_EQ(r.cfail == kFailYmin ? open : close, 0) << r.tm;
    }
}

// Manual: holding inc keeps y1 on; dec pressed as well does not switch y2 on.
TEST(SteppingOutput, ManualKeys) {
    Ctl c = stepper();
    c.ret.manual = 1;
    c.init();
    c.cycle();
    c.in.inc_key = 1;
    for (int n = 0; n < 20; ++n) {
        c.cycle();
        ASSERT_EQ(c.out.y1, 1);
        ASSERT_EQ(c.out.y2, 0);
        c.in.dec_key = n >= 10;
    }
    c.in.inc_key = 0;
    c.cycle();
    c.cycle();
    EXPECT_EQ(c.out.y1, 0);
    EXPECT_EQ(c.out.y2, 1);
}

// Automatic: over a deviation held constant the motor runs Kp e (1 + t / Tn) % of travel,
// to within the dead zone.
TEST(SteppingOutput, PulsesFollowTheIncrements) {
    for (float e : {5.0f, -8.0f}) {
        Ctl c = stepper();
        c.set() = ParamSet{100, 100, 20, 0, 10, 10};
        c.par.tpuls = kOffValue;
        c.par.xsh = 0.5f;
        c.ret.wint = 50;
        c.in.x1 = 50;
        c.init();
        for (int n = 0; n < 10; ++n) {
            c.cycle();
        }
        c.in.x1 = 50 - e;
        int travel = 0;
        const int seconds = 40;
        for (int n = 0; n < seconds * 10; ++n) {
            c.cycle();
            travel += c.out.y1 - c.out.y2;
            ASSERT_FALSE(c.out.y1 && c.out.y2);
        }
        const double want = e * (1.0 + seconds / 20.0);  // Kp = 1
        EXPECT_NEAR(travel / 3.0, want, 1.0) << e;
    }
}

// COVC "OVC+" on a stepping controller: d ovc- takes the contacts over when no close pulse
// runs, and gives them back once it is clear and the controller closes.
TEST(SteppingOutput, DigitalOverride) {
    ControllerConfigFields f;
    f.cfunc = kStepping;
    f.covc = 1;
    Ctl c(f);
    c.par.tm = 30;
    c.ret.wint = 50;
    c.in.x1 = 50;
    c.init();
    c.cycle();
    c.in.dovc_minus = 1;
    c.cycle();
    EXPECT_EQ(c.out.override_status, 2);
    EXPECT_EQ(c.out.y1, 0);
    EXPECT_EQ(c.out.y2, 1);
    c.in.dovc_plus = 1;  // both pins: y2 alone
    c.cycle();
    EXPECT_EQ(c.out.y1, 0);
    EXPECT_EQ(c.out.y2, 1);
    c.in.dovc_plus = c.in.dovc_minus = 0;
    c.in.x1 = 80;  // a close pulse is asked for
    int cycles = 0;
    while (c.out.override_status != 0 && cycles < 50) {
        c.cycle();
        ++cycles;
    }
    EXPECT_EQ(c.out.override_status, 0);
    EXPECT_EQ(c.out.y2, 1);
}

} // namespace
} // namespace zm::blocks::testing
