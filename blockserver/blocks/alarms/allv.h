#pragma once
// ALLV: as ALLP, with the first high and low limit taken from inputs.
// The entry points alarms.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void allv_init();
void allv_calc();
uint8_t allv_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
