#pragma once
// OR_2: bitwise OR of two digital inputs.
// The entry points logic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void or_2_init();
void or_2_calc();

} // namespace zm::blocks
