#pragma once
// SELV2: one of four analog inputs, chosen by an analog input; cascadable.
// The entry points selection.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void selv2_init();
void selv2_calc();

} // namespace zm::blocks
