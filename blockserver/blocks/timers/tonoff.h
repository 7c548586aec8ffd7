#pragma once
// TONOFF: on and off delay.
// The entry points timers.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void tonoff_init();
void tonoff_calc();
uint8_t tonoff_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
