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
// The day count of the X07..X05 builds for a four-digit year: days since 1970-01-01 from
// 1972 on (a day more in 1970 and 1971), the two-digit year taken from 1970 to 2069.
int32_t timer_day_number(int year, int month, int day);

} // namespace zm::blocks
