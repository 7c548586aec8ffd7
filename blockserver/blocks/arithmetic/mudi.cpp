// MUDI: (X2*b + b0) * (X1*a + a0) / (X3*c + c0).
#include <cmath>

#include "blockserver/blocks/arithmetic/mudi.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using blockserver::kNullAnalogSource;
using blockserver::kOneAnalogSource;

// An unwired input reads 1.0 while its offset is 0.0, so it contributes its factor alone;
// with a non-zero offset it reads 0.0 and contributes the offset.
void mudi_set_unity_inputs(int block) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    for (int n = 1; n <= 3; ++n) {
        const uint32_t src = u.ain_source(n);
        if (src != kNullAnalogSource && src != kOneAnalogSource) {
            continue; // wired
        }
        u.set_ain_source(n, u.fp(3 + n) == 0.0f ? kOneAnalogSource : kNullAnalogSource);
    }
}

void mudi_init() {
    analog_output_reset(current_instance());
    mudi_set_unity_inputs(current_instance());
}

uint8_t mudi_write_param(const ParameterWriteMessage* m, int16_t* bad_index) { return write_values(m, bad_index); }

void mudi_calc() {
    const Unit u = current_unit();
    // Parameters: the factors a, b, c (1..3), then the offsets a0, b0, c0 (4..6).
    const long double numerator = (static_cast<long double>(u.ain(2)) * u.fp(2) + u.fp(5)) *
                                  (static_cast<long double>(u.ain(1)) * u.fp(1) + u.fp(4));
    const long double denominator = static_cast<long double>(u.ain(3)) * u.fp(3) + u.fp(6);
    if (std::isnan(denominator) || (denominator >= -1e-37L && denominator <= 1e-37L)) {
        u.set_aout(1, kOverRange);
    } else {
        u.set_aout(1, clamp_over_range(numerator / denominator, false));
    }
    apply_pending_parameters(u, mudi_set_unity_inputs);
}

} // namespace zm::blocks
