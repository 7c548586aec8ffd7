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
    log_calc([](long double x) { return std::log10(x); });
}

} // namespace zm::blocks
