// The download of a 400-block engineering to the simulator over a line paced as a 19200 Bd
// serial line (7 data bits, parity, a stop bit: ten bits a character): every exchange takes
// at least the wire time of its request and answer frames. Prints the download's time
// against the wire time of its bytes plus the waits it must make; then reads the same
// engineering back (upload) over the same line and prints its time against its wire time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/ui/prompt.h"
#include "simulator/simulator.h"
#include "tool/model/block_types.h"
#include "tool/model/model.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tool/online/download.h"
#include "tool/online/upload.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kCharSeconds = 10.0 / 19200.0;
// STX ... ETX BCC around the text, and the address in front of a request.
constexpr std::size_t kFrameBytes = 4;
constexpr double kWaitsSeconds = 0.2; // the pause after switching offline

class PacedLink final : public zm::online::DeviceLink {
public:
    std::int16_t open(const zm::online::LineSettings& s) override { return inner_.open(s); }
    std::int16_t close() override { return inner_.close(); }
    bool is_open() const override { return inner_.is_open(); }
    std::int16_t check_line(std::int16_t line) override { return inner_.check_line(line); }
    zm::online::Reply exchange(const std::string& telegram) override {
        const auto start = Clock::now();
        zm::online::Reply r = inner_.exchange(telegram);
        // An acknowledged write answers one byte; a read answers a frame.
        const std::size_t bytes = telegram.size() + kFrameBytes + (r.text.empty() ? 1 : r.text.size() + kFrameBytes);
        const double wire = static_cast<double>(bytes) * kCharSeconds;
        wire_seconds += wire;
        std::this_thread::sleep_until(start + std::chrono::duration<double>(wire));
        return r;
    }
    double wire_seconds = 0;

private:
    zm::online::ZlinkDeviceLink inner_;
};

} // namespace

int main() {
    setenv("ZM84_IPC_NAMESPACE", ("downloadbench" + std::to_string(getpid())).c_str(), 1);
    zm::platform::ScriptedPrompt prompt;
    zm::model::Model m(prompt);
    m.versions.set_program_folder(ZM_BIN_DIR);
    m.versions.probe_block_servers();
    m.versions.enable_version_menus(33);
    if (m.init_model() != 0) {
        std::puts("no block server");
        return 1;
    }
    // 400 ABSV blocks in a chain, each fed by the one before.
    const int type = m.types.get_type_index(1);
    for (int i = 0; i < 400; ++i) {
        const int row = m.project.append_block_row(type);
        zm::model::fill_block_defaults(m, row);
        m.tables.row(row).block_number = 100 + i;
        m.tables.row(row).sample_code = 11;
        m.tables.row(row).value_slot = -1;
        if (i > 0) m.project.append_connection(zm::model::connection_row{row - 1, 7, row, 8, 0}, zm::model::route_row{});
    }
    zm::online::assign_predecessors(m.tables);

    std::shared_ptr<zm::sim::Catalogue> catalogue = zm::sim::Catalogue::load(std::string(ZM_BIN_DIR) + "/ZB84N03.so");
    zm::sim::Simulator simulator;
    std::string error;
    if (!catalogue ||
        !simulator.add_device(std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, 33, 1337, 0, 0}, catalogue),
                              "", &error) ||
        !simulator.serve_addresses(&error)) {
        std::printf("no simulator: %s\n", error.c_str());
        return 1;
    }
    PacedLink link;
    zm::online::DeviceSession session(link);
    session.set_link_parameters(18, 19200, 5, "");
    const auto start = Clock::now();
    const int result = zm::online::download_engineering(m, session, zm::online::DownloadMode::send, false);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double floor = link.wire_seconds + kWaitsSeconds;
    std::printf("download of 400 blocks: result %d, %.3f s; wire time of its bytes plus waits %.3f s; ratio %.3f\n",
                result, took, floor, took / floor);

    // The way back: a fresh model reads the device's engineering; no waits of its own.
    zm::platform::ScriptedPrompt read_prompt;
    zm::model::Model read(read_prompt);
    read.versions.set_program_folder(ZM_BIN_DIR);
    read.versions.probe_block_servers();
    read.versions.enable_version_menus(33);
    read.init_model();
    session.query_device_state();
    link.wire_seconds = 0;
    const auto read_start = Clock::now();
    const zm::online::UploadResult up = zm::online::read_engineering_from_device(read, session);
    const double read_took = std::chrono::duration<double>(Clock::now() - read_start).count();
    session.close();
    simulator.stop();
    const bool read_whole = up.end == zm::online::UploadEnd::done && read.tables.block_count == 400;
    std::printf("upload of 400 blocks: %s, %.3f s; wire time of its bytes %.3f s; ratio %.3f\n",
                read_whole ? "all read" : "incomplete", read_took, link.wire_seconds, read_took / link.wire_seconds);
    return result == zm::online::kDownloadDone && read_whole ? 0 : 1;
}
