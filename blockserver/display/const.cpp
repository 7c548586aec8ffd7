// CONST: the outputs follow the live constants; new constants apply after the calc that
// made them live and retained.
#include "blockserver/display/const.h"

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

namespace {

void const_apply(int block) {
    const Unit u(block);
    for (int n = 1; n <= 16; ++n) {
        u.set_aout(n, u.fp(n));
    }
}

void const_reset(int block) {
    const Unit u(block);
    u.set_dout(1, 0);
    u.set_dout(2, 1);
}

} // namespace

void const_init() {
    const_reset(current_instance());
    const_apply(current_instance());
    block_init_done(current_instance());
}

uint8_t const_write_param(const blockserver::ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void const_calc() { apply_pending_parameters(current_unit(), const_apply); }

} // namespace zm::blocks
