#pragma once
// LEAD: differentiator with gain, offset and time constant.
// The entry points dynamic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void lead_init();
void lead_calc();
uint8_t lead_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void lead_coefficient(int block);

} // namespace zm::blocks
