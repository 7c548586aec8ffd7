#pragma once
// L1WRIT: values the ISO 1745 telegrams write, on the block's outputs.
// The entry points fieldbus.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void l1writ_init();
void l1writ_calc();
uint8_t l1writ_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
