#pragma once
// SQRT: sqrt(X1 * a + a0) + y0.
// The entry points functions.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void sqrt_init();
void sqrt_calc();
uint8_t sqrt_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
