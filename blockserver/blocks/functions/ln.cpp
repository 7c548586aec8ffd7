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
    log_calc([](long double x) { return std::log(x); });
}

} // namespace zm::blocks
