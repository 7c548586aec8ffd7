#pragma once
// SELOUT: the input goes to one of four outputs, the others read 0.
// The entry points selection.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void selout_init();
void selout_calc();

} // namespace zm::blocks
