// QM_DO: a digital-output module: inversion, reaction to a failure and the state then,
// per output; the fail outputs show the status flags the module reports.
#include "blockserver/blocks/can_remote_io/qm_do.h"

#include "blockserver/blocks/can_remote_io/slot_common.h"

namespace zm::blocks {

namespace {

using namespace remote_io;

int expected(const Unit& u, int) {
    const int m = u.sc(1);
    return m == 0 ? 1 : (m == 1 ? 7 : -1);
}

// Inv n, FMode n and FStat n are short configuration 2 + 3(n-1) and the two after it.
uint32_t bits_of(const Unit& u, int which) {
    uint32_t bits = 0;
    for (int n = 1; n <= 8; ++n) {
        bits |= u.sc(2 + 3 * (n - 1) + which) == 1 ? (1u << (n - 1)) : 0u;
    }
    return bits;
}

int jobs(const Unit& u, int, ModuleJob* out) {
    out[0] = ModuleJob{0x6202, 1, 1, bits_of(u, 0)};
    out[1] = ModuleJob{0x6206, 1, 1, bits_of(u, 1)};
    out[2] = ModuleJob{0x6207, 1, 1, bits_of(u, 2)};
    return 3;
}

void exchange(const Unit& u, uint8_t* s) {
    uint8_t bits = 0;
    for (int n = 1; n <= 8; ++n) {
        bits = static_cast<uint8_t>(bits | (u.din(n) != 0 ? (1 << (n - 1)) : 0));
    }
    if (s[slot::kOutputs] != bits) {
        s[slot::kOutputs] = bits;
    }
    auto flag = [&](int k) {
        return static_cast<int16_t>(get_u16(s + slot::kStatus + 2 * (k - 1)) != 0 ? 1 : 0);
    };
    for (int k = 1; k <= 4; ++k) {
        if (u.sc(1) == 0) { // eight outputs: one status flag for each pair
            u.set_dout(3 + 2 * k - 1, flag(k));
            u.set_dout(3 + 2 * k, flag(k));
        } else {
            u.set_dout(3 + k, flag(k));
            u.set_dout(3 + 4 + k, 0);
        }
    }
}

constexpr SlotType kType{expected, nullptr, jobs, exchange, true};

} // namespace

void qm_do_init() {
    slot_reset(current_unit(), kType);
    block_init_done(current_instance());
}

uint8_t qm_do_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void qm_do_calc() {
    const Unit u = current_unit();
    slot_calc(u, kType);
    apply_pending_parameters(u);
}

} // namespace zm::blocks
