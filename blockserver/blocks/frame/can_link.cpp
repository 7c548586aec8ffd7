/*
 * Lets the CAN blocks share one bus: it reads the device's CAN words, keeps each node to one
 * claimant, steps SDO jobs and checks record references. The handshake keeps its progress in the
 * caller's counter and job, so both must persist between cycles. A wired value goes through
 * decode_reference and then names_record.
 */
#include "blockserver/blocks/frame/can_link.h"

#include "blockserver/core/device_block.h"

namespace zm::blocks {

using namespace zm::blockserver;

bool can_hardware() {
    return hardware_character() > '0';
}

int own_can_id() {
    return device_setting(kSettingCanId);
}

NodeClaim claim_node(int node) {
    if (node == own_can_id()) {
        return NodeClaim::own_id;
    }
    CanNode& n = can_node(node);
    if (n.claim == 1) {
        return NodeClaim::taken;
    }
    n.claim = 1;
    return NodeClaim::claimed;
}

JobResult sdo_handshake(SdoJob* job, uint8_t* counter, bool upload, int (*queue)(SdoJob*)) {
    if (*counter < kJobQueued) {
        const int accepted = upload ? can_send_sdo(job) : (queue != nullptr ? queue : &can_register_sdo)(job);
        if (accepted != 0) {
            *counter = kJobQueued;
            return JobResult::running;
        }
        if (++*counter >= 10) {
            *counter = 0;
            return JobResult::failed;
        }
        return JobResult::running;
    }
    if (job->state == kSdoPending) {
        // Counting on from 11, the ninth pending cycle reaches 20 and gives up.
        if (++*counter >= 20) {
            *counter = 0;
            return JobResult::failed;
        }
        return JobResult::running;
    }
    const bool done = job->state == kSdoDone;
    job->state = 0;
    *counter = 0;
    return done ? JobResult::done : JobResult::failed;
}

// 40012 gives block 40, position 12; a signed 16-bit value could not hold it.
RecordReference decode_reference(float value) {
    // Truncated and taken as 16 bits unsigned, as the node blocks encode it.
    const auto v = static_cast<uint16_t>(saturate_trunc<int32_t>(value));
    return RecordReference{v / 1000, v % 1000};
}

bool names_record(const RecordReference& ref, int type, int first, int words, int count) {
    if (ref.block < 0 || ref.block > kMaxBlockNumber) {
        return false;
    }
    const InstanceSlot& slot = state().instances[ref.block];
    if (slot.data == 0 || state().data_pool[slot.data + 2] != type) {
        return false;
    }
    const int k = ref.position - first;
    // The sign test is needed: with records of 20 words, k = -20 would pass the other two.
    return k >= 0 && k % words == 0 && k / words < count;
}

} // namespace zm::blocks
