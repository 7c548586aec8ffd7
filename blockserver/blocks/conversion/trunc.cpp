// TRUNC: integer part of X1.
#include "blockserver/blocks/conversion/trunc.h"

#include <cmath>

namespace zm::blocks {

void trunc_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

void trunc_calc() {
    const Unit u = current_unit();
    u.set_aout(1, std::trunc(u.ain(1)));
}

} // namespace zm::blocks
