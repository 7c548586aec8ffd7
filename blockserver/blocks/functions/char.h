#pragma once
// CHAR: function generator over up to eleven points, as configuration.
// The entry points functions.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void char_init();
void char_calc();
uint8_t char_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
float char_x1_max(int16_t block);
float char_x2_min(int16_t block);
float char_x3_min(int16_t block);
float char_x4_min(int16_t block);
float char_x5_min(int16_t block);
float char_x6_min(int16_t block);
float char_x7_min(int16_t block);
float char_x8_min(int16_t block);
float char_x9_min(int16_t block);
float char_x10_min(int16_t block);
float char_x11_min(int16_t block);
float char_x2_max(int16_t block);
float char_x3_max(int16_t block);
float char_x4_max(int16_t block);
float char_x5_max(int16_t block);
float char_x6_max(int16_t block);
float char_x7_max(int16_t block);
float char_x8_max(int16_t block);
float char_x9_max(int16_t block);
float char_x10_max(int16_t block);

} // namespace zm::blocks
