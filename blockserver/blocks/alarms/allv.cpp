// ALLV: as ALLP, with the first high and low limit taken from inputs.
#include "blockserver/blocks/alarms/allv.h"

#include "blockserver/blocks/alarms/common.h"
#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
enum Input { kH1 = 2, kL1 = 3 };
}

void allv_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    alarm_limit_reset(u);
    // A missing limit does not limit.
    if (!ain_wired(u, kH1)) {
        u.set_ain_source(kH1, blockserver::kHighOpenSource);
    }
    if (!ain_wired(u, kL1)) {
        u.set_ain_source(kL1, blockserver::kLowOpenSource);
    }
}

uint8_t allv_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void allv_calc() {
    const Unit u = current_unit();
    alarm_limit_calc(u, {u.ain(kH1), u.fp(1), u.ain(kL1), u.fp(2), u.fp(3), u.fp(4)});
    apply_pending_parameters(u);
}

} // namespace zm::blocks
