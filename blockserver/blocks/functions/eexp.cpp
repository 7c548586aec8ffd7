// EEXP: e raised to X1.
#include "blockserver/blocks/functions/eexp.h"

#include <cmath>

namespace zm::blocks {

void eexp_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

void eexp_calc() {
    const Unit u = current_unit();
    const float x = u.ain(1);
    // e^85 is about 8.2e36, still under the 1.5e37 mark. NaN fails the comparison and comes out of
    // exp as NaN.
    u.set_aout(1, x > 85.0f ? kOverRange : static_cast<float>(std::exp(static_cast<long double>(x))));
}

} // namespace zm::blocks
