// Requests per second over the device-library server's channel (the real server program,
// started as its client starts it), beside a ping-pong of two processes over the same
// cross-process events. The ping-pong is the floor: a request is that very round trip (set
// the request event, wait for the acknowledgement the same way, looking briefly before
// sleeping where another core can answer) plus the request's own work, so the share of
// the floor's rate tells what the channel costs beyond the bare round trip.
// The three take turns in slices of 50 ms, 21 rounds, and the medians are printed with the
// channel's share of the floor: on a machine that others load too, a floor measured
// seconds apart from the channel is no floor. The request's own work is the copy of the
// client's 64 KiB data area into the block and back, in its turn on the access lock (so two
// clients of one server never mix their requests): some ten microseconds, which free cores
// show as a share near 0.1, and a loaded machine, whose round trip takes as long, near 1.
// Run it under `taskset -c 0` and `taskset -c 0,1` too: on one core nobody looks, on two
// both do. Last, the start of a server beside a flood of names of another user against a
// plain start, in a /dev/shm of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "devlibserver/channel_client.h"
#include "devlibserver/channel_objects.h"
#include "include/zb84_devlib.h"
#include "platform/ipc/robust_event.h"
#include "platform/ipc/shared_memory.h"
#include "tests/support/build_paths.h"
#include "tests/support/own_shm.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ipc = zm::platform;

// Two processes handing one event to and fro, each waiting as the channel's two sides do.
class PingPong {
public:
    PingPong() {
        void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        shared_ = new (memory) Shared;
        ipc::init_robust_event(&shared_->ping);
        ipc::init_robust_event(&shared_->pong);
        shared_->stop = 0;
        child_ = fork();
        if (child_ == 0) {
            for (;;) {
                // The server's worker waits in slices of a second; so does this one.
                while (!ipc::wait_robust_event(&shared_->ping, 1000)) {
                }
                if (shared_->stop.load() != 0) _exit(0);
                ipc::set_robust_event(&shared_->pong);
            }
        }
    }
    ~PingPong() {
        if (shared_ == nullptr) return;
        if (child_ > 0) {
            shared_->stop = 1;
            ipc::set_robust_event(&shared_->ping);
            waitpid(child_, nullptr, 0);
        }
        munmap(shared_, sizeof(Shared));
    }
    bool ready() const { return shared_ != nullptr && child_ > 0; }
    void round_trip() {
        ipc::set_robust_event(&shared_->ping);
        // The client waits in slices of 100 ms.
        while (!ipc::wait_robust_event(&shared_->pong, 100)) {
        }
    }

private:
    struct Shared {
        ipc::RobustEvent ping;
        ipc::RobustEvent pong;
        std::atomic<int> stop;
    };
    Shared* shared_ = nullptr;
    pid_t child_ = -1;
};

std::unique_ptr<zm::devlib::ChannelClient>& client() {
    static std::unique_ptr<zm::devlib::ChannelClient> c = [] {
        setenv("ZM84_IPC_NAMESPACE", ("devlibbench" + std::to_string(getpid())).c_str(), 1);
        return zm::devlib::ChannelClient::connect(std::filesystem::path(zm::test::bin_dir()) / DEVLIB_PROGRAM, 10000);
    }();
    return c;
}

// Selects an item of a block of the loaded block server, as the parameter dialog does
// before it reads a value; false when there is none.
bool select_item(zm::devlib::ChannelClient& c) {
    if (c.request(DEVLIB_REQ_SELECT_VERSION, 33) != 0) return false;
    c.request(DEVLIB_REQ_DELETE_BLOCKS);
    devlib_block_type type = 1;
    std::memcpy(c.data() + DEVLIB_ADD_BLOCK_TYPE_OFFSET, &type, sizeof type);
    c.request(DEVLIB_REQ_ADD_BLOCK, 1);
    c.request(DEVLIB_REQ_TREE_START);
    c.request(DEVLIB_REQ_TREE_NEXT);
    std::int32_t key = 0;
    std::memcpy(&key, c.data() + DEVLIB_TREE_KEY, sizeof key);
    return c.request(DEVLIB_REQ_SELECT_ITEM, key) == 0;
}

void EventPingPong(benchmark::State& st) {
    PingPong p;
    if (!p.ready()) {
        st.SkipWithError("no second process");
        return;
    }
    for (auto _ : st) p.round_trip();
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(EventPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The channel's own request: the round trip and nothing else.
void ChannelDataSize(benchmark::State& st) {
    auto& c = client();
    if (!c) {
        st.SkipWithError("the server did not start");
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(c->request(DEVLIB_REQ_DATA_SIZE));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(ChannelDataSize)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A value read from the loaded block server, as the parameter dialog asks for one.
void ChannelReadItem(benchmark::State& st) {
    auto& c = client();
    if (!c || !select_item(*c)) {
        st.SkipWithError("the server did not load ZB84N03, or it has no item to read");
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(c->request(DEVLIB_REQ_READ_ITEM));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(ChannelReadItem)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Round trips per second of `step` over one slice.
double rate(const std::function<void()>& step, std::chrono::milliseconds slice) {
    long count = 0;
    const auto start = Clock::now();
    auto now = start;
    for (; now - start < slice; now = Clock::now()) {
        for (int i = 0; i < 64; ++i) step();
        count += 64;
    }
    return static_cast<double>(count) / std::chrono::duration<double>(now - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void compare_with_floor(int rounds) {
    auto& c = client();
    PingPong floor;
    if (!c || !floor.ready()) {
        std::printf("no comparison: %s\n", c ? "no second process" : "the server did not start");
        return;
    }
    const bool item = select_item(*c);
    const std::function<void()> steps[3] = {[&] { floor.round_trip(); },
                                            [&] { c->request(DEVLIB_REQ_DATA_SIZE); },
                                            [&] { c->request(DEVLIB_REQ_READ_ITEM); }};
    std::vector<double> rates[3];
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < (item ? 3 : 2); ++i) rates[i].push_back(rate(steps[i], std::chrono::milliseconds(50)));
    }
    const char* names[3] = {"floor: event ping-pong", "channel: data size (-2)", "channel: read item (205)"};
    for (int i = 0; i < (item ? 3 : 2); ++i) {
        std::printf("%-26s %9.0f round trips/s (%.2f of the floor's rate)\n", names[i], median(rates[i]),
                    median(rates[i]) / median(rates[0]));
    }
    std::fflush(stdout);
}

// Median milliseconds of a server's start (connect, the end request, the server reaped).
double start_ms(int rounds) {
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        auto c = zm::devlib::ChannelClient::connect(
            std::filesystem::path(zm::test::bin_dir()) / DEVLIB_PROGRAM, 10000);
        if (!c)
            return -1;
        c->request(DEVLIB_REQ_SHUTDOWN);
        c->await_server_end(5000);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(ms);
}

// A start beside names that another user put in this namespace under the channel's own
// pattern, which the start's sweep looks at one by one, against a start beside none: the
// plain start is the peer. The sweep stops at a quarter of the start's time-out, so however
// many names stand, a start takes that much longer at most. Only root can make another
// user's names here. Both starts run in a /dev/shm of the benchmark's own, which goes with
// it however it ends (a time-out's kill too): the flood never stands in the system's.
void compare_starts_beside_a_flood(int rounds, int names) {
    if (!client() || geteuid() != 0) {
        std::printf("no start beside a flood: %s\n", client() ? "not root" : "the server did not start");
        return;
    }
    const zm::test::OwnSharedMemory own(std::size_t{256} << 20);
    if (!own.made()) {
        std::printf("no start beside a flood: %s\n", own.why().c_str());
        return;
    }
    const double plain = start_ms(rounds);
    std::vector<std::string> flood;
    const int gid = static_cast<int>(syscall(SYS_setfsgid, 65534)),
              uid = static_cast<int>(syscall(SYS_setfsuid, 65534));
    for (int i = 0; i < names; ++i) {
        const std::string name =
            zm::devlib::request_name(zm::devlib::channel_base(0x00100000u + static_cast<unsigned>(i)));
        const std::string path = "/dev/shm" + zm::platform::ipc_object_name(name);
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        ::close(fd);
        flood.push_back(path);
    }
    syscall(SYS_setfsuid, uid);
    syscall(SYS_setfsgid, gid);
    const double beside = start_ms(rounds);
    for (const std::string& path : flood)
        ::unlink(path.c_str());
    std::printf("start: %.1f ms; beside %zu names of another user: %.1f ms\n", plain, flood.size(), beside);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    compare_with_floor(21);
    compare_starts_beside_a_flood(9, 200000);
    if (auto& c = client()) {
        c->request(DEVLIB_REQ_SHUTDOWN);
        c->await_server_end(5000);
    }
    client().reset();
    benchmark::Shutdown();
    return 0;
}
