#pragma once
// What the chain benchmarks share: the time per block of a textbook loop and of the device
// runtime's pass over the same chain, in the same run, and the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace zm::bench {

using Clock = std::chrono::steady_clock;

inline bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline double ns_per_block(Clock::duration elapsed, benchmark::IterationCount iterations, int count) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
           (static_cast<double>(iterations) * count);
}

// Runs the loop's pass as the benchmark body; answers and reports ns per block.
template <class Loop> double time_reference(benchmark::State& st, Loop& ref, int count) {
    const auto start = Clock::now();
    for (auto _ : st) {
        ref.pass();
        benchmark::DoNotOptimize(ref.y.data());
        benchmark::ClobberMemory();
    }
    const double ns = ns_per_block(Clock::now() - start, st.iterations(), count);
    st.counters["ns_per_block"] = ns;
    return ns;
}

// Runs `pass` as the benchmark body; reports ns per block and, after a reference run, the
// ratio to it.
template <class Pass> void time_pass(benchmark::State& st, int count, double reference_ns, Pass pass) {
    const auto start = Clock::now();
    for (auto _ : st) {
        pass();
    }
    const double ns = ns_per_block(Clock::now() - start, st.iterations(), count);
    st.counters["ns_per_block"] = ns;
    if (reference_ns > 0) {
        st.counters["x_reference"] = ns / reference_ns;
    }
}

} // namespace zm::bench
