#pragma once
// AND_2: bitwise AND of two digital inputs; unwired inputs read 1.
// The entry points logic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void and_2_init();
void and_2_calc();

} // namespace zm::blocks
