#pragma once
// EEXP: e raised to X1.
// The entry points functions.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void eexp_init();
void eexp_calc();

} // namespace zm::blocks
