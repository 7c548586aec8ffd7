// SAFE: eight analog and eight digital signals that switch to parameter values in the safe state.
#include "blockserver/blocks/recipe_safety/safe.h"

#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
constexpr int kChannels = 8;
}

// Every restart begins from 0, also a warm one: the outputs are re-established in the
// first cycle from inputs or parameters.
void safe_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    for (int n = 1; n <= kChannels; ++n) {
        u.set_aout(n, 0.0f);
        u.set_dout(n, 0);
    }
}

uint8_t safe_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void safe_calc() {
    const Unit u = current_unit();
    const bool safe = u.din(kChannels + 1) != 0 || blockserver::state().device_block.safe_state;
    for (int n = 1; n <= kChannels; ++n) {
        u.set_aout(n, safe ? u.fp(n) : u.ain(n));
        u.set_dout(n, safe ? u.sp(n) : u.din(n));
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
