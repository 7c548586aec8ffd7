// The limit and choice callbacks of the operator blocks that the PC-side exports call too,
// so they live with the block units every build links.
#include "blockserver/blocks/frame/frame.h"
#include "blockserver/display/vtrend.h"

namespace zm::blocks {

// Hours allow a sample every 36 seconds; seconds and minutes no faster than 0.2 s.
float vtrend_sample_min(int16_t block) {
    const Unit u(block);
    return u.valid() && u.sc_pending(1) == 2 ? 0.01f : 0.2f;
}

} // namespace zm::blocks
