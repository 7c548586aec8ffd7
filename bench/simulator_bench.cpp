// Telegrams and Modbus transactions per second to an in-process simulator: the line
// driver's simulated line and its Ethernet line (side by side with a raw TCP client on the
// same face), the Modbus driver's simulated line 18.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "simulator/simulator.h"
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

// The simplest client of the TCP face: a blocking socket that sends the telegram the
// driver sends for "ZM0521,0,0" and reads until the answer's block check.
class RawClient {
public:
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    bool telegram() {
        static constexpr char request[] = "\x04" "0521,0,0\x05";
        if (::send(fd_, request, sizeof request - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request - 1)) {
            return false;
        }
        char answer[300];
        std::size_t count = 0;
        for (;;) {
            const ssize_t n = ::recv(fd_, answer + count, sizeof answer - count, 0);
            if (n <= 0) return false;
            count += static_cast<std::size_t>(n);
            for (std::size_t i = 0; i + 1 < count; ++i) {
                if (answer[i] == '\x03') return true;
            }
            if (count == sizeof answer) return false;
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

// Blocks of telegrams by the driver and by the raw client in turn (the first of a round
// moves on each time), so both share whatever the machine does meanwhile; the ratio is the
// driver's rate over the raw client's.
static void BM_EthernetSideBySide(benchmark::State& state) {
    Served served;
    std::int16_t h = -1;
    if (dll_vexo_openEthernet("127.0.0.1", static_cast<std::int16_t>(served.tcp), 0, 1000, 0, &h) != 0) {
        state.SkipWithError("no connection");
        return;
    }
    RawClient raw(served.tcp);
    if (!raw.connected()) {
        state.SkipWithError("raw client has no connection");
        return;
    }
    const auto telegram = [&](int client) {
        if (client == 1) return raw.telegram();
        char answer[300];
        std::int16_t length = 0;
        return dll_ali_dir(h, sizeof answer, answer, "ZM0521,0,0", &length) == 0;
    };
    constexpr int block = 20;
    double seconds[2] = {};
    std::int64_t blocks = 0;
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const int client = static_cast<int>((blocks + i) % 2);
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; n < block; ++n) {
                if (!telegram(client)) state.SkipWithError("telegram failed");
            }
            seconds[client] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        ++blocks;
    }
    const double telegrams = static_cast<double>(blocks * block);
    state.counters["zlink32/s"] = telegrams / seconds[0];
    state.counters["raw_tcp/s"] = telegrams / seconds[1];
    state.counters["ratio"] = seconds[1] / seconds[0];
    dll_vexo_close(h);
}
BENCHMARK(BM_EthernetSideBySide)->UseRealTime()->Repetitions(7)->DisplayAggregatesOnly(true);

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
