// One calculation pass over an engineering of 1,000 arithmetic blocks, chained in one time
// slot and wired to each other: the device runtime's cost per block.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/device/device_runtime.h"

namespace {

using namespace zm::device;

std::vector<BlockSpec> engineering(int count) {
    std::vector<BlockSpec> blocks;
    const int types[] = {1, 3, 5, 2};
    const int inputs[] = {1, 4, 3, 5};
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        const int number = 100 + i;
        const int k = i % 4;
        BlockSpec b{types[k], number, 1, previous, {}, {}};
        for (int in = 0; in < inputs[k]; ++in) {
            // Each input reads output 1 of an earlier block, the first blocks read nothing.
            b.analog.push_back(previous == 0 ? InputSource{0, 0} : InputSource{static_cast<int16_t>(previous), 1});
        }
        blocks.push_back(b);
        previous = number;
    }
    return blocks;
}

void CalcPass(benchmark::State& st) {
    DeviceRuntime rt;
    const int count = static_cast<int>(st.range(0));
    if (!rt.load(engineering(count)).empty()) {
        st.SkipWithError("engineering refused");
        return;
    }
    rt.start();
    for (auto _ : st) {
        rt.tick();
    }
    // Seconds per block, shown in ns by the invert of a rate.
    st.counters["ns_per_block"] = benchmark::Counter(static_cast<double>(st.iterations()) * count * 1e-9,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(CalcPass)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
