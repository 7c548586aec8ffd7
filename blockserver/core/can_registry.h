#pragma once
// CAN objects and SDO jobs that blocks register with the device's CAN layer, and the one
// outgoing CAN mailbox. The CAN layer itself lies outside the block server: it reads these
// tables, transmits the send objects and the mailbox, and fills the receive buffers.
#include <array>
#include <cstdint>

namespace zm::blockserver {

inline constexpr int kCanObjects = 39;   // per direction
inline constexpr int kSdoJobSlots = 256; // by the job's 8-bit index
inline constexpr int kSdoPendingMax = 11;
inline constexpr int kCanMailboxBytes = 64;
inline constexpr uint8_t kCanMessageSdo = 7;
inline constexpr int kCanNodes = 42; // node ids 1..42

// SDO job states: the CAN layer ends a pending job with done or any other value (failed).
inline constexpr int16_t kSdoPending = 1;
inline constexpr int16_t kSdoDone = 2;
inline constexpr int16_t kSdoFailed = 3;

// What the CAN layer knows of one node id, and the claim word node blocks write.
struct CanNode {
    int32_t communication = 0; // 3: the node answers
    int32_t nmt = 0;           // 3: operational, 1: not yet
    int32_t claim = 0;         // 1 claimed, 2 identified, 3 configured
    uint8_t kind = 0;          // device kind
    std::array<char, 8> name{};
};

struct CanObject {
    uint32_t identifier = 0;
    int16_t active = 0;
    std::array<uint8_t, 8> data{};
};

struct CanObjectTable {
    std::array<CanObject, kCanObjects> objects{};
    int count = 0;
};

// An SDO job as a CAN block keeps it: the block owns the record; registration reads it and
// sets its state to 1 (pending). The job's index doubles as its node id.
struct SdoJob {
    uint8_t node = 0;
    uint8_t subindex = 0;
    uint16_t index = 0;
    uint8_t length = 0;
    std::array<uint8_t, 16> data{};
    int16_t state = 0;
};

// The X07..X05 devices' CAN layer takes write jobs from a list of at most 11 records of
// kind 4; an entry leaves the list when its job ends.
inline constexpr uint8_t kCanMessageSdoWrite = 4;
struct SdoPost {
    uint8_t kind = 0;
    uint8_t node = 0;
    uint8_t subindex = 0;
    uint16_t index = 0;
    uint8_t length = 0;
    std::array<uint8_t, 16> data{};
};

struct CanMailbox {
    std::array<uint8_t, kCanMailboxBytes> bytes{};
    int16_t length = 0;
    bool busy = false;
};

struct CanTables {
    CanObjectTable receive{};
    CanObjectTable send{};
    std::array<SdoJob*, kSdoJobSlots> sdo{};
    int sdo_pending = 0;
    CanMailbox mailbox{};
    std::array<SdoPost, kSdoPendingMax> posted{};
    int posted_count = 0;
    std::array<CanNode, kCanNodes + 1> nodes{};
    bool changed = false; // the object lists changed since the CAN layer last looked
};

// The 8-byte buffer of a CAN object the device sends; nullptr when 39 are registered or the
// identifier is registered already (one sender per identifier).
uint8_t* can_register_send_object(uint32_t identifier);
// The 8-byte buffer in which the last frame received with the identifier is kept; an
// identifier registered already gives the same buffer (several blocks may read one object);
// nullptr when 39 are registered.
uint8_t* can_register_receive_object(uint32_t identifier);

// 1 when the SDO write job was accepted (state 1, entered under its index, counted), 0 when
// more than 10 jobs are pending or the bus refuses it.
int can_register_sdo(SdoJob* job);
// 1 when the SDO read job was accepted and its request copied into the mailbox; 0 when 11
// jobs are pending or the mailbox is busy (the mailbox is then left as it is).
int can_send_sdo(SdoJob* job);

// 1 when the SDO write job was posted to the list (and entered as can_register_sdo does),
// 0 when 11 jobs are queued.
int can_post_sdo(SdoJob* job);

// The bus's acceptance of a job; the device's CAN layer may replace it.
using SdoAcceptFn = bool (*)(const SdoJob* job);
bool accept_always(const SdoJob* job);
void set_sdo_accept(SdoAcceptFn accept);

// The CAN layer's side: a job finished (its slot is freed), the mailbox was sent.
void can_sdo_done(uint8_t node);
// The job of a node ends with `result` (kSdoDone or a failure) in its state; its slot is freed.
void can_sdo_finish(uint8_t node, int16_t result);
// A registered object's buffer, nullptr when the identifier is not registered.
uint8_t* can_object_buffer(bool send, uint32_t identifier);
// The node-table record of a node id 1..42; other ids share a scratch record nobody reads.
CanNode& can_node(int id);
// Before an engineering starts: no objects, no jobs, no claims; the CAN layer's view of the
// nodes stays.
void can_clear_registrations();
void can_mailbox_sent();

const CanTables& can_tables();

} // namespace zm::blockserver
