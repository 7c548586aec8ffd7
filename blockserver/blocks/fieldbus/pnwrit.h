#pragma once
// PNWRIT: ten values of the PLC's Profinet output data, on outputs and into parameters.
// The entry points fieldbus.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void pnwrit_init();
void pnwrit_calc();
uint8_t pnwrit_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
