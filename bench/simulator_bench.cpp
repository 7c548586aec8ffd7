// Telegrams per second through the simulated line by address to an in-process simulator.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/simulator/simulator.h"
#include "zlink32.h"

static void BM_SimulatedLineRead(benchmark::State& state) {
    setenv("ZM84_IPC_NAMESPACE", ("simbench" + std::to_string(getpid())).c_str(), 1);
    zm::sim::Simulator simulator;
    simulator.add_device(std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, 33, 1337, 0, 0}, nullptr), "",
                         nullptr);
    std::string error;
    if (!simulator.serve_addresses(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::int16_t h = -1;
    dll_vexo_open(18, 9600, 8, 0, 1000, &h);
    char answer[300];
    std::int16_t length = 0;
    for (auto _ : state) benchmark::DoNotOptimize(dll_ali_dir(h, sizeof answer, answer, "ZM0521,0,0", &length));
    state.counters["telegrams/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    dll_vexo_close(h);
    simulator.stop();
}
BENCHMARK(BM_SimulatedLineRead)->UseRealTime();

BENCHMARK_MAIN();
