// One cycle of the controller core for 1,000 continuous PID controllers, each closing a loop
// on its own first-order process, beside a textbook series PID of the same arithmetic (filtered
// derivative, integral with back-calculation, output limits) over plain arrays. The ratio of
// the two is what the core's stages (modes, setpoint, tuning watch, output modes) cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "blockserver/blocks/controllers/controller_core.h"

namespace {

using namespace zm::blocks;
using Clock = std::chrono::steady_clock;

constexpr int kControllers = 1000;
constexpr float kTs = 0.1f;
// The gain is 100 / kXp, so a band of 40 gives 2.5.
constexpr float kXp = 40, kTn = 25, kTv = 5;

// A first-order process per controller: x += (y - x) * ts / T, T from 5 to 15 s.
float lag_factor(int i) { return kTs / (5.0f + static_cast<float>(i % 11)); }
// Setpoints run from 20 to 69 and repeat every 50 controllers, which keeps them inside the output
// range of 0 to 100.
float setpoint(int i) { return 20.0f + static_cast<float>(i % 50); }

struct Records {
    ControllerInputs in;
    ControllerOutputs out;
    ControllerParams par;
    ControllerConfig cfg;
    ControllerState st;
    ControllerRetained ret;
};

// Holds one array per quantity, indexed by controller. Apart from the setpoints w, everything
// starts at zero.
struct TextbookLoop {
    std::vector<float> x, w, d_prev, d_part, i_sum, i_input, y;

    TextbookLoop() : x(kControllers), w(kControllers), d_prev(kControllers), d_part(kControllers),
                     i_sum(kControllers), i_input(kControllers), y(kControllers) {
        for (int i = 0; i < kControllers; ++i) {
            w[static_cast<size_t>(i)] = setpoint(i);
        }
    }
    // Steps each controller and its process once. The integral adds the input stored by the
    // previous pass, because the correction for limiting is known only after the output has been
    // formed.
    void pass() {
        const float kp = 100.0f / kXp;
        const float k = kTs / kTn;
        // With kTv = 5 and kTs = 0.1 this is 5 / 5.4, about 0.926: the share of the old derivative
        // part that survives a pass.
        const float m = kTv / (kTv + 4 * kTs);
        for (size_t i = 0; i < x.size(); ++i) {
            const float e = w[i] - x[i];
            // Needs the error of the previous pass, so d_prev may be overwritten only afterwards.
            d_part[i] = m * d_part[i] + 4 * m * (e - d_prev[i]);
            d_prev[i] = e;
            const float u = e + d_part[i];
            i_sum[i] += k * i_input[i];
            const float raw = kp * (u + i_sum[i]);
            y[i] = raw < 0 ? 0 : raw > 100 ? 100 : raw;
            // Within the limits y equals raw and the stored input is just u. With raw = 130 the
            // output is 100 and the term is 3 * (-30) / 2.5 = -36, which pulls the integral back
            // on the next pass.
            i_input[i] = u + 3 * (y[i] - raw) / kp;
            x[i] += (y[i] - x[i]) * lag_factor(static_cast<int>(i));
        }
    }
};

double ns_per_cycle(Clock::duration elapsed, benchmark::IterationCount iterations) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
           (static_cast<double>(iterations) * kControllers);
}

// Set by TextbookPid and read by ControllerCore, so the registration order of the two matters. It
// stays 0 when a filter leaves the textbook run out, and then no ratio is reported.
double g_reference_ns = 0;

void TextbookPid(benchmark::State& state) {
    TextbookLoop loop;
    const auto start = Clock::now();
    for (auto _ : state) {
        loop.pass();
        benchmark::DoNotOptimize(loop.y.data());
        benchmark::ClobberMemory();
    }
    g_reference_ns = ns_per_cycle(Clock::now() - start, state.iterations());
    state.counters["ns_per_cycle"] = g_reference_ns;
}
BENCHMARK(TextbookPid)->Unit(benchmark::kMicrosecond);

// Gives each controller the settings and setpoint of its textbook counterpart, initialises it, and
// then times cycles only; the clock starts after the setup.
void ControllerCore(benchmark::State& state) {
    std::vector<Records> r(kControllers);
    for (int i = 0; i < kControllers; ++i) {
        Records& c = r[static_cast<size_t>(i)];
        ControllerConfigFields f;
        f.cfunc = kCont;
        c.cfg = ControllerConfig::pack(f);
        c.par.sets[0] = ParamSet{kXp, kXp, kTn, kTv, 10, 10};
        c.ret.wint = setpoint(i);
        c.st.ts = kTs;
        controller_init(&c.in, &c.out, &c.par, &c.cfg, &c.st, &c.ret);
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        for (size_t i = 0; i < r.size(); ++i) {
            Records& c = r[i];
            controller_cycle(&c.in, &c.out, &c.par, &c.cfg, &c.st, &c.ret);
            // The same process step as in the textbook pass, kept inside the timed loop so that
            // both figures carry its cost.
            c.in.x1 += (c.out.y - c.in.x1) * lag_factor(static_cast<int>(i));
        }
        benchmark::ClobberMemory();
    }
    const double ns = ns_per_cycle(Clock::now() - start, state.iterations());
    state.counters["ns_per_cycle"] = ns;
    if (g_reference_ns > 0) {
        state.counters["x_textbook"] = ns / g_reference_ns;
    }
}
BENCHMARK(ControllerCore)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
