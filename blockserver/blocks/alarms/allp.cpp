// ALLP: two high and two low alarms with hysteresis, and the value limited, fixed limits.
#include "blockserver/blocks/alarms/allp.h"

#include "blockserver/blocks/alarms/common.h"

namespace zm::blocks {

void allp_init() {
    const Unit u = current_unit();
    if (u.valid()) {
        alarm_limit_reset(u);
    }
}

uint8_t allp_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void allp_calc() {
    const Unit u = current_unit();
    alarm_limit_calc(u, {u.fp(1), u.fp(2), u.fp(3), u.fp(4), u.fp(5), u.fp(6)});
    apply_pending_parameters(u);
}

} // namespace zm::blocks
