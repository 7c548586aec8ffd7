#pragma once
// DELAY: dead time of a number of computing cycles or clock steps.
// The entry points dynamic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void delay_init();
void delay_calc();
uint8_t delay_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void delay_set_delay(int block);

} // namespace zm::blocks
