#pragma once
// SAFE: eight analog and eight digital signals that switch to parameter values in the safe state.
// The entry points recipe_safety.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void safe_init();
void safe_calc();
uint8_t safe_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
