#pragma once
// SELC: one of two groups of four constants.
// The entry points selection.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void selc_init();
void selc_calc();
uint8_t selc_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
