// Download and read back against a zm84sim process, as the tool's device commands run them:
// the road's engineering (every block type, over 300 blocks) and the largest engineering a
// ZM84-2 takes (an ABSV in every number it may take), over the simulated line 18 with ISO 1745
// and with Modbus, as fast as the line goes. The line is not paced, so each time is set
// against the floor it can have there: its count of exchanges times the quickest round trip
// of a short exchange (a device-state query) measured on the same line in the same run. The
// byte time its texts would take on a 19200 Bd wire (ten bits a character, the frame around
// each text, one byte for an acknowledge) is shown for scale only; bench_download runs the
// same over a paced serial line. Asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/sim_process.h"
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

void run(const char* line_name, bool modbus, const char* engineering_name,
         const std::function<int(zm::model::Model&)>& build) {
    zm::bench::Sim sim;
    if (!zm::bench::start_sim(sim, {})) {
        std::printf("%s: no simulator\n", line_name);
        return;
    }
    zm::platform::ScriptedPrompt prompt;
    zm::model::Model m(prompt);
    zm::bench::fresh_model(m);
    const int blocks = build(m);
    zm::online::assign_predecessors(m.tables);
    auto inner = modbus ? std::unique_ptr<zm::online::DeviceLink>(std::make_unique<zm::online::ModbusBridge>())
                        : std::make_unique<zm::online::ZlinkDeviceLink>();
    if (auto* bridge = dynamic_cast<zm::online::ModbusBridge*>(inner.get())) {
        std::vector<int> slots;
        for (int r = 0; r < m.tables.block_count; ++r) {
            if (zm::model::has_value_slot(m.tables.row(r))) slots.push_back(m.tables.row(r).block_number);
        }
        bridge->set_value_slot_blocks(slots);
    }
    CountingLink link(std::move(inner));
    zm::online::DeviceSession session(link);
    session.set_modbus(modbus);
    session.set_link_parameters(18, 19200, 5, "");
    session.query_device_state();

    // The floor: the line's round trip for its shortest exchanges, the quickest of 100 tries.
    double round_trip = 1.0;
    for (int i = 0; i < 100; ++i) {
        link.exchanges = 0;
        const auto floor_start = Clock::now();
        session.query_device_state();
        const double seconds = std::chrono::duration<double>(Clock::now() - floor_start).count();
        round_trip =
            std::min(round_trip, seconds / static_cast<double>(std::max<std::size_t>(link.exchanges, 1)));
    }

    link.bytes = 0;
    link.exchanges = 0;
    const auto start = Clock::now();
    const int result = zm::online::download_engineering(m, session, zm::online::DownloadMode::send, false);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double wire = static_cast<double>(link.bytes) * kCharSeconds;
    const std::size_t exchanges = link.exchanges;

    zm::platform::ScriptedPrompt read_prompt;
    zm::model::Model read(read_prompt);
    zm::bench::fresh_model(read);
    link.bytes = 0;
    link.exchanges = 0;
    const auto read_start = Clock::now();
    const zm::online::UploadResult up = zm::online::read_engineering_from_device(read, session);
    const double read_took = std::chrono::duration<double>(Clock::now() - read_start).count();
    const double read_wire = static_cast<double>(link.bytes) * kCharSeconds;
    const std::size_t read_exchanges = link.exchanges;
    const std::string why =
        result == zm::online::kDownloadDone ? "" : session.error_text(1, session.last_comm_error());
    session.close();
    if (!why.empty())
        std::printf("%s\n", why.c_str());
    const auto against_floor = [round_trip](double seconds, std::size_t count) {
        return count == 0 ? 0.0 : seconds / (static_cast<double>(count) * round_trip);
    };
    std::printf(
        "%-26s %-8s %4d blocks, round trip %.3f ms: download %s %7.2f s, %5zu exchanges, %5.2f x floor "
        "(19200 Bd: %6.2f s); read back %s %7.2f s, %5zu exchanges, %5.2f x floor (19200 Bd: %6.2f s)\n",
        line_name, engineering_name, blocks, round_trip * 1e3,
        result == zm::online::kDownloadDone ? "done" : "FAILED", took, exchanges,
        against_floor(took, exchanges), wire, up.end == zm::online::UploadEnd::done ? "done" : "FAILED",
        read_took, read_exchanges, against_floor(read_took, read_exchanges), read_wire);
}

} // namespace

int main() {
    setenv("ZM84_IPC_NAMESPACE", ("roadbench" + std::to_string(getpid())).c_str(), 1);
    const auto road = [](zm::model::Model& m) { return zm::test::build_road_engineering(m); };
    for (const auto& [name, build] : {std::pair<const char*, std::function<int(zm::model::Model&)>>{"road", road},
                                      {"largest", zm::bench::largest_engineering}}) {
        run("line 18, ISO 1745", false, name, build);
        run("line 18, Modbus", true, name, build);
    }
    return 0;
}
