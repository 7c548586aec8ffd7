// AND: bitwise AND of four digital inputs; unwired inputs read 1.
#include "blockserver/blocks/logic/and.h"

#include "blockserver/blocks/logic/common.h"

namespace zm::blocks {

void and_init() {
    and_gate_reset(current_instance(), 4, true);
    block_init_done(current_instance());
}

void and_calc() {
    const Unit u = current_unit();
    set_gate(u, static_cast<int16_t>(u.din(1) & u.din(2) & u.din(3) & u.din(4)), true);
}

} // namespace zm::blocks
