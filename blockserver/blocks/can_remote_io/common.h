#pragma once
// What the node block C_QM7x and its slot blocks share: the slot record (54 bytes, one per
// slot inside the node's instance), the node states and the slot block's job list.
#include <cstdint>

#include "blockserver/blocks/frame/can_link.h"

namespace zm::blocks::remote_io {

inline constexpr int kNodeType = 14;
inline constexpr int kSlots = 9;
// Word positions inside the node's instance: node state and job counter, then the slots.
inline constexpr int kNodeWord = 46;
inline constexpr int kFirstSlotWord = 47;
inline constexpr int kSlotWords = 27;

// Node states.
inline constexpr uint8_t kWaitNode = 1;
inline constexpr uint8_t kReadModules = 2;
inline constexpr uint8_t kStopped = 3;
inline constexpr uint8_t kConfigure = 4;
inline constexpr uint8_t kWaitOperational = 6;
inline constexpr uint8_t kRunning = 7;

// Slot record bytes.
namespace slot {
inline constexpr int kAttached = 0;
inline constexpr int kModule = 1;
inline constexpr int kPosition = 2;
inline constexpr int kCheck = 3;     // 1 module accepted, 2 wrong module
inline constexpr int kJobList = 4;   // 32-bit data-pool word of the slot block's job list
inline constexpr int kExtraList = 8; // 32-bit data-pool word of its extra jobs (0: none)
inline constexpr int kVersion = 12;
inline constexpr int kLastJob = 13;
inline constexpr int kJobFailed = 14;
inline constexpr int kExchanged = 15;
inline constexpr int kInputs = 16;  // 8 bytes
inline constexpr int kOutputs = 30; // 8 bytes
inline constexpr int kStatus = 38;  // four 16-bit flags
inline constexpr int kStatusRequest = 46;
inline constexpr int kOutputStatus = 48; // four bytes
inline constexpr int kNodeState = 52;
inline constexpr int kChannel = 53;
} // namespace slot

// A job of a slot block's list (12 bytes): pending, sent, subindex, index (low byte first),
// data length, two unused bytes, then the data (low byte first).
namespace job {
inline constexpr int kBytes = 12;
inline constexpr int kPending = 0;
inline constexpr int kSent = 1;
inline constexpr int kSubindex = 2;
inline constexpr int kIndex = 3;
inline constexpr int kLength = 5;
inline constexpr int kData = 8;
inline constexpr int kMaxJobs = 16;
} // namespace job

inline uint8_t* slot_record(int node, int k) { // k = 1..9
    return instance_bytes(node, static_cast<uint32_t>(kFirstSlotWord + kSlotWords * (k - 1)));
}

// A job list: a 16-bit count, then the jobs; the word is a data-pool word.
inline uint8_t* job_list(uint32_t word) {
    if (word == 0 || word >= blockserver::kDataPoolWords) {
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(&blockserver::state().data_pool[word]);
}
inline int job_count(const uint8_t* list) {
    const int n = static_cast<int16_t>(get_u16(list));
    return n < 0 ? 0 : (n > job::kMaxJobs ? job::kMaxJobs : n);
}
inline uint8_t* job_at(uint8_t* list, int i) {
    return list + 2 + job::kBytes * i;
}

} // namespace zm::blocks::remote_io
