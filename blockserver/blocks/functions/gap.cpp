// GAP: dead band between Low and High.
#include "blockserver/blocks/functions/gap.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/functions/common.h"

namespace zm::blocks {

void gap_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t gap_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void gap_calc() {
    const Unit u = current_unit();
    const float x = u.ain(1);
    const float low = u.fp(1);
    const float high = u.fp(2);
    if (x < low) {
        u.set_aout(1, x - low);
    } else if (x > high) {
        u.set_aout(1, x - high);
    } else {
        u.set_aout(1, 0.0f);
    }
    apply_pending_parameters(u);
}

// Low stays at or below the pending High, and High at or above the pending Low.
float gap_low_max(int16_t block) {
    return pending_float_param(block, 2, kRangeHigh);
}
float gap_high_min(int16_t block) {
    return pending_float_param(block, 1, kRangeLow);
}

} // namespace zm::blocks
