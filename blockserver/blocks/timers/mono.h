#pragma once
// MONO: two retriggerable monoflops; channel 2 triggers on a falling edge.
// The entry points timers.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void mono_init();
void mono_calc();
uint8_t mono_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void mono_set_lengths(int block);

} // namespace zm::blocks
