// ABSV: |X1 * a + a0|.
#include <cmath>

#include "blockserver/blocks/arithmetic/absv.h"

namespace zm::blocks {

void absv_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t absv_write_param(const ParameterWriteMessage* m, int16_t* bad_index) { return write_values(m, bad_index); }

void absv_calc() {
    const Unit u = current_unit();
    const long double x = static_cast<long double>(u.ain(1)) * u.fp(1) + u.fp(2);
    // Overflow either way, and an invalid input, show as the positive over-range mark.
    if (std::isnan(x) || x > kOverRangeD || x < -kOverRangeD) {
        u.set_aout(1, kOverRange);
    } else {
        u.set_aout(1, static_cast<float>(std::fabs(x)));
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
