#pragma once
// ABIN: analog value to binary, BCD or 1-out-of-8 outputs, and the digital inputs back.
// The entry points conversion.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void abin_init();
void abin_calc();
uint8_t abin_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
