#pragma once
// STEP: step sequencer over ten steps.
// The entry points timers.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void step_init();
void step_calc();

} // namespace zm::blocks
