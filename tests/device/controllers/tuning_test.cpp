// Self-tuning against a PT3 process simulated here, judged by the inflection-tangent values
// of that process, and its failure outcomes; parameter-set selection.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/device/controllers/controller_fixture.h"

namespace zm::blocks::testing {
namespace {

struct TuningRun {
    int cycles = 0;
    bool ended = false;
};

// Runs until o run falls after having risen, or the time is up.
TuningRun tune(Ctl& c, Pt3& plant, double seconds) {
    TuningRun r;
    bool started = false;
    const int limit = static_cast<int>(seconds / c.st.ts);
    for (; r.cycles < limit; ++r.cycles) {
        c.in.x1 = static_cast<float>(plant.out());
        c.cycle();
        plant.step(c.out.y, c.st.ts, 4);
        started = started || c.out.o_run;
        if (started && (!c.out.o_run || c.out.o_err)) {
            r.ended = true;
            break;
        }
    }
    return r;
}

Ctl tuner(float setpoint, float tn, float tv) {
    ControllerConfigFields f;
    f.cfunc = kCont;
    Ctl c(f);
    c.set() = ParamSet{100, 100, tn, tv, 10, 10};
    c.ret.wint = setpoint;
    c.par.yoptm = 0;
    c.par.dyopt = 100;
    c.init();
    c.in.tuning_request = 1;
    return c;
}

// PT3 with K 1 and T 10 s: the inflection tangent gives Tu = 8.05 s and Tg = 36.9 s, so
// Vmax = 100 % / Tg = 2.71 %/s for a 100 % step. Sampled at 0.1 s the method must find Tu
// within one cycle and Vmax within 1 %.
TEST(Tuning, FindsDelayAndSlopeOfPt3) {
    // Closed forms of the PT3 step response 1 - e^-s (1 + s + s^2 / 2), s = t / T: the
    // inflection at s = 2, the slope there K e^-2 2 / T, the tangent's zero at Tu.
    const long double s = 2, e = std::exp(-s);
    const long double x_infl = 1 - e * (1 + s + s * s / 2);
    const long double slope = e * s * s / 2 / 10;  // per second, K = 1, T = 10
    const long double tu = 20 - x_infl / slope;
    ASSERT_NEAR(tu, 8.05L, 0.01L);
    ASSERT_NEAR(100 * slope, 2.71L, 0.01L);

    for (float tv : {0.0f, 10.0f}) {
        Ctl c = tuner(90, 20, tv);
        Pt3 plant(1, 10);
        const TuningRun r = tune(c, plant, 600);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(c.out.o_err, 0);
        EXPECT_EQ(c.ret.ores_heat, 2);
        EXPECT_NEAR(c.ret.tu_heat, static_cast<double>(tu), 0.1);
        EXPECT_NEAR(c.ret.vmax_heat, static_cast<double>(100 * slope), 0.01 * 2.71);
        // The parameters follow from Tu and Vmax; the structure (PI or PID) is kept.
        const ParamSet& p = c.set();
        const double v = (c.ret.tu_heat / 0.1) * (c.ret.vmax_heat * 0.1);
        const double f = 0.1 / c.ret.tu_heat + 1;
        EXPECT_NEAR(p.xp1, (tv == 0 ? 2.6 : 1.7) * f * v, 1e-3 * p.xp1);
        EXPECT_EQ(p.xp2, p.xp1);
        EXPECT_EQ(p.tv == 0, tv == 0);
        EXPECT_NEAR(p.tp1, c.ret.tu_heat / 4, 1e-4);
        EXPECT_EQ(c.st.set_stored, 1);
        // Back in automatic: the mode stage saw o run fall.
        c.cycle();
        EXPECT_EQ(c.st.mode, 0);
        EXPECT_EQ(c.in.tuning_request, 0);
    }
}

// A two-sided controller tunes heating, runs in automatic on the new parameters until the
// process rests at the setpoint, then steps to -dYopt and tunes the cooling side on the same
// process; the set is stored after the cooling experiment. The cooling response heads back
// towards the rest value, so it may end near it (outcome 6) before the steepest slope, with
// values up to the true ones.
TEST(Tuning, TwoSidedRunsBothExperiments) {
    ControllerConfigFields f;
    f.cfunc = kSplitRange;
    Ctl c(f);
    c.set() = ParamSet{100, 100, 20, 0, 10, 10};
    c.par.ymin = -100;
    c.ret.wint = 90;
    c.init();
    c.in.tuning_request = 1;
    Pt3 plant(1, 10);
    const TuningRun r = tune(c, plant, 3600);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(c.out.o_err, 0);
    EXPECT_EQ(c.ret.ores_heat, 2);
    EXPECT_NEAR(c.ret.tu_heat, 8.05, 0.1);
    EXPECT_TRUE(c.ret.ores_cool == 2 || c.ret.ores_cool == 6) << int(c.ret.ores_cool);
    EXPECT_GT(c.ret.tu_cool, 7.0);
    EXPECT_LT(c.ret.tu_cool, 8.05 + 0.1);
    EXPECT_GT(c.ret.vmax_cool, 2.4);
    EXPECT_LT(c.ret.vmax_cool, 2.71 * 1.01);
    const double v = (c.ret.tu_cool / 0.1) * (c.ret.vmax_cool * 0.1);
    EXPECT_NEAR(c.set().xp2, 2.6 * (0.1 / c.ret.tu_cool + 1) * v, 1e-3 * c.set().xp2);
    EXPECT_NEAR(c.set().tp2, c.ret.tu_cool / 4, 1e-4);
}

// The failure outcomes, each on its own case.
TEST(Tuning, FailureOutcomes) {
    struct Case {
        const char* name;
        float setpoint, x0, gain, dyopt;
        int outcome;
    };
    const Case cases[] = {
        {"output step below 5 %", 90, 0, 1, 4, 7},
        {"no rise within an hour", 90, 0, 0, 100, 3},
        {"process beyond the setpoint", 20, 40, 1, 50, 8},
        {"setpoint too close: an hour at rest", 45, 40, 1, 50, 8},
    };
    for (const Case& k : cases) {
        Ctl c = tuner(k.setpoint, 20, 0);
        c.par.dyopt = k.dyopt;
        c.par.yoptm = k.x0;  // the process rests where it starts
        Pt3 plant(k.gain, 10);
        for (long double& x : plant.x) {
            x = k.x0;
        }
        const TuningRun r = tune(c, plant, 2 * 3600 + 300);
        ASSERT_TRUE(r.ended) << k.name;
        c.cycle();
        EXPECT_EQ(c.out.o_err, 1) << k.name;
        EXPECT_EQ(c.ret.ores_heat, k.outcome) << k.name;
        EXPECT_EQ(c.st.mode, 2) << k.name;
        if (k.outcome == 8 && k.setpoint > k.x0) {
            EXPECT_EQ(c.st.ready, 1) << k.name;
            EXPECT_GT(r.cycles * 0.1, 3600) << k.name;
        }
        // Withdrawing the request leads back to automatic through the waiting mode.
        c.in.tuning_request = 0;
        c.cycle();
        EXPECT_EQ(c.st.mode, 10) << k.name;
        for (int n = 0; n < 3 && c.st.mode != 0; ++n) {
            c.cycle();
        }
        EXPECT_EQ(c.st.mode, 0) << k.name;
        EXPECT_EQ(c.out.o_run, 0) << k.name;
    }
}

// Withdrawing the request while tuning waits for rest leads through mode 10 back to
// automatic once o run has fallen.
TEST(Tuning, WithdrawnWhileRunning) {
    Ctl c = tuner(90, 20, 0);
    Pt3 plant(1, 10);
    ASSERT_FALSE(tune(c, plant, 10).ended);
    ASSERT_EQ(c.st.mode, 1);
    ASSERT_EQ(c.out.o_run, 1);
    c.in.tuning_request = 0;
    c.cycle();
    EXPECT_EQ(c.st.mode, 10);
    int cycles = 0;
    while (c.st.mode != 0 && cycles < 10) {
        c.cycle();
        ++cycles;
        ASSERT_TRUE(c.st.mode == 10 || c.st.mode == 0);
    }
    EXPECT_EQ(c.st.mode, 0);
    EXPECT_EQ(c.out.o_run, 0);
    EXPECT_EQ(c.st.manual, 0);
    EXPECT_EQ(c.st.tuning_owns, 0);
    // Bumpless from the rest output 0: the integrator climbs by Kp e ts / Tn = 0.45 a cycle.
    for (int n = 1; n <= 5; ++n) {
        c.cycle();
        EXPECT_NEAR(c.out.y, 0.45 * n, 0.05) << n;
    }
}

// A P controller before tuning stays a P controller.
TEST(Tuning, StructureIsKept) {
    Ctl c;
    c.set() = ParamSet{50, 50, 0, 0, 10, 10};
    const Core core = c.core();
    c.st.active = c.set();
    tuning_compute_params(core, 0, 80.5f, 0.271f * 0.1f);
    EXPECT_EQ(c.st.active.tn, 0);
    EXPECT_EQ(c.st.active.tv, 0);
    const double v = 80.5 * 0.0271, f = 0.1 / 8.05 + 1;
    EXPECT_NEAR(c.st.active.xp1, f * v, 1e-4);
}

// The operator's set selection switches the active set and is retained; other sources use
// the first set.
TEST(Tuning, ParameterSetSelection) {
    ControllerConfigFields f;
    f.set_source = 2;
    Ctl c(f);
    c.par.set_count = 6;
    c.par.sets[3].xp1 = 33;
    c.init();
    c.cycle();
    EXPECT_EQ(c.out.set_in_use, 0);
    c.in.set_selection = 3;
    c.cycle();
    EXPECT_EQ(c.out.set_in_use, 3);
    EXPECT_EQ(c.ret.param_set, 3);
    EXPECT_EQ(c.st.active.xp1, 33);
    EXPECT_EQ(c.st.set_changed, 1);

    Ctl restarted(f);
    restarted.par = c.par;
    restarted.ret = c.ret;
    restarted.in.set_selection = 3;
    restarted.init();
    EXPECT_EQ(restarted.st.active.xp1, 33);

    f.set_source = 0;
    Ctl fixed(f);
    fixed.par = c.par;
    fixed.in.set_selection = 3;
    fixed.init();
    fixed.cycle();
    EXPECT_EQ(fixed.out.set_in_use, 0);
}

} // namespace
} // namespace zm::blocks::testing
