// LG10: decimal logarithm of X1.
#include "blockserver/blocks/functions/lg10.h"

#include <cmath>

#include "blockserver/blocks/functions/common.h"

namespace zm::blocks {

void lg10_init() {
    log_reset(current_instance());
    block_init_done(current_instance());
}

void lg10_calc() {
    const Unit u = current_unit();
    const float x = u.ain(1);
    u.set_aout(1, x > 0 ? static_cast<float>(std::log10(static_cast<long double>(x))) : -kOverRange);
}

} // namespace zm::blocks
