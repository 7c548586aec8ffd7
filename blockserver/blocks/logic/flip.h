#pragma once
// FLIP: D-type flip-flop; Q takes data on a rising clock, reset wins.
// The entry points logic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void flip_init();
void flip_calc();

} // namespace zm::blocks
