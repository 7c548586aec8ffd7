// The control stage against closed forms of the series PID, the pulse-width output against
// its duty cycle and period, and closed loops on a simulated PT3 process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/device/controllers/controller_fixture.h"

namespace zm::blocks::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A continuous controller in automatic with setpoint 60 (internal, no ramp).
Ctl automatic(uint8_t cfunc, float xp, float tn, float tv) {
    ControllerConfigFields f;
    f.cfunc = cfunc;
    Ctl c(f);
    c.set() = ParamSet{xp, xp, tn, tv, 10.0f, 10.0f};
    c.ret.wint = 60;
    c.in.x1 = 60;
    c.init();
    return c;
}

// Open loop: the deviation steps from 0 to e0 (the process value falls) after the controller
// settled; Y follows Kp (e + D + I) with the derivative filter of gain 4 and the integral
// over e + D. Compared within one cycle of the closed form or 1 % of it.
TEST(ControlStage, OpenLoopStepResponsesMatchSeriesPid) {
    struct Case {
        const char* name;
        float xp, tn, tv, e0;
        double seconds;
    };
    const Case cases[] = {
        {"PI Xp 50 Tn 20: Y = 20 + t", 50, 20, 0, 10, 60},
        {"P", 40, 0, 0, 10, 20},
        {"PID", 100, 20, 40, 10, 80},
        {"PD", 100, 0, 20, 8, 40},
    };
    for (const Case& k : cases) {
        Ctl c = automatic(kCont, k.xp, k.tn, k.tv);
        for (int n = 0; n < 20; ++n) {
            c.cycle();
        }
        ASSERT_FLOAT_EQ(c.out.y, 0.0f) << k.name;
        c.in.x1 = 60 - k.e0;
        const long double kp = 100.0L / k.xp;
        auto closed = [&](long double t) -> long double {
            if (t < 0) {
                return 0;
            }
            const long double e = k.e0;
            const long double d = k.tv > 0 ? 4 * e * std::exp(-4 * t / k.tv) : 0;
            long double i = 0;
            if (k.tn > 0) {
                i = e * t / k.tn + (k.tv > 0 ? e * k.tv / k.tn * (1 - std::exp(-4 * t / k.tv)) : 0);
            }
            return std::min<long double>(100, kp * (e + d + i));
        };
        const int cycles = static_cast<int>(k.seconds / 0.1);
        for (int n = 0; n < cycles; ++n) {
            c.cycle();
            const long double t = n * 0.1L;
            const long double want = closed(t);
            const long double tol = std::max(0.01L * std::fabs(want), std::fabs(want - closed(t - 0.1L)));
            ASSERT_NEAR(c.out.y, want, tol + 1e-4L) << k.name << " at t = " << t;
        }
        if (k.tn == 20 && k.tv == 0) {
            // The example of the documentation, to the cycle: Y = 20 + t.
            EXPECT_NEAR(c.out.y, 20.0 + (cycles - 1) * 0.1, 1e-3) << k.name;
        }
    }
}

// Tn below 5 ts integrates as if it were 5 ts.
TEST(ControlStage, ShortIntegralTimeCountsAsFiveCycles) {
    Ctl fast = automatic(kCont, 100, 0.1f, 0);
    Ctl five = automatic(kCont, 100, 0.5f, 0);
    for (Ctl* c : {&fast, &five}) {
        c->cycle();
        c->in.x1 = 59;
        for (int n = 0; n < 30; ++n) {
            c->cycle();
        }
    }
    EXPECT_FLOAT_EQ(fast.out.y, five.out.y);
    EXPECT_NEAR(five.out.y, 1.0 + 29 * 0.2, 1e-3);
}

// After a long time in the upper limit the integrator has been wound back, so the output
// leaves the limit within a second of the deviation changing sign.
TEST(ControlStage, AntiWindupReleasesWithinOneSecond) {
    for (float tv : {0.0f, 10.0f}) {
        Ctl c = automatic(kCont, 50, 20, tv);
        c.in.x1 = 10;  // 50 % below the setpoint: far beyond what the output can correct
        for (int n = 0; n < 20000; ++n) {
            c.cycle();
        }
        ASSERT_FLOAT_EQ(c.out.y, 100.0f);
        ASSERT_TRUE(std::isfinite(c.st.i_sum));
        c.in.x1 = 70;
        int cycles = 0;
        while (c.out.y >= 100.0f && cycles < 1000) {
            c.cycle();
            ++cycles;
        }
        EXPECT_LE(cycles * 0.1, 1.0) << "Tv " << tv;
    }
}

// Runs a controller against the PT3 process for the given time; returns x per cycle.
std::vector<double> run_loop(Ctl& c, Pt3& plant, double seconds) {
    std::vector<double> xs;
    const int cycles = static_cast<int>(seconds / c.st.ts + 0.5);
    for (int n = 0; n < cycles; ++n) {
        c.in.x1 = static_cast<float>(plant.out());
        c.cycle();
        plant.step(c.out.y, c.st.ts);
        xs.push_back(static_cast<double>(plant.out()));
    }
    return xs;
}

struct Metrics {
    double overshoot, settling, iae;
};

Metrics metrics(const std::vector<double>& x, double dt, double w) {
    Metrics m{0, 0, 0};
    for (size_t n = 0; n < x.size(); ++n) {
        m.overshoot = std::max(m.overshoot, (x[n] - w) / w);
        m.iae += std::fabs(w - x[n]) * dt;
        if (std::fabs(x[n] - w) > 0.02 * w) {
            m.settling = (n + 1) * dt;
        }
    }
    return m;
}

// The reference: the same series PID in continuous time (derivative on the process value,
// filter Tv / 4, integral over e + D), on the same PT3, integrated with RK4 at 1 ms.
Metrics reference_loop(double xp, double tn, double tv, double w, double seconds) {
    const long double kp = 100.0L / xp, h = 0.001L, lag = 10;
    long double s[5] = {0, 0, 0, 0, 0};  // plant x1..x3, derivative filter state, integral
    auto deriv = [&](const long double* v, long double* d) {
        const long double x = v[2];
        const long double e = w - x;
        const long double dd = tv > 0 ? 4 * (-x - v[3]) : 0;
        const long double u = e + dd;
        const long double y = std::clamp<long double>(kp * (u + v[4]), 0, 100);
        d[0] = (y - v[0]) / lag;
        d[1] = (v[0] - v[1]) / lag;
        d[2] = (v[1] - v[2]) / lag;
        d[3] = tv > 0 ? (-x - v[3]) / (tv / 4) : 0;
        d[4] = u / tn;
    };
    std::vector<double> xs;
    const int per_sample = 100;
    for (int n = 0; n < static_cast<int>(seconds / 0.1 + 0.5); ++n) {
        for (int j = 0; j < per_sample; ++j) {
            long double k1[5], k2[5], k3[5], k4[5], t[5];
            deriv(s, k1);
            for (int i = 0; i < 5; ++i) t[i] = s[i] + h / 2 * k1[i];
            deriv(t, k2);
            for (int i = 0; i < 5; ++i) t[i] = s[i] + h / 2 * k2[i];
            deriv(t, k3);
            for (int i = 0; i < 5; ++i) t[i] = s[i] + h * k3[i];
            deriv(t, k4);
            for (int i = 0; i < 5; ++i) s[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
        }
        xs.push_back(static_cast<double>(s[2]));
    }
    return metrics(xs, 0.1, w);
}

// The committed reference responses come from reference_loop (continuous time, RK4 at 1 ms);
// the test checks that it still reproduces them, and that the sampled controller (0.1 s) on
// the simulated process stays within 5 % of them.
TEST(ControlStage, ClosedLoopOnPt3MatchesReference) {
    struct Case {
        float xp, tn, tv;
        Metrics reference;
    };
    const Case cases[] = {
        {40, 25, 5, {0.123587, 70.4, 181.917}},
        {50, 25, 0, {0.331423, 143.2, 287.899}},
    };
    for (const Case& k : cases) {
        const Metrics want = reference_loop(k.xp, k.tn, k.tv, 10, 300);
        ASSERT_NEAR(want.overshoot, k.reference.overshoot, 1e-5) << k.xp;
        ASSERT_NEAR(want.settling, k.reference.settling, 0.05) << k.xp;
        ASSERT_NEAR(want.iae, k.reference.iae, 1e-3) << k.xp;

        ControllerConfigFields f;
        f.cfunc = kCont;
        f.cdiff = 1;  // derivative on the process value
        Ctl c(f);
        c.set() = ParamSet{k.xp, k.xp, k.tn, k.tv, 10, 10};
        c.ret.wint = 10;
        c.init();
        Pt3 plant(1, 10);
        const Metrics got = metrics(run_loop(c, plant, 300), 0.1, 10);
        EXPECT_NEAR(got.overshoot, want.overshoot, 0.05 * want.overshoot) << k.xp;
        EXPECT_NEAR(got.settling, want.settling, 0.05 * want.settling) << k.xp;
        EXPECT_NEAR(got.iae, want.iae, 0.05 * want.iae) << k.xp;
    }
}

// A 2-point controller in automatic: its heating contact alone, as a heater of 100 % or
// nothing, holds the PT3 process at the setpoint.
TEST(ControlStage, TwoPointContactHoldsTheSetpoint) {
    ControllerConfigFields f;
    f.cfunc = kTwoPoint;
    Ctl c(f);
    c.set() = ParamSet{40, 40, 25, 0, 2, 2};
    c.ret.wint = 50;
    c.init();
    Pt3 plant(1, 10);
    double sum = 0;
    int switches = 0, samples = 0;
    uint8_t prev = 0;
    for (int n = 0; n < 6000; ++n) {
        c.in.x1 = static_cast<float>(plant.out());
        c.cycle();
        plant.step(c.out.y1 ? 100 : 0, 0.1);
        if (n >= 4000) {
            sum += static_cast<double>(plant.out());
            ++samples;
            switches += c.out.y1 != prev;
        }
        prev = c.out.y1;
    }
    EXPECT_NEAR(sum / samples, 50.0, 0.5);
    EXPECT_GT(switches, 20);
}

// An empty span (Xn0 = Xn100) counts as 100 units, and a not-a-number working point never
// reaches the integrator: the output stays finite and recovers.
TEST(ControlStage, DegenerateSpanAndInvalidInputsKeepTheIntegratorFinite) {
    ControllerConfigFields f;
    f.cfunc = kCont;
    Ctl c(f);
    c.cfg.xn0 = c.cfg.xn100 = 50;
    c.set() = ParamSet{50, 50, 20, 10, 10, 10};
    c.ret.wint = 50;
    c.in.x1 = 50;
    c.init();
    for (int n = 0; n < 50; ++n) {
        c.cycle();
    }
    EXPECT_FLOAT_EQ(c.out.x_pct, 0.0f);
    EXPECT_FLOAT_EQ(c.out.y, 0.0f);
    c.in.x1 = 48;  // 2 units below: 2 % of the assumed 100-unit span
    c.cycle();
    EXPECT_FLOAT_EQ(c.out.x_pct, -2.0f);
    EXPECT_TRUE(std::isfinite(c.out.y));

    c.in.yadd = kNaN;
    for (int n = 0; n < 20; ++n) {
        c.cycle();
        ASSERT_TRUE(std::isfinite(c.st.i_sum));
        ASSERT_TRUE(std::isfinite(c.out.y));
    }
    c.in.yadd = 0;
    for (int n = 0; n < 20; ++n) {
        c.cycle();
    }
    EXPECT_GT(c.out.y, 4.0f);  // the proportional part alone gives 4 %
}

// Pulse-width output of the switching functions at a fixed manual output: duty Y / 100 over
// whole periods, and the period Tp / (4 y (1 - y)), so Tp itself at 50 %. Switching happens on
// whole cycles: each threshold is crossed by less than one cycle's step, which lengthens the
// period by less than ts (2 + y / (1 - y) + (1 - y) / y) and not at all at 50 %.
TEST(ControlStage, PulseWidthDutyAndPeriod) {
    struct Case {
        uint8_t cfunc;
        float y;
        bool cooling;
    };
    const Case cases[] = {
        {kTwoPoint, 30, false}, {kThreePoint, 30, false}, {kThreePoint, 50, false}, {kTwoPoint, 50, false},
        {kThreePoint, -30, true}, {kTwoPointDso, 70, false}, {kSwitchCont, 20, false}, {kContSwitch, -50, true},
    };
    for (const Case& k : cases) {
        ControllerConfigFields f;
        f.cfunc = k.cfunc;
        Ctl c(f);
        c.set() = ParamSet{100, 100, 20, 0, 10, 8};
        c.par.ymin = -100;
        c.par.y0 = k.y;  // the output base after a cold start
        c.ret.manual = 1;
        c.init();
        std::vector<int> rises;
        std::vector<uint8_t> pulse;
        uint8_t prev = 0;
        for (int n = 0; n < 6000; ++n) {
            c.cycle();
            ASSERT_FLOAT_EQ(c.out.y, k.y);
            const uint8_t p = k.cooling ? c.out.y2 : c.out.y1;
            ASSERT_EQ(k.cooling ? c.out.y1 : c.out.y2, 0);
            if (p && !prev) {
                rises.push_back(n);
            }
            pulse.push_back(p);
            prev = p;
        }
        const std::string name = std::to_string(k.cfunc) + " at " + std::to_string(k.y);
        ASSERT_GE(rises.size(), 10u) << name;
        const double y = std::fabs(k.y) / 100;
        const double tp = k.cooling ? 8 : 10;
        const double cycles = rises.back() - rises.front();
        const double period = cycles * 0.1 / (rises.size() - 1);
        const double ideal = tp / (4 * y * (1 - y));
        int on = 0;
        for (int n = rises.front(); n < rises.back(); ++n) {
            on += pulse[n];
        }
        EXPECT_NEAR(on / cycles, y, 0.005) << name;
        EXPECT_GE(period, ideal - 0.01) << name;
        EXPECT_LE(period, ideal + 0.1 * (2 + y / (1 - y) + (1 - y) / y)) << name;
        if (y == 0.5) {
            for (size_t i = 1; i < rises.size(); ++i) {
                ASSERT_EQ((rises[i] - rises[i - 1]) * 0.1, tp) << name;
            }
            EXPECT_EQ(on * 2, cycles) << name;
        }
    }
}

TEST(ControlStage, PulseWidthEnds) {
    for (float y : {0.0f, 100.0f}) {
        ControllerConfigFields f;
        f.cfunc = kThreePoint;
        Ctl c(f);
        c.set() = ParamSet{100, 100, 20, 0, 10, 10};
        c.par.y0 = y;
        c.ret.manual = 1;
        c.init();
        int on_cycles = 0, offs_after_on = 0;
        for (int n = 0; n < 3000; ++n) {
            c.cycle();
            EXPECT_EQ(c.out.y2, 0);
            on_cycles += c.out.y1;
            offs_after_on += on_cycles > 0 && !c.out.y1;
        }
        if (y == 0) {
            EXPECT_EQ(on_cycles, 0);
        } else {
            EXPECT_GT(on_cycles, 2900);
            EXPECT_EQ(offs_after_on, 0);
        }
    }
}

// A cycle time from a record beyond any offered (the float's end, infinity, no number) counts
// as the longest the pulse accumulator keeps: at half output neither contact pulses within
// minutes, and no cycle time becomes a count it cannot hold.
TEST(ControlStage, PulseWidthWithAnEndlessCycleTimeDoesNotPulse) {
    for (const float tp : {std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()}) {
        for (const float y : {50.0f, -50.0f}) {
            SCOPED_TRACE(std::to_string(tp) + " at " + std::to_string(y));
            ControllerConfigFields f;
            f.cfunc = kThreePoint;
            Ctl c(f);
            c.set() = ParamSet{100, 100, 20, 0, tp, tp};
            c.par.ymin = -100;
            c.par.y0 = y;
            c.ret.manual = 1;
            c.init();
            int pulses = 0;
            for (int n = 0; n < 3000; ++n) {
                c.cycle();
                pulses += c.out.y1 + c.out.y2;
            }
            EXPECT_EQ(pulses, 0);
        }
    }
}

// Signallers: contact 1 switches at +-Xsd1 / 2 around the setpoint and keeps its state in
// between; contact 2 switches on at LW + Xsd2 and off at LW. Off forces both to 0, a process
// value failure with CFail "Ymax" to 1.
TEST(ControlStage, SignallerHysteresis) {
    struct Step {
        float x;
        uint8_t xf, off, y1, y2;
    };
    // W 50, span 100: contact 1 on for X <= 49, off for X >= 51; contact 2 (LW 8, Xsd2 1)
    // on for X <= 57, off for X >= 58.
    const Step steps[] = {
        {50, 0, 0, 0, 0},     // the first cycle resets the contacts
        {48.9f, 0, 0, 1, 1},
        {49.5f, 0, 0, 1, 1},  // inside the hysteresis of contact 1: kept
        {51.2f, 0, 0, 0, 1},
        {50.5f, 0, 0, 0, 1},
        {57.5f, 0, 0, 0, 1},  // inside the band of contact 2: kept
        {58.1f, 0, 0, 0, 0},
        {57.5f, 0, 0, 0, 0},
        {56.9f, 0, 0, 0, 1},
        {40, 0, 1, 0, 0},     // off forces 0
        {60, 1, 0, 1, 1},     // failure with CFail "Ymax" forces 1
    };
    ControllerConfigFields f;
    f.cfunc = kSignal2;
    f.cfail = kFailYmax;
    Ctl c(f);
    c.par.xsd1 = 2;
    c.par.xsd2 = 1;
    c.par.lw = 8;
    c.ret.wint = 50;
    c.init();
    int n = 0;
    for (const Step& s : steps) {
        c.in.x1 = s.x;
        c.in.xf = s.xf;
        c.in.off = s.off;
        c.cycle();
        EXPECT_EQ(c.out.y1, s.y1) << "step " << n;
        EXPECT_EQ(c.out.y2, s.y2) << "step " << n;
        ++n;
    }
}

// Output limits by COVC: the override inputs narrow Ymin..Ymax; self-tuning switches them off.
TEST(ControlStage, OutputLimitsByOverride) {
    struct Case {
        uint8_t covc;
        float ymin, ymax, ovc_plus, ovc_minus;
        bool tuning;
        float lower, upper;
    };
    const Case cases[] = {
        {0, 0, 100, 10, 90, false, 0, 100},
        {1, 0, 100, 60, 0, false, 0, 60},
        {1, 0, 100, -10, 0, false, 0, 1},     // at least Ymin + 1
        {1, 50, 40, 30, 0, false, 50, 51},    // Ymin > Ymax - 1: Ymin + 1 above Ymin
        {2, 0, 100, 0, 30, false, 30, 100},
        {2, 0, 100, 0, 150, false, 99, 100},  // at most Ymax - 1
        {3, 0, 100, 60, 70, false, 59, 60},
        {3, -100, 100, 60, -20, true, -100, 100},
    };
    for (const Case& k : cases) {
        ControllerConfigFields f;
        f.covc = k.covc;
        Ctl c(f);
        c.par.ymin = k.ymin;
        c.par.ymax = k.ymax;
        c.in.ovc_plus = k.ovc_plus;
        c.in.ovc_minus = k.ovc_minus;
        c.st.tuning_owns = k.tuning;
        c.in.output_base = 1000;
        output_mode_select(c.core());
        EXPECT_EQ(c.st.y_lower, k.lower) << int(k.covc) << " " << k.ovc_plus << " " << k.ovc_minus;
        EXPECT_EQ(c.st.y_upper, k.upper) << int(k.covc) << " " << k.ovc_plus << " " << k.ovc_minus;
        EXPECT_EQ(c.st.y_mode, k.upper);  // the automatic output is held inside them
    }
}

// The process value by controller type.
TEST(ControlStage, ProcessValueByType) {
    struct Case {
        uint8_t ctype, ratio;
        float x1, x2, x3, n0, a, sfac, x;
    };
    const Case cases[] = {
        {kStandard, 0, 12, 5, 0, 3, 2, 4, 12},              // SFac and N0 do not act
        {kRatio, 0, 6, 4, 0, 2, 1, 1, 2},                  // (X1 + N0) / X2
        {kRatio, 1, 6, 2, 0, 2, 1, 1, 1},                  // (X1 + N0) / (X1 + X2)
        {kRatio, 2, 1, 4, 0, 1, 1, 1, 1},                  // (X2 - X1 + N0) / X2
        {kRatio, 1, 3, -3, 0, 0, 1, 1, 999999},           // divisor 0 becomes +1e-6, X limited
        {kRatio, 1, -3, 3, 0, 0, 1, 1, -29999},
        {kThreeElement, 0, 7, 9, 4, 0, 0, 1, 7},           // a = 0 controls X1 alone
        {kThreeElement, 0, 7, 9, 4, 0, 2, 1, 17},
    };
    for (const Case& k : cases) {
        ControllerConfigFields f;
        f.ctype = k.ctype;
        f.ratio = k.ratio;
        Ctl c(f);
        c.cfg.sfac = k.sfac;
        c.par.n0 = k.n0;
        c.par.a = k.a;
        c.in.x1 = k.x1;
        c.in.x2 = k.x2;
        c.in.x3 = k.x3;
        c.init();
        c.cycle();
        EXPECT_FLOAT_EQ(c.out.x * (k.ctype == kRatio ? k.sfac : 1), k.x) << int(k.ctype) << "/" << int(k.ratio);
    }
}

// Manual output: keys step by ts + 0.0001, 2.5 times that after 3 s and 10 times after 6 s.
TEST(ControlStage, ManualKeysAccelerate) {
    ControllerConfigFields f;
    f.cfunc = kCont;
    Ctl c(f);
    c.par.y0 = 20;
    c.ret.manual = 1;
    c.init();
    c.cycle();
    ASSERT_FLOAT_EQ(c.out.y, 20.0f);
    c.in.inc = 1;
    long double want = 20;
    long double hold = 0;
    for (int n = 0; n < 70; ++n) {
        c.cycle();
        hold += 0.1L;
        const long double step = (0.1L + 0.0001L) * (hold > 6.0001L ? 10 : hold > 3.0001L ? 2.5L : 1);
        want += step;
        ASSERT_NEAR(c.out.y, std::round(want * 10) / 10, 0.1001) << n;
    }
}

// An absolute output entered by the operator is taken at once, without the rate limit, in
// manual mode and in a failure with CFail "Y2/Yman" once its first cycle has set Y2.
TEST(ControlStage, AbsoluteOutputEnteredInTheManualModes) {
    for (const bool failure : {false, true}) {
        SCOPED_TRACE(failure ? "failure, Y2/Yman" : "manual");
        ControllerConfigFields f;
        f.cfunc = kCont;
        f.cfail = kFailY2Yman;
        Ctl c(f);
        c.par.y2 = 10;
        c.ret.manual = failure ? 0 : 1;
        c.init();
        c.in.xf = failure ? 1 : 0;
        c.cycle();
        c.cycle();
        ASSERT_EQ(c.out.am, 1);
        ASSERT_FLOAT_EQ(c.out.y, failure ? 10.0f : 0.0f);
        c.in.absolute_output = 37;
        c.in.output_value_entered = 1;
        c.cycle();
        EXPECT_FLOAT_EQ(c.out.y, 37.0f);
        c.cycle();
        EXPECT_FLOAT_EQ(c.out.y, 37.0f) << "kept";
    }
}

// A setpoint step of more than half the band, when the process already lies within half a
// band of the new setpoint, clears the integrator.
TEST(ControlStage, LargeSetpointStepResetsControlMemories) {
    for (float step : {20.0f, 30.0f}) {
        Ctl c = automatic(kCont, 50, 20, 0);
        c.in.x1 = 80;
        for (int n = 0; n < 100; ++n) {
            c.cycle();
        }
        ASSERT_GT(std::fabs(c.st.i_sum), 1.0f);
        c.in.wint = 60 + step;
        c.cycle();
        if (step > 25) {
            EXPECT_FLOAT_EQ(c.st.i_sum, 0.0f);
        } else {
            EXPECT_GT(std::fabs(c.st.i_sum), 1.0f);
        }
    }
}

} // namespace
} // namespace zm::blocks::testing
