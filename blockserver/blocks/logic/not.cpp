// NOT: 1 when the input is 0.
#include "blockserver/blocks/logic/not.h"

#include "blockserver/blocks/logic/common.h"

namespace zm::blocks {

void not_init() {
    digital_output_reset(current_instance());
    block_init_done(current_instance());
}

void not_calc() {
    const Unit u = current_unit();
    u.set_dout(1, u.din(1) == 0 ? 1 : 0);
}

} // namespace zm::blocks
