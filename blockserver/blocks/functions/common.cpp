/*
 * Holds the point gap used by the characteristic blocks and the common init and cycle of the
 * logarithm blocks, which pass in their own function.
 */
#include "blockserver/blocks/functions/common.h"

#include <cmath>

#include "blockserver/core/server_state.h"

namespace zm::blocks {

long double point_tolerance(float x) {
    // The relative part takes over above |x| = 900; at 5000 the gap is 0.005.
    return std::fmax(std::fabs(static_cast<long double>(x)) * 1e-6L, 0.0009L);
}

void log_reset(int block) {
    analog_output_reset(block);
    const Unit u(block);
    if (u.valid() && u.ain_source(1) == blockserver::kNullAnalogSource) {
        u.set_ain_source(1, blockserver::kOneAnalogSource);
    }
}

void log_calc(long double (*f)(long double)) {
    const Unit u = current_unit();
    const float x = u.ain(1);
    u.set_aout(1, x > 0 ? static_cast<float>(f(x)) : -kOverRange);
}

} // namespace zm::blocks
