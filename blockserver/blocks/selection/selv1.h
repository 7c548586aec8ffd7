#pragma once
// SELV1: one of four analog inputs, chosen by two control inputs.
// The entry points selection.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void selv1_init();
void selv1_calc();

} // namespace zm::blocks
