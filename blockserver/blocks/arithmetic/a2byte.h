#pragma once
// A2BYTE: analog value <-> bytes, both directions every cycle.
// The entry points arithmetic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void a2byte_init();
void a2byte_calc();
uint8_t a2byte_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
