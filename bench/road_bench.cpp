// Download and read back against a zm84sim process, as the tool's device commands run them:
// the road's engineering (every block type, over 300 blocks) and the largest engineering a
// ZM84-2 takes (an ABSV in every number it may take), over the simulated line 18 with ISO 1745
// and with Modbus, as fast as the line goes.
//
// Each time is set against a floor no implementation can beat on this line: its exchanges
// times the round trip of the bare channel, plus the waits the download's sequence
// prescribes. Every exchange on the simulated line is a request and an answer between two
// processes through shared memory and a process-shared event. Two processes that do nothing
// but hand one word back and forth through the same kind of event in shared memory take the
// least time any exchange can take, before a telegram is framed, logged, carried or
// answered: the bare round trip is their quickest mean of 1000, measured before and after
// every run, the quickest of all. The exchanges are the requests the simulator's channel
// counted (a retry not counted again), never more than the line carried. The download waits
// 200 ms after the offline switch (and 100 ms after each communication setting it sends),
// read from its trace; the read back prescribes no wait. The line's own quickest round trip
// of a short exchange (a device-state query) is shown beside it, and the byte time the texts
// would take on a 19200 Bd wire (ten bits a character, the frame around each text, one byte
// for an acknowledge) for scale only; bench_download runs the same over a paced serial line.
// Asserts nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/sim_process.h"
#include "drivers/common/sim_channel.h"
#include "platform/ipc/robust_event.h"
#include "platform/ui/prompt.h"
#include "tests/support/road_engineering.h"
#include "tool/model/model.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tool/online/download.h"
#include "tool/online/modbus_bridge.h"
#include "tool/online/upload.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kCharSeconds = 10.0 / 19200.0;
constexpr std::size_t kFrameBytes = 4; // STX ... ETX BCC and the address

// The bare channel: a forked peer that answers each word handed to it through a
// process-shared event in shared memory with a word of its own, and nothing else.
class BarePeer {
public:
    BarePeer() {
        void* memory =
            mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        shared_ = new (memory) Shared{};
        peer_ = fork();
        if (peer_ == 0) {
            while (zm::platform::wait_robust_event(&shared_->ping, 600000) && !shared_->stop.load()) {
                zm::platform::set_robust_event(&shared_->pong);
            }
            _exit(0);
        }
    }
    ~BarePeer() {
        if (peer_ > 0) {
            shared_->stop.store(true);
            zm::platform::set_robust_event(&shared_->ping);
            waitpid(peer_, nullptr, 0);
        }
        if (shared_ != nullptr)
            munmap(shared_, sizeof(Shared));
    }
    BarePeer(const BarePeer&) = delete;
    BarePeer& operator=(const BarePeer&) = delete;

    // The quickest mean round trip of 10 runs of 1000, in seconds; the quickest of every
    // measure so far, so the load of the machine at one moment does not raise the floor.
    double measure() {
        constexpr int kRuns = 10, kRoundTrips = 1000;
        for (int run = 0; peer_ > 0 && run <= kRuns; ++run) {
            const auto start = Clock::now();
            for (int i = 0; i < kRoundTrips; ++i) {
                zm::platform::set_robust_event(&shared_->ping);
                zm::platform::wait_robust_event(&shared_->pong, 600000);
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / kRoundTrips;
            if (run > 0)
                best_ = std::min(best_, seconds); // the first warms up
        }
        return best_;
    }

private:
    struct Shared {
        zm::platform::RobustEvent ping, pong;
        std::atomic<bool> stop;
    };
    Shared* shared_ = nullptr;
    pid_t peer_ = -1;
    double best_ = 1.0;
};

// The waits a download trace notes ("wait 200"), in seconds.
double waits_of(const std::string& trace) {
    std::istringstream lines(trace);
    std::string line;
    long ms = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("wait ", 0) == 0)
            ms += std::atol(line.c_str() + 5);
    }
    return static_cast<double>(ms) / 1000.0;
}

// The requests the simulator's channel of the device carried so far.
std::uint32_t channel_requests() {
    return zm::sim::requests_posted(zm::sim::channel_for_address(5)).value_or(0);
}

// Counts the wire bytes of every exchange it passes on.
class CountingLink final : public zm::online::DeviceLink {
public:
    explicit CountingLink(std::unique_ptr<zm::online::DeviceLink> inner) : inner_(std::move(inner)) {}
    std::int16_t open(const zm::online::LineSettings& s) override { return inner_->open(s); }
    std::int16_t close() override { return inner_->close(); }
    bool is_open() const override { return inner_->is_open(); }
    std::int16_t check_line(std::int16_t line) override { return inner_->check_line(line); }
    void set_device(int address, const std::string& ip) override { inner_->set_device(address, ip); }
    zm::online::Reply exchange(const std::string& telegram) override {
        zm::online::Reply r = inner_->exchange(telegram);
        bytes += telegram.size() + kFrameBytes + (r.text.empty() ? 1 : r.text.size() + kFrameBytes);
        ++exchanges;
        return r;
    }
    std::size_t bytes = 0;
    std::size_t exchanges = 0;

private:
    std::unique_ptr<zm::online::DeviceLink> inner_;
};

struct Timed {
    bool done = false;
    double seconds = 0, waits = 0, wire = 0;
    std::size_t telegrams = 0;
    std::uint32_t exchanges = 0;
};

struct Run {
    std::string title; // the line, the engineering and the line's own round trip
    std::string why;   // what failed
    Timed download, read_back;
};

void print(const char* what, const Timed& t, double bare) {
    const double floor = static_cast<double>(t.exchanges) * bare + t.waits;
    std::printf(
        "    %-9s %-6s %7.3f s, %5zu telegrams, %5u exchanges, waits %.1f s: floor %7.3f s, %6.2f x floor "
        "(19200 Bd: %6.2f s)\n",
        what, t.done ? "done" : "FAILED", t.seconds, t.telegrams, t.exchanges, t.waits, floor,
        floor > 0 ? t.seconds / floor : 0.0, t.wire);
}

Run run(const char* line_name, bool modbus, const char* engineering_name,
        const std::function<int(zm::model::Model&)>& build, BarePeer& peer) {
    Run r;
    zm::bench::Sim sim;
    if (!zm::bench::start_sim(sim, {})) {
        r.title = std::string(line_name) + ": no simulator";
        return r;
    }
    zm::platform::ScriptedPrompt prompt;
    zm::model::Model m(prompt);
    zm::bench::fresh_model(m);
    const int blocks = build(m);
    zm::online::assign_predecessors(m.tables);
    auto inner = modbus
                     ? std::unique_ptr<zm::online::DeviceLink>(std::make_unique<zm::online::ModbusBridge>())
                     : std::make_unique<zm::online::ZlinkDeviceLink>();
    if (auto* bridge = dynamic_cast<zm::online::ModbusBridge*>(inner.get())) {
        std::vector<int> slots;
        for (int r = 0; r < m.tables.block_count; ++r) {
            if (zm::model::has_value_slot(m.tables.row(r)))
                slots.push_back(m.tables.row(r).block_number);
        }
        bridge->set_value_slot_blocks(slots);
    }
    CountingLink link(std::move(inner));
    zm::online::DeviceSession session(link);
    session.set_modbus(modbus);
    session.set_link_parameters(18, 19200, 5, "");
    session.query_device_state();

    // The line's own round trip for its shortest exchanges, the quickest of 100 tries.
    double round_trip = 1.0;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t before = channel_requests();
        const auto start = Clock::now();
        session.query_device_state();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        round_trip = std::min(round_trip, seconds / std::max<std::uint32_t>(channel_requests() - before, 1));
    }

    peer.measure();
    const auto timed = [&](const std::function<bool(std::string*)>& body) {
        Timed t;
        link.bytes = 0;
        link.exchanges = 0;
        std::string trace;
        const std::uint32_t before = channel_requests();
        const auto start = Clock::now();
        t.done = body(&trace);
        t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        t.exchanges = channel_requests() - before;
        t.telegrams = link.exchanges;
        t.wire = static_cast<double>(link.bytes) * kCharSeconds;
        t.waits = waits_of(trace);
        return t;
    };
    int result = 0;
    const Timed download = timed([&](std::string* trace) {
        std::ostringstream out;
        result =
            zm::online::download_engineering(m, session, zm::online::DownloadMode::send, false, {}, &out);
        *trace = out.str();
        return result == zm::online::kDownloadDone;
    });
    r.download = download;
    if (!download.done)
        r.why = session.error_text(1, session.last_comm_error());

    zm::platform::ScriptedPrompt read_prompt;
    zm::model::Model read(read_prompt);
    zm::bench::fresh_model(read);
    r.read_back = timed([&](std::string*) {
        return zm::online::read_engineering_from_device(read, session).end == zm::online::UploadEnd::done;
    });
    session.close();
    peer.measure();
    char title[160];
    std::snprintf(title, sizeof title, "%-18s %-8s %4d blocks, line round trip %6.1f us", line_name,
                  engineering_name, blocks, round_trip * 1e6);
    r.title = title;
    return r;
}

} // namespace

int main() {
    // First, while this process is alone: the peer is a fork of it.
    BarePeer peer;
    setenv("ZM84_IPC_NAMESPACE", ("roadbench" + std::to_string(getpid())).c_str(), 1);
    const auto road = [](zm::model::Model& m) { return zm::test::build_road_engineering(m); };
    std::vector<Run> runs;
    for (const auto& [name, build] :
         {std::pair<const char*, std::function<int(zm::model::Model&)>>{"road", road},
          {"largest", zm::bench::largest_engineering}}) {
        runs.push_back(run("line 18, ISO 1745", false, name, build, peer));
        runs.push_back(run("line 18, Modbus", true, name, build, peer));
    }
    // One floor for every run: the quickest the bare channel was between them.
    const double bare = peer.measure();
    std::printf("bare channel round trip %.2f us\n", bare * 1e6);
    for (const Run& r : runs) {
        std::printf("%s\n", r.title.c_str());
        if (!r.why.empty())
            std::printf("    %s\n", r.why.c_str());
        print("download", r.download, bare);
        print("read back", r.read_back, bare);
    }
    return 0;
}
