#pragma once
// TIME2: pulse delay on the real-time clock: after a start edge, a delay, then a duration on.
// The entry points timers.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void time2_init();
void time2_calc();
uint8_t time2_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void time2_set_times(int block);

} // namespace zm::blocks
