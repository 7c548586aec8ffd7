#pragma once
// VELO: limits how fast the output may follow the input, separately up and down.
// The entry points alarms.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void velo_init();
void velo_calc();
uint8_t velo_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
