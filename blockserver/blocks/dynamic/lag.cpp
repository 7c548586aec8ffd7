// LAG: first-order filter.
#include "blockserver/blocks/dynamic/lag.h"

#include "blockserver/blocks/dynamic/common.h"

namespace zm::blocks {

void lag_init() {
    first_order_reset(current_instance());
}

uint8_t lag_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void lag_calc() {
    const Unit u = current_unit();
    const float x = u.ain(1);
    // The output is the filter's only memory, so filtering resumes from the passed-through input
    // without a jump.
    u.set_aout(1, u.din(1) != 0 ? x : first_order_step(StateWords(u.number()), x, u.aout(1)));
    // Runs after the output is set, so this cycle still used the old coefficients.
    apply_pending_parameters(u, first_order_coefficients);
}

} // namespace zm::blocks
