#pragma once
// GAP: dead band between Low and High.
// The entry points functions.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void gap_init();
void gap_calc();
uint8_t gap_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
float gap_low_max(int16_t block);
float gap_high_min(int16_t block);

} // namespace zm::blocks
