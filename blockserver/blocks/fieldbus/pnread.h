#pragma once
// PNREAD: ten values of the block program as Profinet input data of the PLC.
// The entry points fieldbus.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void pnread_init();
void pnread_calc();
uint8_t pnread_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
