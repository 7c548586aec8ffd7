// SELP: one of three constants or the input, chosen by two control inputs.
#include "blockserver/blocks/selection/selp.h"

#include "blockserver/blocks/selection/common.h"

namespace zm::blocks {

void selp_init() {
    analog_output_reset(current_instance());
}

uint8_t selp_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void selp_calc() {
    const Unit u = current_unit();
    const int choice = control_choice(u.din(1), u.din(2));
    u.set_aout(1, choice == 4 ? u.ain(1) : u.fp(choice));
    apply_pending_parameters(u);
}

} // namespace zm::blocks
