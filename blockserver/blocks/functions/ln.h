#pragma once
// LN: natural logarithm of X1.
// The entry points functions.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void ln_init();
void ln_calc();

} // namespace zm::blocks
