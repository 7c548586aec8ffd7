// Modbus transactions per second: ZFIELD32, ZPORT32 and libmodbus's own client side by
// side against the same libmodbus TCP server on loopback, and ZFIELD32 over a socat pty
// pair (RTU at 19200 baud, whose inter-frame silence of 2 ms bounds the rate).
// libmodbus's client is the peer: the same reads over the same loopback to the same server,
// without a line table shared by processes or a port lock, so the ratio shows what those
// cost per read (the port lock takes no system call while nobody else wants the port).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "tests/fieldbus/modbus_peers.h"
#include "zfield32.h"
#include "zport32.h"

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

// Reads of range(0) holding registers, in blocks taken by each client in turn (the first
// of a round moves on each time), so that the three share whatever the machine does
// meanwhile. Each rate is its own reads over its own time; the ratios are against libmodbus.
void BM_TcpReadsSideBySide(benchmark::State& state) {
    setup_environment();
    auto server = LibmodbusServer::tcp();
    const int count = static_cast<int>(state.range(0));
    std::int16_t h = -1;
    if (!server || dll_mbus_openEthernet("127.0.0.1", static_cast<std::int16_t>(server->port()), 1, 1000, 0, &h) != 0) {
        state.SkipWithError("ZFIELD32 open failed");
        return;
    }
    const std::int32_t port = ZptOpenEthernet("127.0.0.1", server->port(), 1, 1000, 0);
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", server->port());
    if (port == 0 || modbus_connect(ctx) != 0) {
        state.SkipWithError("ZPORT32 open or libmodbus connect failed");
        return;
    }
    const auto read_once = [&](int client) {
        std::uint8_t answer[300];
        std::uint16_t regs[125];
        switch (client) {
        case 0: return dll_mbus_DataRequest(h, 1, 3, 0, static_cast<std::uint16_t>(count), sizeof answer, answer) == 0;
        case 1: return ZptRead(port, 1, 0, count, answer) == 0;
        default: return modbus_read_registers(ctx, 0, count, regs) == count;
        }
    };
    constexpr int clients = 3, block = 20;
    double seconds[clients] = {};
    std::int64_t blocks = 0;
    for (auto _ : state) {
        for (int i = 0; i < clients; ++i) {
            const int client = static_cast<int>((blocks + i) % clients);
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; n < block; ++n) {
                if (!read_once(client)) state.SkipWithError("read failed");
            }
            seconds[client] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ++blocks;
    }
    const double reads = static_cast<double>(blocks * block);
    state.counters["zfield32/s"] = reads / seconds[0];
    state.counters["zport32/s"] = reads / seconds[1];
    state.counters["libmodbus/s"] = reads / seconds[2];
    state.counters["zfield32_ratio"] = seconds[2] / seconds[0];
    state.counters["zport32_ratio"] = seconds[2] / seconds[1];
    modbus_close(ctx);
    modbus_free(ctx);
    ZptClosePort(port);
    dll_mbus_close(h);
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
    const auto count = static_cast<std::uint16_t>(state.range(0));
    std::uint8_t answer[300];
    for (auto _ : state) {
        if (dll_mbus_DataRequest(h, 1, 3, 0, count, sizeof answer, answer) != 0) state.SkipWithError("request");
    }
    state.counters["transactions/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
    dll_mbus_close(h);
}

} // namespace

BENCHMARK(BM_TcpReadsSideBySide)->Arg(1)->Arg(125)->UseRealTime()->Repetitions(7)->DisplayAggregatesOnly(true);
BENCHMARK(BM_Zfield32RtuPty)->Arg(1)->Arg(125)->UseRealTime();

BENCHMARK_MAIN();
