#pragma once
// AND: bitwise AND of four digital inputs; unwired inputs read 1.
// The entry points logic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void and_init();
void and_calc();

} // namespace zm::blocks
