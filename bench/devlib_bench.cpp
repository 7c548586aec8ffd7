// Requests per second over the device-library server's channel (the real server program,
// started as its client starts it), beside a ping-pong of two processes over the same
// cross-process events in the same run. The ping-pong is the floor: a request is that very
// round trip (set the request event, wait for the acknowledgement the same way, looking
// briefly before sleeping where another core can answer) plus the request's own work, so
// the ratio tells what the channel costs beyond the bare round trip. Run it under
// `taskset -c 0` and `taskset -c 0,1` too: on one core nobody looks, on two both do.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "devlibserver/channel_client.h"
#include "include/zb84_devlib.h"
#include "platform/ipc/robust_event.h"
#include "tests/support/build_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double g_pingpong_per_second = 0; // of the last ping-pong run, for the channel's ratio

double per_second(Clock::duration elapsed, benchmark::IterationCount iterations) {
    return static_cast<double>(iterations) / std::chrono::duration<double>(elapsed).count();
}

struct PingPong {
    zm::platform::RobustEvent ping;
    zm::platform::RobustEvent pong;
    std::atomic<int> stop;
};

void EventPingPong(benchmark::State& st) {
    void* memory = mmap(nullptr, sizeof(PingPong), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        st.SkipWithError("no shared memory");
        return;
    }
    auto* p = new (memory) PingPong;
    zm::platform::init_robust_event(&p->ping);
    zm::platform::init_robust_event(&p->pong);
    p->stop = 0;
    const pid_t child = fork();
    if (child == 0) {
        for (;;) {
            // The server's worker waits in slices of a second; so does this one.
            while (!zm::platform::wait_robust_event(&p->ping, 1000)) {
            }
            if (p->stop.load() != 0) _exit(0);
            zm::platform::set_robust_event(&p->pong);
        }
    }
    const auto start = Clock::now();
    for (auto _ : st) {
        zm::platform::set_robust_event(&p->ping);
        while (!zm::platform::wait_robust_event(&p->pong, 100)) {
        }
    }
    g_pingpong_per_second = per_second(Clock::now() - start, st.iterations());
    st.counters["round_trips_per_s"] = g_pingpong_per_second;
    p->stop = 1;
    zm::platform::set_robust_event(&p->ping);
    waitpid(child, nullptr, 0);
    munmap(memory, sizeof(PingPong));
}
BENCHMARK(EventPingPong)->Unit(benchmark::kMicrosecond);

std::unique_ptr<zm::devlib::ChannelClient>& client() {
    static std::unique_ptr<zm::devlib::ChannelClient> c = [] {
        setenv("ZM84_IPC_NAMESPACE", ("devlibbench" + std::to_string(getpid())).c_str(), 1);
        return zm::devlib::ChannelClient::connect(std::filesystem::path(zm::test::bin_dir()) / DEVLIB_PROGRAM, 10000);
    }();
    return c;
}

void report(benchmark::State& st, Clock::duration elapsed) {
    const double rate = per_second(elapsed, st.iterations());
    st.counters["requests_per_s"] = rate;
    if (g_pingpong_per_second > 0) st.counters["x_pingpong"] = rate / g_pingpong_per_second;
}

// The channel's own request: the round trip and nothing else.
void ChannelDataSize(benchmark::State& st) {
    auto& c = client();
    if (!c) {
        st.SkipWithError("the server did not start");
        return;
    }
    const auto start = Clock::now();
    for (auto _ : st) benchmark::DoNotOptimize(c->request(DEVLIB_REQ_DATA_SIZE));
    report(st, Clock::now() - start);
}
BENCHMARK(ChannelDataSize)->Unit(benchmark::kMicrosecond);

// A value read from the loaded block server, as the parameter dialog asks for one.
void ChannelReadItem(benchmark::State& st) {
    auto& c = client();
    if (!c || c->request(DEVLIB_REQ_SELECT_VERSION, 33) != 0) {
        st.SkipWithError("the server did not load ZB84N03");
        return;
    }
    c->request(DEVLIB_REQ_DELETE_BLOCKS);
    devlib_block_type type = 1;
    std::memcpy(c->data() + DEVLIB_ADD_BLOCK_TYPE_OFFSET, &type, sizeof type);
    c->request(DEVLIB_REQ_ADD_BLOCK, 1);
    c->request(DEVLIB_REQ_TREE_START);
    c->request(DEVLIB_REQ_TREE_NEXT);
    std::int32_t key = 0;
    std::memcpy(&key, c->data() + DEVLIB_TREE_KEY, sizeof key);
    if (c->request(DEVLIB_REQ_SELECT_ITEM, key) != 0) {
        st.SkipWithError("no item to read");
        return;
    }
    const auto start = Clock::now();
    for (auto _ : st) benchmark::DoNotOptimize(c->request(DEVLIB_REQ_READ_ITEM));
    report(st, Clock::now() - start);
}
BENCHMARK(ChannelReadItem)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (auto& c = client()) c->request(DEVLIB_REQ_SHUTDOWN);
    client().reset();
    benchmark::Shutdown();
    return 0;
}
