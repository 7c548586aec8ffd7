// SELV1: one of four analog inputs, chosen by two control inputs.
#include "blockserver/blocks/selection/selv1.h"

#include "blockserver/blocks/selection/common.h"

namespace zm::blocks {

void selv1_init() {
    analog_output_reset(current_instance());
}

void selv1_calc() {
    const Unit u = current_unit();
    u.set_aout(1, u.ain(control_choice(u.din(1), u.din(2))));
}

} // namespace zm::blocks
