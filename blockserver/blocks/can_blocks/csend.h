#pragma once
// CSEND: nine analog and sixteen digital values to another device in five PDOs.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void csend_init();
void csend_calc();
uint8_t csend_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
