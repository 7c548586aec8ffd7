// Round trips per second through the line driver to the fake device on a pty.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fake_device.h"
#include "zlink32.h"

static void BM_ReadRoundTrip(benchmark::State& state) {
    setenv("ZM84_IPC_NAMESPACE", ("linebench" + std::to_string(getpid())).c_str(), 1);
    setenv("ZM84_REGISTRY", "/nonexistent", 1);
    zm::line::test::FakeDevice device;
    setenv("ZM84_COM1", device.path().c_str(), 1);
    std::int16_t h = -1;
    if (dll_vexo_open(0, 19200, 7, 0, 1000, &h) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    char answer[64];
    for (auto _ : state) {
        std::int16_t length = 0;
        if (dll_ali_dir(h, sizeof answer, answer, "ZM0021,0,0", &length) != 0) state.SkipWithError("no answer");
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
    dll_vexo_close(h);
}
BENCHMARK(BM_ReadRoundTrip)->Unit(benchmark::kMicrosecond);

static void BM_WriteRoundTrip(benchmark::State& state) {
    setenv("ZM84_IPC_NAMESPACE", ("linebench" + std::to_string(getpid())).c_str(), 1);
    zm::line::test::FakeDevice device;
    setenv("ZM84_COM1", device.path().c_str(), 1);
    std::int16_t h = -1;
    if (dll_vexo_open(0, 19200, 7, 0, 1000, &h) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    char answer[64];
    for (auto _ : state) {
        std::int16_t length = 0;
        if (dll_ali_dir(h, sizeof answer, answer, "ZM00B2,3,0=0,2,12.5,7", &length) != 0) {
            state.SkipWithError("no answer");
        }
    }
    state.SetItemsProcessed(state.iterations());
    dll_vexo_close(h);
}
BENCHMARK(BM_WriteRoundTrip)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
