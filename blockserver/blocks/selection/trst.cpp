// TRST: follows the input while "hold" is 0, else holds.
#include "blockserver/blocks/selection/trst.h"

namespace zm::blocks {

void trst_init() {
    analog_output_reset(current_instance());
}

void trst_calc() {
    const Unit u = current_unit();
    if (u.din(1) == 0) {
        u.set_aout(1, u.ain(1));
    }
}

} // namespace zm::blocks
