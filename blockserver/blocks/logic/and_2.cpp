// AND_2: bitwise AND of two digital inputs; unwired inputs read 1.
#include "blockserver/blocks/logic/and_2.h"

#include "blockserver/blocks/logic/common.h"

namespace zm::blocks {

void and_2_init() {
    and_gate_reset(current_instance(), 2, false);
    block_init_done(current_instance());
}

void and_2_calc() {
    const Unit u = current_unit();
    set_gate(u, static_cast<int16_t>(u.din(1) & u.din(2)), false);
}

} // namespace zm::blocks
