#pragma once
// SCAL: (X1 * a + a0) raised to Exp.
// The entry points functions.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void scal_init();
void scal_calc();
uint8_t scal_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
