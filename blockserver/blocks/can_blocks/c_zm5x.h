#pragma once
// C_ZM5x: the CAN node block of one multi-channel partner controller.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void c_zm5x_init();
void c_zm5x_calc();
uint8_t c_zm5x_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
