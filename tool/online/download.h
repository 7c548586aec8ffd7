#pragma once
// Writing the whole engineering into a device, telegram by telegram: offline, erase, the
// wiring of every block, end of wiring, then every block's values, texts, value slot and
// sheet position, the project record and the device settings, online. The run is headless:
// progress and cancel reach the caller through callbacks, questions go to the model's
// prompt, so the shell and the tests drive the same code.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "platform/os/os_error.h"
#include "tool/online/device_session.h"

namespace zm::model {
struct Model;
struct EngineeringTables;
} // namespace zm::model

namespace zm::online {

enum class DownloadMode {
    build = 0, // the telegrams go to the trace only
    send = 1,
    // Sends, and fits refused telegrams to the layout the device answers (the device runs
    // another operating version than the engineering's).
    adapt = 2,
};

// Results of a download.
inline constexpr int kDownloadDone = 1;
inline constexpr int kDownloadOpenFailed = -1;
inline constexpr int kDownloadFailed = -2;
inline constexpr int kDownloadCancelled = -3;

// Wiring refusals fitted at most this often per block.
inline constexpr int kWiringAdaptations = 6;

struct DownloadEvents {
    // The share done, 0 to 1: the wiring pass fills the first half, the values the second.
    std::function<void(double)> progress;
    // Asked before every block and before the settings; true stops the download there.
    std::function<bool()> cancel_requested;
    // The switch to offline went to the device: `taken` when it acknowledged it. From here
    // on a failure leaves it offline (maybe offline, when the answer was lost on its way),
    // without its old engineering once the erase went through.
    std::function<void(bool taken)> offline;
    // Every telegram of the block's values, texts and position was taken.
    std::function<void(int block_number)> block_written;
    // The trace file the settings name could not be written, or not to its end: the download
    // went on without it.
    std::function<void(const std::string& file, const platform::OsError& why)> trace_unwritten;
};

// The device runs the blocks of one sample-time code in ascending block-number order: each
// block's predecessor becomes the next smaller number of its code (0 for the smallest and
// for codes outside 1 to 48).
void assign_predecessors(model::EngineeringTables& t);

// The source the wiring telegram names for input `pin` of the row: the first connection
// into the pin followed back to where its chain starts, as (block number, output from 1
// within the input's group); a fixed-function source as block 0 with its pin; none (0, 0).
InputSource input_source(const model::Model& m, int row, int pin, bool digital);

// Sends the engineering of the model through the session. Results: kDownloadDone,
// kDownloadOpenFailed, kDownloadFailed (the session's last_comm_error() tells why) or
// kDownloadCancelled. A failure or a cancel leaves the device offline with what it got so
// far; the engineering on the PC is only read. With send_settings the communication
// settings follow when the settings dialog asked for it. The trace goes to the file named
// by the settings (IF485_name), written in place only where a printout to a file would be
// (events.trace_unwritten tells why not), or to `trace` when one is given.
int download_engineering(model::Model& m, DeviceSession& session, DownloadMode mode, bool send_settings,
                         const DownloadEvents& events = {}, std::ostream* trace = nullptr);

} // namespace zm::online
