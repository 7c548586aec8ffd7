#pragma once
// EXOR: bitwise exclusive OR of two digital inputs.
// The entry points logic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void exor_init();
void exor_calc();

} // namespace zm::blocks
