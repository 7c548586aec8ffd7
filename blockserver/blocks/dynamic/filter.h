#pragma once
// FILTER: first-order filter that jumps to the input outside a tolerance band.
// The entry points dynamic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void filter_init();
void filter_calc();
uint8_t filter_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
