// OR: bitwise OR of four digital inputs.
#include "blockserver/blocks/logic/or.h"

#include "blockserver/blocks/logic/common.h"

namespace zm::blocks {

void or_init() {
    gate_reset(current_instance());
    block_init_done(current_instance());
}

void or_calc() {
    const Unit u = current_unit();
    set_gate(u, static_cast<int16_t>(u.din(1) | u.din(2) | u.din(3) | u.din(4)), true);
}

} // namespace zm::blocks
