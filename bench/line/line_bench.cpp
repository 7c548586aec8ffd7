// Round trips per second through the line driver to the fake device on a pty, and the
// processor time a caller spends while it waits for an answer that does not come.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#include "fake_device.h"
#include "zlink32.h"

// Times telegrams sent through dll_ali_dir to a FakeDevice: a read, a write, and a request the
// device leaves unanswered. Each benchmark sets up the environment, builds the device, opens the
// driver, loops and closes the handle. The device must exist before ZM84_COM1 is set, since the
// path comes from the object, and the driver is opened after that. The environment belongs to the
// process, so each benchmark replaces the path left by the one before.
static void BM_ReadRoundTrip(benchmark::State& state) {
    // The process id keeps the namespaces of two benchmark processes running at once apart.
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
// Rates use wall time: waiting for the answer costs little processor time, so a rate over
// processor time would come out too high.
BENCHMARK(BM_ReadRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
BENCHMARK(BM_WriteRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Counts the calling thread alone; work done on other threads stays out of the figure.
static double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A silent device: the caller waits the whole answer time-out. Its own thread's processor
// time against the time waited shows what the polling costs.
static void BM_WaitForAnswerCpu(benchmark::State& state) {
    setenv("ZM84_IPC_NAMESPACE", ("linebench" + std::to_string(getpid())).c_str(), 1);
    zm::line::test::FakeDevice device;
    device.set_mode(zm::line::test::FakeDevice::Mode::silent);
    setenv("ZM84_COM1", device.path().c_str(), 1);
    const auto timeout_ms = static_cast<std::int16_t>(state.range(0));
    std::int16_t h = -1;
    if (dll_vexo_open(0, 19200, 7, 0, timeout_ms, &h) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    char answer[64];
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        std::int16_t length = 0;
        const double cpu_start = thread_cpu_seconds();
        const auto wall_start = std::chrono::steady_clock::now();
        // Only -7 passes as the expected time-out; success or a different error code marks the run
        // as failed.
        if (dll_ali_dir(h, sizeof answer, answer, "ZM0021,0,0", &length) != -7) state.SkipWithError("answered");
        cpu += thread_cpu_seconds() - cpu_start;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    }
    // Five waits of 200 ms that use 10 ms of processor time in total give 2 ms per wait and 1
    // percent.
    state.counters["cpu_ms_per_wait"] = benchmark::Counter(cpu * 1000.0 / static_cast<double>(state.iterations()));
    state.counters["cpu_percent"] = benchmark::Counter(wall > 0 ? 100.0 * cpu / wall : 0);
    dll_vexo_close(h);
}
// Fixed at five waits, because the library otherwise sizes a run by processor time, which hardly
// grows while the thread waits.
BENCHMARK(BM_WaitForAnswerCpu)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
