#pragma once
// CSDO: reads or writes one object of a node's dictionary by SDO on a rising trigger.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void csdo_init();
void csdo_calc();
uint8_t csdo_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
