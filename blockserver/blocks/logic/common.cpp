/*
 * Sets the gate blocks' start values: unless the start is warm, output 1 becomes 0 and the inverse
 * output, where asked for, 1.
 */
#include "blockserver/blocks/logic/common.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

void gate_reset(int block) {
    const Unit u(block);
    if (u.valid() && blockserver::state().device.warm_start != 1) {
        set_gate(u, 0, true);
    }
}

void and_gate_reset(int block, int inputs, bool inverted_output) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    // Done before the warm-start test, so unwired AND inputs are redirected on a warm start too.
    for (int n = 1; n <= inputs; ++n) {
        if (u.din_source(n) == blockserver::kNullDigitalSource) {
            set_din_source(u, n, blockserver::kOneDigitalSource);
        }
    }
    if (blockserver::state().device.warm_start != 1) {
        set_gate(u, 0, inverted_output);
    }
}

} // namespace zm::blocks
