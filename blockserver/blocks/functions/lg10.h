#pragma once
// LG10: decimal logarithm of X1.
// The entry points functions.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void lg10_init();
void lg10_calc();

} // namespace zm::blocks
