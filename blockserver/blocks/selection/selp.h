#pragma once
// SELP: one of three constants or the input, chosen by two control inputs.
// The entry points selection.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void selp_init();
void selp_calc();
uint8_t selp_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
