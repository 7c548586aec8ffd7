#pragma once
// INTE: integrator between Min and Max, with stop, reset and preset.
// The entry points dynamic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void inte_init();
void inte_calc();
uint8_t inte_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void inte_coefficients(int block);
float inte_max_min(int16_t block);
float inte_min_max(int16_t block);

} // namespace zm::blocks
