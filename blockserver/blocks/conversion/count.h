#pragma once
// COUNT: up/down counter between Min and Max.
// The entry points conversion.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void count_init();
void count_calc();
uint8_t count_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
float count_y0_and_max_min(int16_t block);
float count_y0_and_min_max(int16_t block);

} // namespace zm::blocks
