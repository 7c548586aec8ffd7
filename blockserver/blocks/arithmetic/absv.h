#pragma once
// ABSV: |X1 * a + a0|.
// The entry points arithmetic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void absv_init();
void absv_calc();
uint8_t absv_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
