#pragma once
// SELD: one of four digital inputs, chosen by an analog input or by two control inputs.
// The entry points selection.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void seld_init();
void seld_calc();

} // namespace zm::blocks
