// FILTER: first-order filter that jumps to the input outside a tolerance band.
#include "blockserver/blocks/dynamic/filter.h"

#include <cmath>

#include "blockserver/blocks/dynamic/common.h"

namespace zm::blocks {

void filter_init() {
    first_order_reset(current_instance());
}

uint8_t filter_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void filter_calc() {
    const Unit u = current_unit();
    const float x = u.ain(1);
    const float y = u.aout(1);
    if (u.din(1) != 0 || std::fabs(x - y) > u.fp(2)) {
        u.set_aout(1, x);
    } else {
        u.set_aout(1, first_order_step(StateWords(u.number()), x, y));
    }
    apply_pending_parameters(u, first_order_coefficients);
}

} // namespace zm::blocks
