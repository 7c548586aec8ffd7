#pragma once
// BOUNCE: a change of the input reaches the output once it held for the delay.
// The entry points logic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void bounce_init();
void bounce_calc();
uint8_t bounce_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void bounce_set_cycles(int block);

} // namespace zm::blocks
