// 10EXP: 10 raised to X1.
#include "blockserver/blocks/functions/exp10.h"

#include <cmath>

namespace zm::blocks {

void exp10_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

void exp10_calc() {
    const Unit u = current_unit();
    const float x = u.ain(1);
    // Past 10^36.7 the result would not stay below the over-range mark.
    u.set_aout(1, x > 36.7f ? kOverRange : static_cast<float>(std::pow(10.0L, static_cast<long double>(x))));
}

} // namespace zm::blocks
