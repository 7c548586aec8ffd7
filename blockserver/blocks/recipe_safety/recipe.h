#pragma once
// RECIPE: five recipes of four values, stored from the inputs on a rising "store".
// The entry points recipe_safety.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void recipe_init();
void recipe_calc();
uint8_t recipe_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
