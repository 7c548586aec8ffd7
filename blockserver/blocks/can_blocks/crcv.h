#pragma once
// CRCV: the values a CSEND of another device sends.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void crcv_init();
void crcv_calc();
uint8_t crcv_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
