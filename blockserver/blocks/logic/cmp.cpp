// CMP: compares X1 with X2, or with Diff while X2 is unwired.
#include "blockserver/blocks/logic/cmp.h"

#include "blockserver/core/server_state.h"

namespace zm::blocks {

void cmp_init() {
    digital_output_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t cmp_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void cmp_calc() {
    const Unit u = current_unit();
    const float a = u.ain(1);
    // An unwired second input still points at the null source, so the source is tested and not the
    // value: a wired input that reads 0 is compared as 0.
    const float b = u.ain_source(2) != blockserver::kNullAnalogSource ? u.ain(2) : u.fp(1);
    bool holds = false;
    switch (u.sp(1)) {
    case 0:
        holds = a > b;
        break;
    case 1:
        holds = a >= b;
        break;
    case 2:
        holds = a < b;
        break;
    case 3:
        holds = a <= b;
        break;
    case 4:
        holds = a == b;
        break;
    // A selector outside 0 to 4 also lands here; with a NaN operand this is the one comparison
    // that holds.
    default:
        holds = a != b;
        break;
    }
    u.set_dout(1, holds ? 1 : 0);
    apply_pending_parameters(u);
}

} // namespace zm::blocks
