#pragma once
// The six controller records on the bench, and a PT3 process simulated here, independently
// of the code under test.
#include <cmath>

#include "blockserver/blocks/controllers/stages.h"

namespace zm::blocks::testing {

struct Ctl {
    ControllerInputs in;
    ControllerOutputs out;
    ControllerParams par;
    ControllerConfig cfg;
    ControllerState st;
    ControllerRetained ret;

    explicit Ctl(const ControllerConfigFields& f = {}, float ts = 0.1f) {
        cfg = ControllerConfig::pack(f);
        st.ts = ts;
    }
    ParamSet& set() { return par.sets[0]; }
    void init() { controller_init(&in, &out, &par, &cfg, &st, &ret); }
    void cycle() { controller_cycle(&in, &out, &par, &cfg, &st, &ret); }
    Core core() { return Core{in, out, par, cfg, st, ret}; }
};

// Three equal first-order lags, gain k, time constant t each, integrated with RK4 in long
// double over sub-steps of one controller cycle; the input is held over the cycle.
struct Pt3 {
    long double k, t;
    long double x[3] = {0, 0, 0};

    Pt3(long double gain, long double lag) : k(gain), t(lag) {}
    long double out() const { return x[2]; }
    void step(long double u, long double dt, int substeps = 20) {
        const long double h = dt / substeps;
        auto f = [&](const long double* s, long double* d) {
            d[0] = (k * u - s[0]) / t;
            d[1] = (s[0] - s[1]) / t;
            d[2] = (s[1] - s[2]) / t;
        };
        for (int n = 0; n < substeps; ++n) {
            long double k1[3], k2[3], k3[3], k4[3], s[3];
            f(x, k1);
            for (int i = 0; i < 3; ++i) s[i] = x[i] + h / 2 * k1[i];
            f(s, k2);
            for (int i = 0; i < 3; ++i) s[i] = x[i] + h / 2 * k2[i];
            f(s, k3);
            for (int i = 0; i < 3; ++i) s[i] = x[i] + h * k3[i];
            f(s, k4);
            for (int i = 0; i < 3; ++i) x[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
        }
    }
};

} // namespace zm::blocks::testing
