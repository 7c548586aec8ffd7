// CRCV: takes the PDOs of a CSEND on the device with node id "NodeId". "valid" holds while
// the data or the sender's life counter changed within the last 20 cycles.
#include "blockserver/blocks/can_blocks/crcv.h"

#include <cstring>

#include "blockserver/blocks/can_blocks/common.h"

namespace zm::blocks {

namespace {

using namespace can;

// Working bytes: state, cycles waited for the sender, cycles without a change, the last
// life counter and the last two digital bytes.
constexpr int kState = 0;
constexpr int kWaited = 1;
constexpr int kUnchanged = 2;
// Two bytes at 4 and 5, kept as they arrive because they are only compared for a difference.
constexpr int kLife = 4;
constexpr int kDigital = 6;
// Bound for the wait and for the cycles without change. Both counters stop near it, so the bytes
// cannot wrap.
constexpr int kValidCycles = 21;
constexpr int kIdErr = 1;
constexpr int kValid = 2;

uint8_t* work(int block) {
    return instance_bytes(block, reserved_position(block));
}

// Unpacks the five PDOs and notes whether anything differs from the last cycle. PDO 0 holds the
// two digital bytes, the life counter in bytes 2 and 3 and the first value from byte 4; the others
// hold two values each.
void take_data(const Unit& u, uint8_t* w) {
    uint32_t ids[5];
    if (!process_data_ids(u.number(), u.sc(1), ids)) {
        return;
    }
    static const uint8_t kNone[8] = {};
    const uint8_t* pdo[5];
    for (int p = 0; p < 5; ++p) {
        const uint8_t* b = blockserver::can_object_buffer(false, ids[p]);
        // A PDO without a buffer reads as zeros, so its values become 0.0 and the loops below need
        // no null check.
        pdo[p] = b != nullptr ? b : kNone;
    }
    bool changed = false;
    for (int k = 1; k <= 9; ++k) {
        int p = 0;
        int byte = 0;
        // Value 1 is in PDO 0 at byte 4, value 2 in PDO 1 at byte 0, and value 9 in PDO 4 at byte
        // 4.
        value_place(k, &p, &byte);
        const float y = get_f32be(pdo[p] + byte);
        const float was = u.aout(k);
        // Compares the bits, not the numbers. A NaN never equals itself, so with != a constant NaN
        // would count as a change in every cycle and keep "valid" on.
        if (std::memcmp(&was, &y, sizeof y) != 0) {
            u.set_aout(k, y);
            changed = true;
        }
    }
    for (int b = 0; b < 2; ++b) {
        if (w[kDigital + b] != pdo[0][b]) {
            w[kDigital + b] = pdo[0][b];
            changed = true;
        }
        for (int i = 0; i < 8; ++i) {
            // Byte 0 fills outputs 3 to 10 and byte 1 outputs 11 to 18; outputs 1 and 2 are the
            // error and "valid".
            u.set_dout(3 + 8 * b + i, static_cast<int16_t>((pdo[0][b] >> i) & 1));
        }
    }
    // A sender whose values stand still is still noticed as alive, because its counter moves on.
    if (get_u16(w + kLife) != get_u16(pdo[0] + 2)) {
        put_u16(w + kLife, get_u16(pdo[0] + 2));
        changed = true;
    }
    if (changed) {
        w[kUnchanged] = 0;
    }
    // crcv_calc has already counted this cycle, so 20 unchanged cycles still pass and the 21st
    // clears the output.
    u.set_dout(kValid, w[kUnchanged] < kValidCycles ? 1 : 0);
}

} // namespace

void crcv_init() {
    const Unit u = current_unit();
    u.make_config_live();
    uint8_t* w = work(u.number());
    // Eight bytes cover the state, both counters, the life counter and the digital bytes at 6 and
    // 7.
    std::fill_n(w, 8, 0);
    for (int k = 1; k <= 9; ++k) {
        u.set_aout(k, 0.0f);
    }
    for (int k = 1; k <= 18; ++k) {
        u.set_dout(k, 0);
    }
    const int sender = u.sc(1);
    uint32_t ids[5];
    // A device cannot receive from itself, and only blocks 21 to 28 have identifiers.
    // process_data_ids comes last and fills ids, so the loop below uses them only after it has
    // succeeded.
    if (sender == own_can_id() || !can_hardware() || !process_data_ids(u.number(), sender, ids)) {
        u.set_dout(kIdErr, 1);
        w[kState] = kStopped;
        block_init_done(u.number());
        return;
    }
    blockserver::CanNode& node = blockserver::can_node(sender);
    node.claim = 1;
    // kWaitNode later compares the kind with this 4 and reports an id error if it differs.
    node.kind = 4;
    w[kState] = kWaitNode;
    for (uint32_t id : ids) {
        if (blockserver::can_register_receive_object(id) == nullptr) {
            w[kState] = kStopped;
            break;
        }
    }
    block_init_done(u.number());
}

uint8_t crcv_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

// Makes at most one state change a cycle on the way from kWaitNode to kRunning. A lost sender
// leads back to kWaitNode, while kStopped lasts until the next init.
void crcv_calc() {
    const Unit u = current_unit();
    uint8_t* w = work(u.number());
    // Counted before the state is handled, so that take_data can set it back to 0 in the same
    // cycle.
    if (w[kUnchanged] < kValidCycles) {
        ++w[kUnchanged];
    }
    blockserver::CanNode& node = blockserver::can_node(u.sc(1));
    switch (w[kState]) {
    case kWaitNode:
        node.claim = 1;
        if (node.communication == 3) {
            if (node.kind == 4) {
                u.set_dout(kIdErr, 0);
                node.claim = 2;
                w[kState] = kRegistered;
            } else {
                u.set_dout(kIdErr, 1);
            }
        } else if (w[kWaited] <= kValidCycles && ++w[kWaited] > kValidCycles) {
            // Raised once, when the count passes kValidCycles in the 22nd waiting cycle. A sender
            // that answers later clears it above.
            u.set_dout(kIdErr, 1);
        }
        break;
    case kStopped:
        u.set_dout(kIdErr, 1);
        break;
    case kRegistered:
        w[kState] = kWaitStart;
        // The window for "valid" begins here, not at init, so the wait for the sender does not use
        // it up.
        w[kUnchanged] = 0;
        break;
    case kWaitStart:
        node.claim = 3;
        w[kState] = kWaitOperational;
        break;
    case kWaitOperational:
        if (node.nmt == 3) {
            take_data(u, w);
            w[kState] = kRunning;
        } else if (node.nmt != 1) {
            // An nmt of 1 keeps the block waiting here; in kRunning the same value already counts
            // as a loss.
            w[kState] = kWaitNode;
            u.set_dout(kValid, 0);
        }
        break;
    case kRunning:
        if (node.nmt != 3) {
            w[kState] = kWaitNode;
            // The data outputs keep their last values; "valid" alone tells that they are no longer
            // current.
            u.set_dout(kValid, 0);
        } else {
            take_data(u, w);
        }
        break;
    default:
        break;
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
