#pragma once
// TIMER: time switch on the real-time clock.
// The entry points timers.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void timer_init();
void timer_calc();
uint8_t timer_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void timer_next_start(int block);
int16_t timer_tsdy_max(int16_t block);

} // namespace zm::blocks
