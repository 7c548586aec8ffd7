// ADSU: X1*a + X2*b + X3*c + X4*d + y0.
#include "blockserver/blocks/arithmetic/adsu.h"

namespace zm::blocks {

void adsu_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t adsu_write_param(const ParameterWriteMessage* m, int16_t* bad_index) { return write_values(m, bad_index); }

void adsu_calc() {
    const Unit u = current_unit();
    // Products and sum stay in long double, so large terms of opposite sign can cancel where a
    // float would already have overflowed.
    long double s = static_cast<long double>(u.ain(4)) * u.fp(4) + static_cast<long double>(u.ain(3)) * u.fp(3);
    s += static_cast<long double>(u.ain(2)) * u.fp(2);
    s += static_cast<long double>(u.ain(1)) * u.fp(1);
    s += u.fp(5);
    // The limit to the float range is applied once, to the finished sum, not to the single terms.
    u.set_aout(1, clamp_over_range(s, false));
    apply_pending_parameters(u);
}

} // namespace zm::blocks
