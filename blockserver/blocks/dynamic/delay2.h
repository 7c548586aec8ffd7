#pragma once
// DELAY2: dead time in seconds.
// The entry points dynamic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void delay2_init();
void delay2_calc();
uint8_t delay2_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void delay2_set_delay(int block);

} // namespace zm::blocks
