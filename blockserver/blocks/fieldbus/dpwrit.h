#pragma once
// DPWRIT: the serial fieldbus master's record on the block's outputs.
// The entry points fieldbus.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void dpwrit_init();
void dpwrit_calc();

} // namespace zm::blocks
