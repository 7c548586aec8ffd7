#pragma once
// ZM5x: one channel of a partner controller driven by a C_ZM5x block.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void zm5x_init();
void zm5x_calc();
} // namespace zm::blocks
