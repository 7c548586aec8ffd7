#pragma once
// ALLP: two high and two low alarms with hysteresis, and the value limited, fixed limits.
// The entry points alarms.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void allp_init();
void allp_calc();
uint8_t allp_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
