// EQUAL: compares two inputs within a tolerance.
#include "blockserver/blocks/alarms/equal.h"

#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
enum Output { kGreater = 1, kEqual, kLess, kLessOrEqual, kUnequal, kGreaterOrEqual };

// The last three outputs are the complements of the first three, so three zeros, as the cold start
// passes, leave less-or-equal, unequal and greater-or-equal at 1.
void set_outputs(const Unit& u, int16_t greater, int16_t equal, int16_t less) {
    u.set_dout(kGreater, greater);
    u.set_dout(kEqual, equal);
    u.set_dout(kLess, less);
    u.set_dout(kLessOrEqual, greater == 0 ? 1 : 0);
    u.set_dout(kUnequal, equal == 0 ? 1 : 0);
    u.set_dout(kGreaterOrEqual, less == 0 ? 1 : 0);
}
} // namespace

void equal_init() {
    const Unit u = current_unit();
    if (u.valid() && blockserver::state().device.warm_start != 1) {
        set_outputs(u, 0, 0, 0);
    }
}

uint8_t equal_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void equal_calc() {
    const Unit u = current_unit();
    float d = u.fp(1);
    if (u.sp(1) == 1) {
        // A tolerance input outside the parameter's range counts as none.
        const float input = u.ain(3);
        // A NaN fails both comparisons and so also gives a tolerance of 0.
        d = input >= 0.0f && input <= 999999.0f ? input : 0.0f;
    }
    const float x1 = u.ain(1);
    const float x2 = u.ain(2);
    // Both comparisons are strict, so the edge of the band still counts as equal: with x2 = 10 and
    // d = 0.5, 10.5 is equal and 10.6 is greater.
    if (x1 > x2 + d) {
        set_outputs(u, 1, 0, 0);
    } else if (x1 < x2 - d) {
        set_outputs(u, 0, 0, 1);
    } else {
        set_outputs(u, 0, 1, 0);
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
