// OR_2: bitwise OR of two digital inputs.
#include "blockserver/blocks/logic/or_2.h"

#include "blockserver/blocks/logic/common.h"

namespace zm::blocks {

void or_2_init() {
    digital_output_reset(current_instance());
    block_init_done(current_instance());
}

void or_2_calc() {
    const Unit u = current_unit();
    set_gate(u, static_cast<int16_t>(u.din(1) | u.din(2)), false);
}

} // namespace zm::blocks
