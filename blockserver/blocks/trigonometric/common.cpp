/*
 * Gives the trigonometric calcs their common path: the input becomes radians, a function is
 * evaluated, and the result goes out as Y1 in the selected unit. Pending parameters go live last,
 * so one calculation converts input and output with the same "Select".
 */
#include "blockserver/blocks/trigonometric/common.h"

#include <cmath>

namespace zm::blocks {

void trig_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t trig_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

long double trig_angle(const Unit& u) {
    const long double x = u.ain(1);
    return u.sp(1) == 0 ? x * static_cast<long double>(kDegToRad) : x;
}

long double trig_result_angle(const Unit& u, long double radians) {
    return u.sp(1) == 0 ? radians * static_cast<long double>(kRadToDeg) : radians;
}

long double trig_periodic(const Unit& u, long double (*f)(long double)) {
    const long double a = trig_angle(u);
    // Just below 2^27 (about 1.342e8) neighbouring floats lie 8 apart, more than one turn of 6.28.
    if (std::fabs(a) > 1.342e8L) {
        return a >= 0 ? kOverRangeD : -kOverRangeD;
    }
    const long double r = f(a);
    if (r > 1 && r < 1.01L) {
        return 1;
    }
    if (r < -1 && r > -1.01L) {
        return -1;
    }
    return r;
}

void trig_finish(const Unit& u, long double r) {
    if (std::fabs(r) < static_cast<long double>(kZeroSnap)) {
        r = 0;
    }
    u.set_aout(1, static_cast<float>(r));
    apply_pending_parameters(u);
}

} // namespace zm::blocks
