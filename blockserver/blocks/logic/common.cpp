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

void open_unwired_inputs(const Unit& u, int inputs) {
    for (int n = 1; n <= inputs; ++n) {
        if (u.din_source(n) == blockserver::kNullDigitalSource) {
            set_din_source(u, n, blockserver::kOneDigitalSource);
        }
    }
}

} // namespace zm::blocks
