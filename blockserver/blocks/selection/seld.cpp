// SELD: one of four digital inputs, chosen by an analog input or by two control inputs.
#include "blockserver/blocks/selection/seld.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/selection/common.h"

namespace zm::blocks {

void seld_init() {
    analog_output_reset(current_instance());
}

void seld_calc() {
    const Unit u = current_unit();
    int choice = 0;
    // An unwired "Select" hands the choice to the control inputs and leaves "Casc" alone.
    if (ain_wired(u, 1)) {
        const float select = u.ain(1);
        choice = analog_choice(select);
        u.set_aout(1, select - 3.0f);
    } else {
        choice = control_choice(u.din(5), u.din(6));
    }
    u.set_dout(1, u.din(choice));
}

} // namespace zm::blocks
