#pragma once
// 2OF3: two-out-of-three selection with a weighted mean of the agreeing inputs.
// The entry points recipe_safety.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void two_of_three_init();
void two_of_three_calc();
uint8_t two_of_three_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
