#pragma once
// CPREAD and CPWRIT: two freely chosen PDOs from or to any CANopen node, optionally guarded.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {
void cpread_init();
void cpread_calc();
uint8_t cpread_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
void cpwrit_init();
void cpwrit_calc();
uint8_t cpwrit_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
} // namespace zm::blocks
