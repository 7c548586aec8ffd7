#pragma once
// ALARM: band alarm on a value and a fail signal, suppressed after "stop" until it has cleared once.
// The entry points alarms.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void alarm_init();
void alarm_calc();
uint8_t alarm_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
