#pragma once
// L1READ: the block program's values as the ISO 1745 telegrams read them.
// The entry points fieldbus.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void l1read_init();
void l1read_calc();
uint8_t l1read_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
