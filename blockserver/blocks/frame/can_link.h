#pragma once
// What the CAN block families share: the device's CAN words they read, the byte view of a
// block's working records, and the one-job-at-a-time SDO handshake.
#include <cstdint>
#include <type_traits>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/can_registry.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using blockserver::SdoJob;

// CAN hardware is present when the hardware character is above '0'.
bool can_hardware();
// The device's own CAN node id ("CAN-Id").
int own_can_id();

// A node block's restart: the node id is the device's own, another block has the node
// already (its claim word is 1), or this block claims it now.
enum class NodeClaim { own_id, taken, claimed };
NodeClaim claim_node(int node);

// Byte `offset` of block `number`'s instance record counted from word `word` (a record that
// several blocks share is addressed by its word position, as the node blocks publish it).
inline uint8_t* instance_bytes(int number, uint32_t word) {
    blockserver::ServerState& s = blockserver::state();
    return reinterpret_cast<uint8_t*>(&s.data_pool[s.instances[number].data + word]);
}
// Word position of the reserved group inside block `number`'s record.
inline uint32_t reserved_position(int number) {
    return blockserver::state().instances[number].layout.reserved_locals;
}

// The SDO job record a block keeps at an even byte of its working records.
static_assert(std::is_trivially_copyable_v<SdoJob> && alignof(SdoJob) <= alignof(int16_t));
inline SdoJob* sdo_job_at(uint8_t* bytes) {
    return reinterpret_cast<SdoJob*>(bytes);
}

inline uint16_t get_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t get_u32le(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put_u32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Job counter of the handshake: 0..9 refused attempts, 11 and up queued (one more each
// cycle the job stays pending); reaching 10 or 20 is a failure.
inline constexpr uint8_t kJobQueued = 11;
enum class JobResult { running, done, failed };

// One cycle of the handshake for the job in `job` (filled by the caller while the counter
// is 0): queue it (an upload through the mailbox, a download by registration), then watch
// its state. Done and failed leave the counter at 0 for the next job. A download goes
// through `queue` when one is given.
JobResult sdo_handshake(SdoJob* job, uint8_t* counter, bool upload, int (*queue)(SdoJob*) = nullptr);

// A reference that a node block publishes on an output: block number x 1000 + word
// position of a record inside that block. The user wires it; a value that names no record
// of the right kind must not be written through.
struct RecordReference {
    int block = 0;
    int position = 0;
};
RecordReference decode_reference(float value);
// True when `ref` names a block of `type` whose record at `position` is one of its `count`
// records of `words` words each from `first`.
bool names_record(const RecordReference& ref, int type, int first, int words, int count);

} // namespace zm::blocks
