// Telegrams and Modbus transactions per second to an in-process simulator: the line
// driver's simulated line and its Ethernet line, the Modbus driver's simulated line 18.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/simulator/simulator.h"
#include "zfield32.h"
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

namespace {

struct Served {
    zm::sim::Simulator simulator;
    int tcp = -1;
    Served() {
        setenv("ZM84_IPC_NAMESPACE", ("simbench" + std::to_string(getpid())).c_str(), 1);
        simulator.add_device(std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, 33, 1337, 0, 0}, nullptr),
                             "", nullptr);
        std::string error;
        simulator.serve_addresses(&error);
        tcp = simulator.serve_tcp(0, &error);
    }
};

} // namespace

static void BM_EthernetLineRead(benchmark::State& state) {
    Served served;
    std::int16_t h = -1;
    if (dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(served.tcp), 0, 1000, 0, &h) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    char answer[300];
    std::int16_t length = 0;
    for (auto _ : state) benchmark::DoNotOptimize(dll_ali_dir(h, sizeof answer, answer, "ZM0521,0,0", &length));
    state.counters["telegrams/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    dll_vexo_close(h);
}
BENCHMARK(BM_EthernetLineRead)->UseRealTime();

static void BM_SimulatedModbusRead(benchmark::State& state) {
    Served served;
    std::int16_t h = -1;
    dll_mbus_open(18, 19200, 8, 0, 0, 0, 1000, 0, &h);
    std::uint8_t answer[300];
    for (auto _ : state) benchmark::DoNotOptimize(dll_mbus_ReadWrite(h, 5, 3, 37, 1, sizeof answer, answer, nullptr));
    state.counters["transactions/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    dll_mbus_close(h);
}
BENCHMARK(BM_SimulatedModbusRead)->UseRealTime();

BENCHMARK_MAIN();
