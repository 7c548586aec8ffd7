// CPREAD and CPWRIT: the bytes of up to two PDOs as outputs (CPREAD) or from inputs
// (CPWRIT). With "Guard" on, the node must answer and be operational; CPREAD's "valid"
// holds while the received bytes changed within the last 20 cycles.
#include "blockserver/blocks/can_blocks/cpread.h"

#include "blockserver/blocks/can_blocks/common.h"
#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks {

namespace {

using namespace can;

constexpr int kIdErr = 1;
constexpr int kEtErr = 2;
constexpr int kValid = 3;
// Marks a PDO slot as unused; reset, read_pdos and write_pdos skip it.
constexpr int16_t kNoCobId = -32000;
// Bound for both counters. They stop near it instead of running on, so the bytes cannot wrap to 0
// and look recent again.
constexpr int kLimit = 21;

// Working bytes: state, cycles waited for the node, cycles without a change.
constexpr int kState = 0;
constexpr int kWaited = 1;
constexpr int kUnchanged = 2;

uint8_t* work(int block) {
    return instance_bytes(block, reserved_position(block));
}
bool guarded(const Unit& u) {
    return u.sc(2) == 1;
}

// Common start of both block types; "reads" chooses between receive and send objects. Errors end
// in kStopped, which cycle does not leave, so only a new init tries again.
void reset(const Unit& u, bool reads) {
    u.make_config_live();
    uint8_t* w = work(u.number());
    w[kState] = w[kWaited] = w[kUnchanged] = 0;
    for (int k = 1; k <= u.row().analog_outputs; ++k) {
        u.set_aout(k, 0.0f);
    }
    for (int k = 1; k <= 3; ++k) {
        u.set_dout(k, 0);
    }
    if (!can_hardware()) {
        u.set_dout(kEtErr, 1);
        w[kState] = kStopped;
        return;
    }
    // Without the guard no node is claimed, and the block depends on the two identifiers alone.
    if (guarded(u)) {
        const NodeClaim claim = claim_node(u.sc(1));
        if (claim != NodeClaim::claimed) {
            u.set_dout(claim == NodeClaim::own_id ? kIdErr : kEtErr, 1);
            w[kState] = kStopped;
            return;
        }
    }
    // Set ahead of the loop, so that a failed registration can replace it with kStopped.
    w[kState] = kWaitNode;
    for (int p = 0; p < 2; ++p) {
        const int16_t id = u.sc(3 + p);
        if (id == kNoCobId) {
            continue;
        }
        const auto cob = static_cast<uint32_t>(id);
        const uint8_t* b = reads ? blockserver::can_register_receive_object(cob)
                                 : blockserver::can_register_send_object(cob);
        if (b == nullptr) {
            u.set_dout(kIdErr, 1);
            w[kState] = kStopped;
            return;
        }
    }
}

// PDO p fills outputs 8 * p + 1 to 8 * p + 8, so byte 3 of the second PDO is output 11 even if the
// first slot is unused.
void read_pdos(const Unit& u, uint8_t* w) {
    bool changed = false;
    for (int p = 0; p < 2; ++p) {
        const int16_t id = u.sc(3 + p);
        const uint8_t* b =
            id == kNoCobId ? nullptr : blockserver::can_object_buffer(false, static_cast<uint32_t>(id));
        if (b == nullptr) {
            continue;
        }
        for (int n = 1; n <= 8; ++n) {
            const auto v = static_cast<float>(b[n - 1]);
            // The output itself serves as the copy of the last value. The comparison is exact,
            // because a float holds 0 to 255 without rounding.
            if (u.aout(8 * p + n) != v) {
                u.set_aout(8 * p + n, v);
                changed = true;
            }
        }
    }
    if (changed) {
        w[kUnchanged] = 0;
    }
    // cycle has already counted this cycle. After a change the output stays 1 for 20 unchanged
    // cycles and drops in the 21st.
    u.set_dout(kValid, w[kUnchanged] <= 20 ? 1 : 0);
}

void write_pdos(const Unit& u) {
    for (int p = 0; p < 2; ++p) {
        const int16_t id = u.sc(3 + p);
        uint8_t* b =
            id == kNoCobId ? nullptr : blockserver::can_object_buffer(true, static_cast<uint32_t>(id));
        if (b == nullptr) {
            continue;
        }
        for (int n = 1; n <= 8; ++n) {
            // Keeps the low byte of the truncated input: 255.9 gives 255, 256 gives 0 and -1 gives
            // 255.
            b[n - 1] = static_cast<uint8_t>(saturate_trunc<int32_t>(u.ain(8 * p + n)) & 0xFF);
        }
    }
}

// The state machine of both types, with at most one change a cycle: kWaitNode, kRegistered,
// kWaitStart, kWaitOperational, kRunning. With the guard off, the node's condition is ignored and
// the claim is left alone.
void cycle(const Unit& u, bool reads) {
    uint8_t* w = work(u.number());
    if (reads && w[kUnchanged] < kLimit) {
        ++w[kUnchanged];
    }
    blockserver::CanNode& node = blockserver::can_node(u.sc(1));
    const bool guard = guarded(u);
    switch (w[kState]) {
    case kWaitNode:
        if (!guard) {
            w[kState] = kRegistered;
            break;
        }
        node.claim = 1;
        if (node.communication == 3) {
            u.set_dout(kIdErr, 0);
            node.claim = 2;
            w[kState] = kRegistered;
        } else if (w[kWaited] <= kLimit && ++w[kWaited] > kLimit) {
            // Raised once, in the cycle where the count passes kLimit, that is the 22nd spent
            // waiting. The count then stands still.
            u.set_dout(kIdErr, 1);
        }
        break;
    case kRegistered:
        w[kState] = kWaitStart;
        if (reads) {
            // Starts the window for "valid" here, so cycles spent waiting for the node do not
            // count against it.
            w[kUnchanged] = 0;
        }
        break;
    case kWaitStart:
        // "start" is the one digital input of both types.
        if (!din_wired(u, 1) || u.din(1) == 1) {
            if (guard) {
                node.claim = 3;
            }
            // An unwired start input counts as set. The input is not looked at again unless the
            // block falls back to kWaitNode.
            w[kState] = kWaitOperational;
        }
        break;
    case kWaitOperational:
    case kRunning:
        if (!guard || node.nmt == 3) {
            if (reads) {
                read_pdos(u, w);
            } else {
                write_pdos(u);
                // Sending has no change check, so "valid" here says that the bytes were written.
                u.set_dout(kValid, 1);
            }
            w[kState] = kRunning;
        } else if (w[kState] == kRunning || node.nmt != 1) {
            // Before the first exchange an nmt of 1 is waited out. Once running, anything but 3
            // sends a guarded block back to look for the node.
            w[kState] = kWaitNode;
            u.set_dout(kValid, 0);
        }
        break;
    default:
        break;
    }
    apply_pending_parameters(u);
}

} // namespace

void cpread_init() {
    reset(current_unit(), true);
    block_init_done(current_instance());
}
uint8_t cpread_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}
void cpread_calc() {
    cycle(current_unit(), true);
}

void cpwrit_init() {
    reset(current_unit(), false);
    block_init_done(current_instance());
}
uint8_t cpwrit_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}
void cpwrit_calc() {
    cycle(current_unit(), false);
}

} // namespace zm::blocks
