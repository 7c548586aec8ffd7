// SCAL: (X1 * a + a0) raised to Exp.
#include "blockserver/blocks/functions/scal.h"

#include <cmath>

namespace zm::blocks {

void scal_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t scal_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

namespace {

float power(long double base_ext, float e) {
    double b = static_cast<double>(base_ext);
    if (b > kOverRangeD) {
        b = kOverRangeD;
    } else {
        // With the base held inside the range, pow starts from a finite number unless the base is
        // NaN, which passes through.
        if (b < -kOverRangeD) {
            b = -kOverRangeD;
        }
        // A negative base has no real power with a fractional exponent.
        if (b < 0 && std::trunc(e) != e) {
            // Base -4 with exponent 0.5 ends here; base -2 with exponent 3 goes on and gives -8.
            return 0.0f;
        }
    }
    // Zero to a negative power has no finite value, so a base this close to zero gives the mark
    // without calling pow.
    if (e < 0 && b > -1e-37 && b < 1e-37) {
        return kOverRange;
    }
    // Extended precision lets 1e30 squared be compared with the limit before it is narrowed to
    // float.
    const long double c = std::pow(static_cast<long double>(b), static_cast<long double>(e));
    if (c > kOverRangeD) {
        return kOverRange;
    }
    if (c < -kOverRangeD) {
        return -kOverRange;
    }
    return static_cast<float>(c);
}

} // namespace

void scal_calc() {
    const Unit u = current_unit();
    u.set_aout(1, power(static_cast<long double>(u.ain(1)) * u.fp(1) + u.fp(2), u.fp(3)));
    apply_pending_parameters(u);
}

} // namespace zm::blocks
