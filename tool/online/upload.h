#pragma once
// Reading the whole engineering back from a device: a new engineering is made, the device
// record and settings are read, then every block record one block number after the other
// ("B4"), the wiring becomes connections, the sheet positions are read (or the blocks
// placed on a grid), and every block's values, texts and value slot follow. Headless like
// the download: progress, status and cancel reach the caller through callbacks, questions
// go to the model's prompt.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "tool/online/device_info.h"
#include "tool/online/device_session.h"

namespace zm::model {
struct Model;
struct device_record;
} // namespace zm::model

namespace zm::online {

struct UploadEvents {
    // The share done, 0 to 1 (the status bar's 0 to 500 divided by 500).
    std::function<void(double)> progress;
    // The status line's text.
    std::function<void(const std::string&)> status;
    // Asked before every telegram of the long loops; true stops the read there.
    std::function<bool()> cancel_requested;
    // Once the device is known to hold a block, before anything on the PC changes (a read
    // that needs the device's operating version takes it here): false ends the read with
    // nothing changed.
    std::function<bool()> replacing;
};

enum class UploadEnd {
    done,      // read to its end
    stopped,   // the user stopped it (Escape, Cancel on a question): what was read stays
    failed,    // a record telegram failed; comm_result tells why
    empty,     // the device holds no block: the engineering on the PC was left as it was
};

struct UploadResult {
    UploadEnd end = UploadEnd::done;
    std::int16_t comm_result = 0;
    int block = 0; // the block number being read when it failed
    // false when the read ended before the engineering on the PC was replaced (an empty
    // device, Escape while it was looked for a block, `replacing` said no, a record
    // telegram that failed or was refused before a block was found)
    bool replaced = true;
};

// Reads the engineering of the device into the model, which gets a new engineering first
// (unless the device holds no block at all). The device's block numbers are first asked up
// to the first block it holds, by the numbers of operating version `version` (0: the
// tool's); the read proper starts at that block.
// The caller has checked identity, version and login (the session's identity is current).
UploadResult read_engineering_from_device(model::Model& m, DeviceSession& session, const UploadEvents& events = {},
                                          int version = 0);

// The device record a device's hardware codes describe (second -1: the older code form).
// `record` comes in as the engineering's device and names its line: a device of another
// line is refused as well (error 1, or 5 for the newer form), since the engineering's file
// could not be read again. error 0: `record` is set; otherwise 1 device type, 2 outputs,
// 3 interface, 4 extension digit out of range (older form) or 5 codes outside the accepted
// patterns, and `digit` the value that was refused.
struct HardwareDecode {
    int error = 0;
    int digit = 0;
};
HardwareDecode device_from_hardware_codes(int first, int second, model::device_record& record);

// The hardware codes come from read_hardware_codes (device_info.h).

// Reads one block's values from the device into its places in the pools: parameters
// (with the chunks beyond 22 floats), configuration, the value slot and the texts. Never
// more values than the block's type holds are written. Returns the number of telegrams
// that failed or were malformed (0: all values read).
int read_block_values(model::Model& m, DeviceSession& session, int row);

// The device's four colour setting lines ("B2,0,1" to "B2,0,4", ten numbers each). 0, -1 an
// answer without "=", -2 fewer than ten numbers, or the send result.
std::int16_t read_color_settings(DeviceSession& session, std::array<std::array<int, 10>, 4>& lines);

// The device texts on the PC: four signs differ between the two character sets.
char text_byte_from_device(char c);

} // namespace zm::online
