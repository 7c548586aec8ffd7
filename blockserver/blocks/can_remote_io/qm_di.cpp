// QM_DI: a digital-input module; the module inverts the inputs chosen by "Inv n".
#include "blockserver/blocks/can_remote_io/qm_di.h"

#include "blockserver/blocks/can_remote_io/slot_common.h"

namespace zm::blocks {

namespace {

using namespace remote_io;

// Sends the inversion choice to the module as one job and copies its eight input bits to digital
// outputs 4..11. kType passes expected, jobs and exchange to the shared slot code.
int expected(const Unit& u, int) {
    static constexpr int kCodes[3] = {2, 6, 9};
    const int m = u.sc(1);
    return m >= 0 && m < 3 ? kCodes[m] : -1;
}

// Parameters 2..9 become bits 0..7: inverting inputs 1 and 3 gives 0x05.
int jobs(const Unit& u, int, ModuleJob* out) {
    uint32_t bits = 0;
    for (int n = 1; n <= 8; ++n) {
        bits |= u.sc(1 + n) == 1 ? (1u << (n - 1)) : 0u;
    }
    out[0] = ModuleJob{0x6002, 1, 1, bits};
    return 1;
}

// The bits arrive already inverted by the module, so they are copied unchanged.
void exchange(const Unit& u, uint8_t* s) {
    for (int n = 1; n <= 8; ++n) {
        u.set_dout(3 + n, static_cast<int16_t>((s[slot::kInputs] >> (n - 1)) & 1));
    }
}

constexpr SlotType kType{expected, nullptr, jobs, exchange, false};

} // namespace

void qm_di_init() {
    slot_reset(current_unit(), kType);
    block_init_done(current_instance());
}

uint8_t qm_di_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void qm_di_calc() {
    const Unit u = current_unit();
    slot_calc(u, kType);
    apply_pending_parameters(u);
}

} // namespace zm::blocks
