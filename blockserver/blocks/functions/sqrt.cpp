// SQRT: sqrt(X1 * a + a0) + y0.
#include "blockserver/blocks/functions/sqrt.h"

#include <cmath>

namespace zm::blocks {

void sqrt_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t sqrt_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void sqrt_calc() {
    const Unit u = current_unit();
    const long double v = static_cast<long double>(u.ain(1)) * u.fp(1) + u.fp(2);
    if (!(v >= 0)) { // negative, or not a number
        // The root counts as 0 here, which leaves y0 alone as the output.
        u.set_aout(1, u.fp(3));
    } else if (v > kOverRangeD) {
        // The limit applies to the radicand, not to the root, and y0 is not added: an infinite v
        // ends here as well.
        u.set_aout(1, kOverRange);
    } else {
        u.set_aout(1, static_cast<float>(std::sqrt(v) + u.fp(3)));
    }
    // Comes last, so this cycle's result uses one set of parameters.
    apply_pending_parameters(u);
}

} // namespace zm::blocks
