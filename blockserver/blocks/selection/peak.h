#pragma once
// PEAK: largest and smallest input value since the last reset.
// The entry points selection.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void peak_init();
void peak_calc();

} // namespace zm::blocks
