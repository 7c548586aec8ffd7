#pragma once
// MBDATA: sixteen parameters of other blocks behind the Modbus registers.
// The entry points fieldbus.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void mbdata_init();
void mbdata_calc();
uint8_t mbdata_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
