#pragma once
// OR: bitwise OR of four digital inputs.
// The entry points logic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void or_init();
void or_calc();

} // namespace zm::blocks
