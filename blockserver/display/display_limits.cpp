// The limit and choice callbacks of the operator blocks that the PC-side exports call too,
// so they live with the block units every build links.
#include "blockserver/blocks/frame/frame.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/display/vuser.h"

namespace zm::blocks {

// Hours allow a sample every 36 seconds; seconds and minutes no faster than 0.2 s.
float vtrend_sample_min(int16_t block) {
    const Unit u(block);
    return u.valid() && u.sc_pending(1) == 2 ? 0.01f : 0.2f;
}

} // namespace zm::blocks

namespace zm::blocks {

// TXTOBJ "Mode" choices: Analog, Digital, Time, Text; an adjustable object has no Digital.
int16_t txtobj_mode_first(int16_t block, int16_t value) {
    const Unit u(block);
    const bool adjust = u.valid() && u.sc_pending(1) == 1;
    switch (value) {
    case 1: return 0;
    case 2: return adjust ? 0 : 1;
    case 3: return 2;
    default: return 0;
    }
}

int16_t txtobj_mode_next(int16_t block, int16_t value) {
    const Unit u(block);
    const bool adjust = u.valid() && u.sc_pending(1) == 1;
    switch (value) {
    case 0: return adjust ? 2 : 1;
    case 1: return 2;
    case 2: return 3;
    default: return 3;
    }
}

} // namespace zm::blocks
