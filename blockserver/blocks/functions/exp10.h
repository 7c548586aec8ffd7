#pragma once
// 10EXP: 10 raised to X1.
// The entry points functions.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void exp10_init();
void exp10_calc();

} // namespace zm::blocks
