#pragma once
// EQUAL: compares two inputs within a tolerance.
// The entry points alarms.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void equal_init();
void equal_calc();
uint8_t equal_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
