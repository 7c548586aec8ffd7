// CSEND: places each analog input that moved by "delta" or more, and each changed byte of
// digital inputs, into its PDO; the CAN layer sends a PDO when it changed. A life counter
// in PDO 1 grows after 20 cycles without a change, so the receiver sees the sender alive.
#include "blockserver/blocks/can_blocks/csend.h"

#include <cmath>

#include "blockserver/blocks/can_blocks/common.h"
#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks {

namespace {

using namespace can;

// Working bytes: state, cycle counter, life counter (16 bits), registered PDOs (bit mask),
// then a local 8-byte stand-in for each PDO that is not registered.
constexpr int kState = 0;
constexpr int kCycles = 1;
constexpr int kLife = 2;
constexpr int kRegisteredMask = 4;
constexpr int kDummy = 8;
constexpr int kLifeCycles = 20;

uint8_t* work(int block) {
    return instance_bytes(block, reserved_position(block));
}

uint8_t* pdo_buffer(int block, int pdo) {
    uint8_t* w = work(block);
    uint32_t ids[5];
    if ((w[kRegisteredMask] & (1 << pdo)) != 0 && process_data_ids(block, own_can_id(), ids)) {
        if (uint8_t* b = blockserver::can_object_buffer(true, ids[pdo])) {
            return b;
        }
    }
    return w + kDummy + 8 * pdo;
}

uint8_t digital_byte(const Unit& u, int first) {
    uint8_t b = 0;
    for (int i = 0; i < 8; ++i) {
        if (u.din(first + i) != 0) {
            b = static_cast<uint8_t>(b | (1 << i));
        }
    }
    return b;
}

} // namespace

void csend_init() {
    const Unit u = current_unit();
    uint8_t* w = work(u.number());
    std::fill_n(w, kDummy + 40, 0);
    u.set_dout(1, 0);
    uint32_t ids[5];
    if (!can_hardware() || !process_data_ids(u.number(), own_can_id(), ids)) {
        w[kState] = kStopped;
        block_init_done(u.number());
        return;
    }
    w[kState] = kRegistered;
    for (int p = 0; p < 5; ++p) {
        // PDO 2..5 only carry inputs that are wired.
        if (p > 0 && !ain_wired(u, 2 * p) && !ain_wired(u, 2 * p + 1)) {
            continue;
        }
        if (blockserver::can_register_send_object(ids[p]) == nullptr) {
            w[kState] = kStopped;
            break;
        }
        w[kRegisteredMask] = static_cast<uint8_t>(w[kRegisteredMask] | (1 << p));
    }
    block_init_done(u.number());
}

uint8_t csend_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void csend_calc() {
    const Unit u = current_unit();
    uint8_t* w = work(u.number());
    ++w[kCycles];
    if (w[kState] == kRegistered) {
        w[kCycles] = 1;
        w[kState] = kWaitOperational;
    } else if (w[kState] == kWaitOperational) {
        u.set_dout(1, blockserver::can_node(own_can_id()).nmt == 3 ? 1 : 0);
        if (w[kCycles] % 2 == 0) {
            const float delta = u.fp(1);
            for (int k = 1; k <= 9; ++k) {
                int pdo = 0;
                int byte = 0;
                value_place(k, &pdo, &byte);
                uint8_t* at = pdo_buffer(u.number(), pdo) + byte;
                const float x = u.ain(k);
                if (std::fabs(static_cast<double>(x) - get_f32be(at)) >= delta) {
                    put_f32be(at, x);
                    w[kCycles] = 0;
                }
            }
            uint8_t* first = pdo_buffer(u.number(), 0);
            for (int b = 0; b < 2; ++b) {
                const uint8_t bits = digital_byte(u, 1 + 8 * b);
                if (first[b] != bits) {
                    first[b] = bits;
                    w[kCycles] = 0;
                }
            }
        }
        if (w[kCycles] >= kLifeCycles) {
            const auto life = static_cast<uint16_t>(get_u16(w + kLife) + 1);
            put_u16(w + kLife, life);
            put_u16(pdo_buffer(u.number(), 0) + 2, life);
            w[kCycles] = 0;
        }
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
