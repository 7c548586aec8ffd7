// Download and read-back of an engineering over a serial line at 19200 Bd, as the tool's
// device commands run them: the session and the line driver on COM1, which is the pty of a
// relay in this program; the relay carries every byte to a zm84sim process on its own pty
// when the wire would (ten bits a character, each direction on its own). For the road's
// engineering (every block type, over 300 blocks) and the largest engineering a ZM84-2 takes.
//
// The floor is the wire time of the telegrams the transfer needs: every byte that went
// across for a telegram text, both ways, counted for the first time that text was sent only
// (a telegram sent again adds to the time, not to the floor), plus the pauses the transfer
// must make. The tool's work and the simulator's come on top of it, never hidden under a
// sleep: "ratio" is time / floor, 1 is the line's limit. The relay's own late wake-ups on a
// busy machine are no one's work but add to the time; they are printed beside it, with the
// ratio they leave when taken out ("net"). Asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_set>

#include "bench/paced_relay.h"
#include "bench/sim_process.h"
#include "platform/os/clock.h"
#include "platform/ui/prompt.h"
#include "tests/support/road_engineering.h"
#include "tool/model/model.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tool/online/download.h"
#include "tool/online/upload.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBaud = 19200;

// The line driver's link, metering each exchange by the bytes the relay carried for it.
class MeteredLink final : public zm::online::DeviceLink {
public:
    explicit MeteredLink(const zm::bench::PacedRelay& relay) : relay_(relay) {}
    std::int16_t open(const zm::online::LineSettings& s) override { return inner_.open(s); }
    std::int16_t close() override { return inner_.close(); }
    bool is_open() const override { return inner_.is_open(); }
    std::int16_t check_line(std::int16_t line) override { return inner_.check_line(line); }
    void set_device(int address, const std::string& ip) override { inner_.set_device(address, ip); }
    zm::online::Reply exchange(const std::string& telegram) override {
        const std::uint64_t before = carried();
        zm::online::Reply r = inner_.exchange(telegram);
        const std::uint64_t bytes = carried() - before;
        ++telegrams;
        if (seen_.insert(telegram).second) {
            floor_bytes += bytes;
        } else {
            ++repeated;
        }
        return r;
    }
    void reset() {
        seen_.clear();
        floor_bytes = 0;
        telegrams = repeated = 0;
    }
    std::uint64_t floor_bytes = 0;
    int telegrams = 0, repeated = 0;

private:
    std::uint64_t carried() const { return relay_.to_device + relay_.to_program; }
    const zm::bench::PacedRelay& relay_;
    zm::online::ZlinkDeviceLink inner_;
    std::unordered_set<std::string> seen_;
};

// The steady clock, adding up the pauses the transfer asks for.
class PauseCounter final : public zm::platform::Clock {
public:
    std::uint32_t tick_ms() override { return inner_.tick_ms(); }
    void sleep_ms(std::uint32_t ms) override {
        paused_ms += ms;
        inner_.sleep_ms(ms);
    }
    bool wait_input(int fd, std::uint32_t ms) override { return inner_.wait_input(fd, ms); }
    std::uint64_t paused_ms = 0;

private:
    zm::platform::SteadyClock inner_;
};

void run(const char* name, const std::function<int(zm::model::Model&)>& build) {
    zm::bench::Sim sim;
    if (!zm::bench::start_sim(sim, {"--pty"})) {
        std::printf("%s: no simulator\n", name);
        return;
    }
    zm::bench::PacedRelay relay(sim.pty, kBaud);
    if (!relay.ok()) {
        std::printf("%s: no relay\n", name);
        return;
    }
    setenv("ZM84_COM1", relay.path().c_str(), 1);
    PauseCounter pauses;
    zm::platform::ScopedClock clock(pauses);
    zm::platform::ScriptedPrompt prompt;
    zm::model::Model m(prompt);
    zm::bench::fresh_model(m);
    const int blocks = build(m);
    zm::online::assign_predecessors(m.tables);
    MeteredLink link(relay);
    zm::online::DeviceSession session(link);
    session.set_link_parameters(0, kBaud, 5, "");
    session.query_device_state();

    const auto turns = [&relay] {
        return std::pair<double, double>(double(relay.program_turns) / 1e9, double(relay.device_turns) / 1e9);
    };
    const auto relay_late = [&relay] { return double(relay.relay_late) / 1e9; };
    link.reset();
    pauses.paused_ms = 0;
    auto turns_before = turns();
    double late_before = relay_late();
    auto start = Clock::now();
    const int result = zm::online::download_engineering(m, session, zm::online::DownloadMode::send, false);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double floor = double(link.floor_bytes) * relay.char_seconds() + double(pauses.paused_ms) / 1000;
    const int sent = link.telegrams, again = link.repeated;
    const auto download_turns = turns();
    const double tool_s = download_turns.first - turns_before.first, sim_s = download_turns.second - turns_before.second;
    const double late_s = relay_late() - late_before;
    const std::string why = result == zm::online::kDownloadDone ? "" : session.error_text(1, session.last_comm_error());

    zm::platform::ScriptedPrompt read_prompt;
    zm::model::Model read(read_prompt);
    zm::bench::fresh_model(read);
    link.reset();
    pauses.paused_ms = 0;
    turns_before = turns();
    late_before = relay_late();
    start = Clock::now();
    const zm::online::UploadResult up = zm::online::read_engineering_from_device(read, session);
    const double read_took = std::chrono::duration<double>(Clock::now() - start).count();
    const double read_floor = double(link.floor_bytes) * relay.char_seconds() + double(pauses.paused_ms) / 1000;
    const double read_tool_s = turns().first - turns_before.first, read_sim_s = turns().second - turns_before.second;
    const double read_late_s = relay_late() - late_before;
    session.close();
    if (!why.empty()) std::printf("%s\n", why.c_str());
    std::printf("%-8s %4d blocks: download %s %7.2f s, floor %7.2f s (%d telegrams, %d again), ratio %.3f "
                "(net %.3f); between telegrams the tool took %.2f s, the simulator %.2f s, the relay was late %.2f s\n",
                name, blocks, result == zm::online::kDownloadDone ? "done" : "FAILED", took, floor, sent, again,
                took / floor, (took - late_s) / floor, tool_s, sim_s, late_s);
    std::printf("%-8s %4d blocks: read back %s %6.2f s, floor %7.2f s (%d telegrams, %d again), ratio %.3f "
                "(net %.3f); between telegrams the tool took %.2f s, the simulator %.2f s, the relay was late %.2f s\n",
                name, read.tables.block_count, up.end == zm::online::UploadEnd::done ? "done" : "FAILED", read_took,
                read_floor, link.telegrams, link.repeated, read_took / read_floor, (read_took - read_late_s) / read_floor,
                read_tool_s, read_sim_s, read_late_s);
    std::fflush(stdout);
}

} // namespace

// Arguments name the engineerings to run ("road", "largest"); none runs both.
int main(int argc, char** argv) {
    setenv("ZM84_IPC_NAMESPACE", ("downloadbench" + std::to_string(getpid())).c_str(), 1);
    const auto wanted = [&](const std::string& name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i) {
            if (name == argv[i]) return true;
        }
        return false;
    };
    if (wanted("road")) run("road", [](zm::model::Model& m) { return zm::test::build_road_engineering(m); });
    if (wanted("largest")) run("largest", zm::bench::largest_engineering);
    return 0;
}
