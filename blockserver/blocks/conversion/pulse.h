#pragma once
// PULSE: a pulse rate proportional to X1 within a span.
// The entry points conversion.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void pulse_init();
void pulse_calc();
uint8_t pulse_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void pulse_set_scale(int block);
float pulse_x0_max(int16_t block);
float pulse_x100_min(int16_t block);

} // namespace zm::blocks
