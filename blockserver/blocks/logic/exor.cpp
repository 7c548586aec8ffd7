// EXOR: bitwise exclusive OR of two digital inputs.
#include "blockserver/blocks/logic/exor.h"

#include "blockserver/blocks/logic/common.h"

namespace zm::blocks {

void exor_init() {
    gate_reset(current_instance());
    block_init_done(current_instance());
}

void exor_calc() {
    const Unit u = current_unit();
    set_gate(u, static_cast<int16_t>(u.din(1) ^ u.din(2)), true);
}

} // namespace zm::blocks
