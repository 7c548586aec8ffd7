#pragma once
// Comparing the device with the engineering on the PC: first the structure (every block
// record "B4" against what a download of the engineering would send), then every value
// (parameters, configuration, value slot, texts). Headless: cancel through a callback,
// the caller shows the result.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool/online/device_session.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::online {

// Entries of the structure layout.
inline constexpr std::size_t kTransferLayoutSize = 32000;

// Results of both comparisons: 0 equal, -1 stopped with Escape, and for the structure
// kStructureNotCompared when the engineering's layout could not be built; then nothing
// was compared, which must never pass for equal.
inline constexpr int kVerifyEqual = 0;
inline constexpr int kVerifyCancelled = -1;
inline constexpr int kStructureNotCompared = -2;

struct VerifyEvents {
    std::function<bool()> cancel_requested;
    std::function<void(const std::string&)> status;
};

// The structure a download of the engineering would give the device: entry b (1 to the
// highest block number) the index of block b's record, 0 for none; from the highest number
// + 1 on, per block in table order (fixed functions left out) its type, analog and digital
// input counts and one (source block, source output) pair per input. 0 built; 1 the
// layout does not fit into `capacity` entries or a block number lies beyond the highest.
int build_transfer_layout(const model::Model& m, std::vector<std::int32_t>& layout,
                          std::size_t capacity = kTransferLayoutSize);

// Reads every block record of the device and compares it with the layout. 0 equal; -1
// Escape; kStructureNotCompared; otherwise the block number where the comparison stopped:
// a difference, a failed telegram, or a device whose "next used block" does not lie
// beyond the number asked.
int read_engineering_for_verify(model::Model& m, DeviceSession& session, const VerifyEvents& events = {},
                                std::size_t capacity = kTransferLayoutSize);

// What differs in a block's values (the result is block number x 50 + the code).
enum VerifyCode : int {
    kVerifyReadFailed = 1,
    kVerifyParamFloat = 2,
    kVerifyParamShort = 3,
    kVerifyChunkFloat = 4,
    kVerifyConfigFloat = 5,
    kVerifyConfigShort = 6,
    kVerifySlotFloat = 7,
    kVerifySlotShort = 8,
    kVerifyText = 9,
};
inline constexpr int kVerifyCodes = 50;

// Compares every block's values in table order up to the first difference: 0 all agree,
// -1 Escape, else block number x 50 + code.
int verify_parameters(model::Model& m, DeviceSession& session, const VerifyEvents& events = {});

} // namespace zm::online
