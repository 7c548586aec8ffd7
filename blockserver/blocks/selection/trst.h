#pragma once
// TRST: follows the input while "hold" is 0, else holds.
// The entry points selection.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void trst_init();
void trst_calc();

} // namespace zm::blocks
