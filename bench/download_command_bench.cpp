// The whole download command (519) as a user runs it over Modbus on the simulated line 18
// against a zm84sim process: the device queries and the overwrite question, the download,
// the queries after it and the end box, with the overwrite question answered OK and the
// end box closed at once. A small engineering (the road's first few blocks, about the sample's
// size) and the road's whole one (every block type, over 300 blocks).
//
// The floor is the time of the telegrams alone on this line, plus the waits the command's
// sequence prescribes: every exchange the simulator's channel counted (a retry not counted
// again), times the line's own quickest round trip of a short exchange (a device-state
// query through the same session, the quickest of 100, taken before each run); the waits
// are the download's (200 ms after the offline switch, 100 ms after each communication
// setting it sends, read from its trace) and the 500 ms after OK on the overwrite
// question. Whatever the command does beside its telegrams and those waits is on top
// ("beside the line"); the time from the start to the question and from the answer to the
// end box are printed apart. Asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench/sim_process.h"
#include "drivers/common/sim_channel.h"
#include "platform/ui/dialog.h"
#include "platform/ui/prompt.h"
#include "tests/support/road_engineering.h"
#include "tool/model/model.h"
#include "tool/online/online_commands.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLine = 18; // the simulated Modbus line
constexpr int kAddress = 5;
constexpr double kOverwriteWait = 0.5;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::uint32_t channel_requests() { return zm::sim::requests_posted(zm::sim::channel_for_slave(kAddress)).value_or(0); }

// The end box: its time is taken, and it is answered as a user pressing Enter.
class TimedPrompt final : public zm::platform::Prompt {
public:
    zm::platform::Answer ask(const zm::platform::MessageBox& box) override {
        at = Clock::now();
        text = box.text;
        return inner_.ask(box);
    }
    Clock::time_point at{};
    std::string text;

private:
    zm::platform::ScriptedPrompt inner_;
};

// The waits a download trace notes ("wait 200"), in seconds.
double waits_of(const std::filesystem::path& trace) {
    std::ifstream in(trace);
    std::string line;
    long ms = 0;
    while (std::getline(in, line)) {
        if (line.rfind("wait ", 0) == 0) ms += std::atol(line.c_str() + 5);
    }
    return static_cast<double>(ms) / 1000.0;
}

void run(const char* name, int blocks_wanted, const std::filesystem::path& dir) {
    zm::bench::Sim sim;
    if (!zm::bench::start_sim(sim, {})) {
        std::printf("%s: no simulator\n", name);
        return;
    }
    TimedPrompt prompt;
    zm::model::Model m(prompt);
    zm::bench::fresh_model(m);
    const int blocks = zm::test::build_road_engineering(m, blocks_wanted);
    // The trace names its waits; writing it costs the command a file, as a user's trace does.
    const auto trace = dir / (std::string(name) + ".trc");
    m.settings.values().trace_file_name = trace.string();
    m.settings.values().modbus_protocol = 1;
    m.link.set_link_parameters(kLine, 19200, kAddress, "");

    Clock::time_point question{};
    zm::platform::ScriptedDialogs dialogs;
    dialogs.script({.texts = {}, .press = zm::platform::kIdOk, .while_open = [&] { question = Clock::now(); }});
    zm::online::OnlineCommands commands(zm::online::OnlineServices{m, dialogs, {}, [] { return false; }, {}, {}, nullptr, {}});
    zm::online::assign_predecessors(m.tables);

    // The line's own round trip through the same session: its quickest short exchange.
    commands.take_link_parameters();
    auto& session = commands.session();
    double round_trip = 1.0;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t before = channel_requests();
        const auto start = Clock::now();
        session.query_device_state();
        round_trip = std::min(round_trip, since(start) / std::max<std::uint32_t>(channel_requests() - before, 1));
    }
    session.close();

    const std::uint32_t before = channel_requests();
    const auto start = Clock::now();
    const int result = commands.write_engineering_to_device();
    const double took = std::chrono::duration<double>(prompt.at - start).count();
    const std::uint32_t exchanges = channel_requests() - before;
    const double waits = waits_of(trace) + kOverwriteWait;
    const double telegrams = exchanges * round_trip;
    const double floor = telegrams + waits;
    const double to_question = std::chrono::duration<double>(question - start).count();
    const double after_question = std::chrono::duration<double>(prompt.at - question).count();
    const bool done = result == zm::online::kWriteAttempted && prompt.text.rfind("Download beendet", 0) == 0;
    std::printf("%-6s %4d blocks: command %s %7.3f s (to the question %.3f s, from the answer to the end box %.3f s), "
                "%5u exchanges x round trip %5.1f us = %.3f s, waits %.1f s: floor %.3f s, %.2f x floor, "
                "%.3f s beside the line\n",
                name, blocks, done ? "done" : "FAILED", took, to_question, after_question, exchanges, round_trip * 1e6,
                telegrams, waits, floor, took / floor, took - floor);
    if (!done) std::printf("    %s\n", prompt.text.c_str());
}

} // namespace

int main() {
    setenv("ZM84_IPC_NAMESPACE", ("commandbench" + std::to_string(getpid())).c_str(), 1);
    const auto dir = std::filesystem::temp_directory_path() / ("zm_command_bench" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (int round = 0; round < 3; ++round) {
        run("small", 4, dir);
        run("road", 320, dir);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
