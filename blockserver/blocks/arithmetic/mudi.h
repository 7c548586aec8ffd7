#pragma once
// MUDI: (X2*b + b0) * (X1*a + a0) / (X3*c + c0).
// The entry points arithmetic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void mudi_init();
void mudi_calc();
uint8_t mudi_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
