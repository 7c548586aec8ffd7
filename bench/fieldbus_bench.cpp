// Modbus transactions per second: ZFIELD32 and libmodbus's own client against the same
// libmodbus TCP server on loopback, and ZFIELD32 over a socat pty pair (RTU at 19200 baud,
// whose inter-frame silence of 2 ms bounds the rate).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "tests/fieldbus/modbus_peers.h"
#include "zfield32.h"

using namespace zm::fieldbus::test;

namespace {

void setup_environment() {
    static bool done = [] {
        const auto folder = std::filesystem::temp_directory_path() / ("zm_mb_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setenv("ZM84_IPC_NAMESPACE", ("mbbench" + std::to_string(getpid())).c_str(), 1);
        setenv("ZM84_DRIVE_ROOT", folder.c_str(), 1);
        setenv("ZM84_REGISTRY", (folder / "none.ini").c_str(), 1);
        return true;
    }();
    (void)done;
}

void count_rate(benchmark::State& state) {
    state.counters["transactions/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}

// Reads range(0) holding registers per iteration through the driver, then closes the line.
void read_registers(benchmark::State& state, std::int16_t h) {
    const auto count = static_cast<std::uint16_t>(state.range(0));
    std::uint8_t answer[300];
    for (auto _ : state) {
        if (dll_mbus_DataRequest(h, 1, 3, 0, count, sizeof answer, answer) != 0) state.SkipWithError("request");
    }
    count_rate(state);
    dll_mbus_close(h);
}

void BM_Zfield32Tcp(benchmark::State& state) {
    setup_environment();
    auto server = LibmodbusServer::tcp();
    std::int16_t h = -1;
    if (dll_mbus_openEthernet("127.0.0.1", static_cast<std::int16_t>(server->port()), 1, 1000, 0, &h) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    read_registers(state, h);
}

void BM_LibmodbusTcp(benchmark::State& state) {
    auto server = LibmodbusServer::tcp();
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", server->port());
    if (modbus_connect(ctx) != 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    std::uint16_t regs[125];
    for (auto _ : state) {
        if (modbus_read_registers(ctx, 0, count, regs) != count) state.SkipWithError("request");
    }
    count_rate(state);
    modbus_close(ctx);
    modbus_free(ctx);
}

void BM_Zfield32RtuPty(benchmark::State& state) {
    setup_environment();
    PtyPair pair;
    auto server = pair.ready() ? LibmodbusServer::rtu(pair.a()) : nullptr;
    if (!server) {
        state.SkipWithError("no pty pair (socat)");
        return;
    }
    setenv("ZM84_COM1", pair.b().c_str(), 1);
    std::int16_t h = -1;
    if (dll_mbus_open(0, 19200, 8, 0, 0, 1, 500, 0, &h) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    read_registers(state, h);
}

} // namespace

BENCHMARK(BM_Zfield32Tcp)->Arg(1)->Arg(125)->UseRealTime();
BENCHMARK(BM_LibmodbusTcp)->Arg(1)->Arg(125)->UseRealTime();
BENCHMARK(BM_Zfield32RtuPty)->Arg(1)->Arg(125)->UseRealTime();

BENCHMARK_MAIN();
