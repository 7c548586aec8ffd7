// SELV2: one of four analog inputs, chosen by an analog input; cascadable.
#include "blockserver/blocks/selection/selv2.h"

#include "blockserver/blocks/selection/common.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

void selv2_init() {
    const Unit u = current_unit();
    if (!u.valid() || blockserver::state().device.warm_start == 1) {
        return;
    }
    u.set_aout(1, 0.0f);
    u.set_aout(2, 0.0f);
}

void selv2_calc() {
    const Unit u = current_unit();
    const float select = u.ain(5);
    u.set_aout(1, u.ain(analog_choice(select)));
    // The next block in a cascade sees the selector moved past this block's three inputs.
    u.set_aout(2, select - 3.0f);
}

} // namespace zm::blocks
