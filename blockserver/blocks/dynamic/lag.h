#pragma once
// LAG: first-order filter.
// The entry points dynamic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void lag_init();
void lag_calc();
uint8_t lag_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
