#pragma once
// Writing one block of the engineering to the device without a download: the whole block
// (its configuration, parameters, texts and value slot, with the device switched offline
// around them), or after a parameter dialog only its parameters and value slot. The
// telegrams are the download's; they go out without a trace.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool/online/device_session.h"

namespace zm::model {
struct Model;
}

namespace zm::platform {
class Dialogs;
}

namespace zm::online {

// What is written of one block, read from the engineering.
struct OnlineBlock {
    int number = 0;
    int type = 0;
    std::vector<float> config_floats, param_floats;
    std::vector<std::int32_t> config_ints, param_ints;
    std::vector<std::string> texts; // 16 characters each
    bool has_value_slot = false;
    float slot_float = 0;
    std::int32_t slot_int = 0;
};

// The block of a row of the engineering's block table.
OnlineBlock online_block(model::Model& model, int row);

// Results: 0, or the step that failed; the driver's code of the failure is the session's
// last_comm_error().
enum BlockWriteResult : int {
    kBlockWritten = 0,
    kBlockNoLink = -1,
    kBlockOfflineFailed = -2, // also the texts
    kBlockConfigurationFailed = -3,
    kBlockParametersFailed = -4,
    kBlockChunkFailed = -5,
    kBlockSlotFloatFailed = -7,
    kBlockSlotIntFailed = -8,
    kBlockOnlineFailed = -9,
};

// The device's answer to a telegram it does not take.
inline constexpr std::int16_t kTelegramRefused = -105;

// Asked when the device refused a record a second time, in the device's own layout:
// whether to go on without it (true) or to stop. `configuration` tells which record.
using SkipRecordQuestion = std::function<bool(bool configuration, int block)>;

// Fixed-function blocks (types 130..149) live on the sheet only: 0 with nothing sent.
int write_block_online(DeviceSession& session, const OnlineBlock& block, bool full, const SkipRecordQuestion& skip);

// What a write of a block that the user asked for came to.
struct BlockUpdate {
    int access = 0; // the access check: above 0 refused (nothing sent), -1 granted after a login
    int result = 0; // write_block_online's; 0 when nothing was sent
};

// The block of `row` written as the user asked for it (command 542: the whole block; a
// parameter dialog in the online view: its parameters and value slot): the access check at
// `level`, the write, and for a failure the box "update Para=<step>" with the driver's
// reason, shown after the link was closed. A login that the check needed ends with the
// write unless `keep_login` (the debug view logs out when it stops). Otherwise the link
// stays as the write left it.
BlockUpdate update_block_on_device(model::Model& m, DeviceSession& session, platform::Dialogs& dialogs, int row,
                                   bool full, int level, bool keep_login);

} // namespace zm::online
