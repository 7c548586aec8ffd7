// LN: natural logarithm of X1.
#include "blockserver/blocks/functions/ln.h"

#include <cmath>

#include "blockserver/blocks/functions/common.h"

namespace zm::blocks {

void ln_init() {
    log_reset(current_instance());
    block_init_done(current_instance());
}

void ln_calc() {
    const Unit u = current_unit();
    const float x = u.ain(1);
    u.set_aout(1, x > 0 ? static_cast<float>(std::log(static_cast<long double>(x))) : -kOverRange);
}

} // namespace zm::blocks
