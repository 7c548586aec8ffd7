// SELC: one of two groups of four constants.
#include "blockserver/blocks/selection/selc.h"

#include "blockserver/core/server_state.h"

namespace zm::blocks {

// Copies one of two groups of four parameter values to the outputs in each cycle; before the
// first, the outputs are 0 unless the start was warm.
void selc_init() {
    const Unit u = current_unit();
    if (!u.valid() || blockserver::state().device.warm_start == 1) {
        return;
    }
    for (int n = 1; n <= 4; ++n) {
        u.set_aout(n, 0.0f);
    }
}

uint8_t selc_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void selc_calc() {
    const Unit u = current_unit();
    // Offset 0 reads values 1 to 4, offset 4 reads 5 to 8.
    const int group = u.din(1) == 0 ? 0 : 4;
    for (int n = 1; n <= 4; ++n) {
        u.set_aout(n, u.fp(group + n));
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
