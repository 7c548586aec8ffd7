#pragma once
// NOT: 1 when the input is 0.
// The entry points logic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void not_init();
void not_calc();

} // namespace zm::blocks
