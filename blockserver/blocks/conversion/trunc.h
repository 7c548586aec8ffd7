#pragma once
// TRUNC: integer part of X1.
// The entry points conversion.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void trunc_init();
void trunc_calc();

} // namespace zm::blocks
