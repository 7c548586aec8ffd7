#pragma once
// The control loop of tests/data/control_loop.edg and the closed-loop reference it settles
// to. CONTR 100 (continuous PI: Xp 100 %, so gain 1; Tn 6 s; Tv 0) holds its internal set
// point W (value slot) and drives a plant of two LAG blocks, 101 (T 4 s) and 102 (T 2 s),
// whose output is the controller's process value. All run in the 100 ms slot. L1READ 1
// reads X (X 1), Y (X 2) and Weff (X 3) for the trend program.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "tests/support/build_paths.h"

namespace zm::online::test {

inline std::string control_loop_file() { return std::string(zm::test::source_dir()) + "/tests/data/control_loop.edg"; }

struct ControlLoop {
    static constexpr int controller = 100, first_lag = 101, second_lag = 102, l1read = 1;
    static constexpr float set_point = 60.0f;
    static constexpr double gain = 1.0, tn = 6.0, t1 = 4.0, t2 = 2.0, tick = 0.1;
};

struct LoopSample {
    double x = 0, y = 0;
};

// The loop in continuous time, from rest with the set point stepped to W at t = 0, sampled
// every tick: the PI law y = K (e + 1/Tn int e) with e = W - x, clamped to 0..100 %, on
// two first-order lags. Integrated by classic Runge-Kutta at a hundredth of a tick.
inline std::vector<LoopSample> control_loop_reference(int ticks) {
    using L = ControlLoop;
    std::vector<LoopSample> out;
    // State: integral of e, the first lag's output, the second lag's output (x).
    double s[3] = {0, 0, 0};
    const auto output = [](const double* v) {
        const double e = L::set_point - v[2];
        return std::clamp(L::gain * (e + v[0] / L::tn), 0.0, 100.0);
    };
    const auto slope = [&](const double* v, double* d) {
        d[0] = L::set_point - v[2];
        d[1] = (output(v) - v[1]) / L::t1;
        d[2] = (v[1] - v[2]) / L::t2;
    };
    constexpr int steps = 100;
    const double h = L::tick / steps;
    for (int k = 0; k <= ticks; ++k) {
        out.push_back({s[2], output(s)});
        for (int i = 0; i < steps; ++i) {
            double k1[3], k2[3], k3[3], k4[3], v[3];
            slope(s, k1);
            for (int j = 0; j < 3; ++j) v[j] = s[j] + h / 2 * k1[j];
            slope(v, k2);
            for (int j = 0; j < 3; ++j) v[j] = s[j] + h / 2 * k2[j];
            slope(v, k3);
            for (int j = 0; j < 3; ++j) v[j] = s[j] + h * k3[j];
            slope(v, k4);
            for (int j = 0; j < 3; ++j) s[j] += h / 6 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
        }
    }
    return out;
}

// How far the device's loop may stray from the reference: it computes once a tick, each
// block from the values of the tick before (the controller sees the plant one tick late,
// the lags are backward-Euler steps), so its response lags the continuous one by a few
// ticks. Three ticks of the steepest slope the reference shows bound that.
inline double control_loop_tolerance(const std::vector<LoopSample>& reference) {
    double steepest = 0;
    for (std::size_t k = 1; k < reference.size(); ++k) {
        steepest = std::max(steepest, std::fabs(reference[k].x - reference[k - 1].x));
    }
    return 3 * steepest;
}

} // namespace zm::online::test
