#pragma once
// EXTR: the three inputs sorted, with their input numbers; unwired inputs do not count.
// The entry points selection.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void extr_init();
void extr_calc();

} // namespace zm::blocks
