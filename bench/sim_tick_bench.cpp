// One 100 ms tick of a full engineering as zm84sim runs it: a device runtime with a state of
// its own (as each simulated device has), every block number a computing type can take
// filled (L1READ at 1..20, 100..1950 a mix of controllers, dynamic and arithmetic blocks:
// 1,871 blocks; the numbers 21..99 belong to the device's own I/O and interface blocks),
// all in the 100 ms slot, so that every tick calculates every block. Prints the tick's cost
// and its share of the 100 ms a tick may take; above 1 the simulator falls behind.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "blockserver/core/catalogue.h"
#include "device/device_runtime.h"

namespace {

using namespace zm::device;

constexpr int kFirst = 100, kLast = 1950, kL1Reads = 20;
// Every 93rd block a controller (20 of them: with more the data pool of 120,000 words
// is full), the others in turn dynamic and arithmetic types.
constexpr int kController = 90;
constexpr int kMix[] = {52, 51, 3, 5, 1, 50, 52, 3};

BlockEntry entry(int type, int number, int predecessor, int source) {
    const zm::blockserver::CatalogueRow& row = zm::blockserver::catalogue_row(type);
    BlockEntry b{type, number, 1, predecessor, {}, {}};
    // The first analog input reads the block before; the others stay open.
    for (int i = 0; i < row.analog_inputs; ++i) {
        b.analog.push_back(i == 0 && source != 0 ? InputSource{static_cast<int16_t>(source), 1} : InputSource{0, 0});
    }
    b.digital.assign(static_cast<std::size_t>(row.digital_inputs), InputSource{0, 0});
    return b;
}

std::vector<BlockEntry> full_engineering() {
    std::vector<BlockEntry> blocks;
    int previous = 0;
    for (int n = 1; n <= kL1Reads; ++n) {
        blocks.push_back(entry(100, n, previous, 0));
        previous = n;
    }
    for (int n = kFirst; n <= kLast; ++n) {
        const int i = n - kFirst;
        const int type = i % 93 == 0 ? kController : kMix[i % 8];
        blocks.push_back(entry(type, n, previous, n == kFirst ? 0 : previous));
        previous = n;
    }
    return blocks;
}

void SimulatorTick(benchmark::State& st) {
    OwnedRuntime device(zm::blockserver::catalogue_ZB84N03());
    const std::vector<BlockEntry> blocks = full_engineering();
    const std::string error = device.run([&](DeviceRuntime& rt) { return rt.load(blocks); });
    if (!error.empty() || !device.run([](DeviceRuntime& rt) { return rt.start(); })) {
        st.SkipWithError(("the engineering does not run: " + error).c_str());
        return;
    }
    // Settled past the first ticks, which set up what later ones only keep.
    for (int i = 0; i < 20; ++i) device.run([](DeviceRuntime& rt) { rt.tick(); });
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : st) {
        device.run([](DeviceRuntime& rt) { rt.tick(); });
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(st.iterations());
    st.counters["blocks"] = static_cast<double>(blocks.size());
    st.counters["ms_per_tick"] = ms;
    st.counters["share_of_100ms"] = ms / 100.0;
    std::printf("one tick of %zu blocks: %.3f ms, %.4f of the 100 ms budget\n", blocks.size(), ms, ms / 100.0);
}
BENCHMARK(SimulatorTick)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
