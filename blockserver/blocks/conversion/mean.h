#pragma once
// MEAN: mean value over a number of samples.
// The entry points conversion.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void mean_init();
void mean_calc();
uint8_t mean_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
