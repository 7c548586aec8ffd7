#pragma once
// C_QM7x: the CAN node block of one remote I/O coupler and its nine slots.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void c_qm7x_init();
void c_qm7x_calc();
uint8_t c_qm7x_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
// The version class of a coupler from its kind and its software version text.
int c_qm7x_version_class(int kind, const uint8_t* text, int length);
} // namespace zm::blocks
