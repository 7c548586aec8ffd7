#pragma once
// ADSU: X1*a + X2*b + X3*c + X4*d + y0.
// The entry points arithmetic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void adsu_init();
void adsu_calc();
uint8_t adsu_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
