#pragma once
// CMP: compares X1 with X2, or with Diff while X2 is unwired.
// The entry points logic.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void cmp_init();
void cmp_calc();
uint8_t cmp_write_param(const ParameterWriteMessage* m, int16_t* bad_index);

} // namespace zm::blocks
