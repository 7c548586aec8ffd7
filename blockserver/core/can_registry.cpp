/*
 * Keeps the tables through which blocks and the CAN layer meet: fixed arrays of send and receive
 * objects, one slot per node for a running SDO job, a list of posted writes and a single mailbox.
 * A block registers and gets a pointer into a table, or hands over a job record it goes on owning.
 * The job then counts as pending until the CAN layer ends it, which frees the slot and leaves an
 * outcome in the record. All of it lies in the shared server state and is emptied before an
 * engineering starts.
 */
#include "blockserver/core/can_registry.h"

#include <algorithm>

#include "blockserver/core/server_state.h"

namespace zm::blockserver {
namespace {

SdoAcceptFn g_accept = &accept_always;

CanObject* find(CanObjectTable& t, uint32_t identifier) {
    for (int i = 0; i < t.count; ++i) {
        if (t.objects[i].identifier == identifier) {
            return &t.objects[i];
        }
    }
    return nullptr;
}

// Entries are appended and not moved afterwards, so a data pointer handed out stays good until the
// tables are cleared.
CanObject* add(CanTables& can, CanObjectTable& t, uint32_t identifier) {
    if (t.count >= kCanObjects) {
        return nullptr;
    }
    CanObject& o = t.objects[t.count++];
    o = CanObject{};
    o.identifier = identifier;
    o.active = 1;
    can.changed = true;
    return &o;
}

// A second job for the same node takes over the slot without being counted again, so sdo_pending
// stays equal to the number of filled slots.
void enter_job(CanTables& can, SdoJob* job) {
    job->state = 1;
    if (can.sdo[job->node] == nullptr) {
        ++can.sdo_pending;
    }
    can.sdo[job->node] = job;
}

// A job that ends leaves the posted list.
void unpost(CanTables& can, uint8_t node) {
    auto end = can.posted.begin() + can.posted_count;
    auto it = std::find_if(can.posted.begin(), end, [node](const SdoPost& p) { return p.node == node; });
    // Later entries move down one place, which keeps the list free of gaps and in posting order.
    if (it != end) {
        std::copy(it + 1, end, it);
        --can.posted_count;
        can.posted[static_cast<std::size_t>(can.posted_count)] = SdoPost{};
    }
}

} // namespace

uint8_t* can_register_send_object(uint32_t identifier) {
    CanTables& can = state().can;
    if (find(can.send, identifier) != nullptr) {
        return nullptr;
    }
    CanObject* o = add(can, can.send, identifier);
    return o != nullptr ? o->data.data() : nullptr;
}

uint8_t* can_register_receive_object(uint32_t identifier) {
    CanTables& can = state().can;
    if (CanObject* o = find(can.receive, identifier)) {
        return o->data.data();
    }
    CanObject* o = add(can, can.receive, identifier);
    return o != nullptr ? o->data.data() : nullptr;
}

int can_register_sdo(SdoJob* job) {
    CanTables& can = state().can;
    // The null test comes first, so the accept function is not called without a job.
    if (job == nullptr || can.sdo_pending > 10 || !g_accept(job)) {
        return 0;
    }
    enter_job(can, job);
    return 1;
}

int can_post_sdo(SdoJob* job) {
    CanTables& can = state().can;
    if (job == nullptr || can.sdo_pending >= kSdoPendingMax || can.posted_count >= kSdoPendingMax) {
        return 0;
    }
    SdoPost& p = can.posted[static_cast<std::size_t>(can.posted_count++)];
    p = SdoPost{kCanMessageSdoWrite, job->node, job->subindex, job->index, job->length, job->data};
    enter_job(can, job);
    return 1;
}

int can_send_sdo(SdoJob* job) {
    CanTables& can = state().can;
    if (job == nullptr || can.sdo_pending >= kSdoPendingMax || can.mailbox.busy) {
        return 0;
    }
    // Kind, node, subindex, index (low byte first), length, then the job's 16 data bytes.
    CanMailbox& m = can.mailbox;
    // The mailbox is touched only after all checks have passed. Index 0x1234 goes out as 0x34,
    // 0x12, and the length is always 6 + 16 = 22, whatever the job's own length says.
    m.bytes.fill(0);
    m.bytes[0] = kCanMessageSdo;
    m.bytes[1] = job->node;
    m.bytes[2] = job->subindex;
    m.bytes[3] = static_cast<uint8_t>(job->index & 0xFF);
    m.bytes[4] = static_cast<uint8_t>(job->index >> 8);
    m.bytes[5] = job->length;
    std::copy(job->data.begin(), job->data.end(), m.bytes.begin() + 6);
    m.length = static_cast<int16_t>(6 + job->data.size());
    m.busy = true;
    enter_job(can, job);
    return 1;
}

bool accept_always(const SdoJob*) {
    return true;
}

void set_sdo_accept(SdoAcceptFn accept) {
    g_accept = accept != nullptr ? accept : &accept_always;
}

void can_sdo_done(uint8_t node) {
    CanTables& can = state().can;
    unpost(can, node);
    // The state goes back to 0 here, while can_sdo_finish leaves a result the block can read.
    // Either way it is written before the slot is emptied, because the slot holds the pointer to
    // the job.
    if (can.sdo[node] != nullptr) {
        can.sdo[node]->state = 0;
        can.sdo[node] = nullptr;
        --can.sdo_pending;
    }
}

void can_sdo_finish(uint8_t node, int16_t result) {
    CanTables& can = state().can;
    unpost(can, node);
    if (can.sdo[node] != nullptr) {
        can.sdo[node]->state = result;
        can.sdo[node] = nullptr;
        --can.sdo_pending;
    }
}

uint8_t* can_object_buffer(bool send, uint32_t identifier) {
    CanTables& can = state().can;
    CanObject* o = find(send ? can.send : can.receive, identifier);
    return o != nullptr ? o->data.data() : nullptr;
}

CanNode& can_node(int id) {
    static thread_local CanNode scratch;
    if (id < 1 || id > kCanNodes) {
        // Emptied at each call with such an id, so values written through an earlier reference do
        // not come back.
        scratch = CanNode{};
        return scratch;
    }
    return state().can.nodes[static_cast<std::size_t>(id)];
}

void can_clear_registrations() {
    CanTables& can = state().can;
    can.receive = CanObjectTable{};
    can.send = CanObjectTable{};
    // The job pointers are dropped without being followed; the records keep their last state.
    can.sdo.fill(nullptr);
    can.sdo_pending = 0;
    can.mailbox = CanMailbox{};
    can.posted = {};
    can.posted_count = 0;
    for (CanNode& n : can.nodes) {
        n.claim = 0;
    }
    can.changed = true;
}

void can_mailbox_sent() {
    state().can.mailbox.busy = false;
}

const CanTables& can_tables() {
    return state().can;
}

} // namespace zm::blockserver
