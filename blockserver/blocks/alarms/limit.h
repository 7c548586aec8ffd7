#pragma once
// LIMIT: eight max or min alarms on one input, with a common hysteresis.
// The entry points alarms.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void limit_init();
void limit_calc();
uint8_t limit_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
