/*
 * Declares a block that interpolates its input along a line of parameter points. The cycle relies
 * on a stored segment count, taken at init and handed on as a callback when pending parameters are
 * applied. The limit functions bound an x by its neighbour's pending value.
 */
#pragma once
// LINEAR: piecewise-linear characteristic over up to eleven points, as parameters.
// The entry points functions.cat names for it.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

void linear_init();
void linear_calc();
uint8_t linear_write_param(const ParameterWriteMessage* m, int16_t* bad_index);
// Stops at the first unused x; fewer than two points give 0 segments.
void linear_count_segments(int block);
float linear_x1_max(int16_t block);
float linear_x2_min(int16_t block);
float linear_x3_min(int16_t block);
float linear_x4_min(int16_t block);
float linear_x5_min(int16_t block);
float linear_x6_min(int16_t block);
float linear_x7_min(int16_t block);
float linear_x8_min(int16_t block);
float linear_x9_min(int16_t block);
float linear_x10_min(int16_t block);
float linear_x11_min(int16_t block);
float linear_x2_max(int16_t block);
float linear_x3_max(int16_t block);
float linear_x4_max(int16_t block);
float linear_x5_max(int16_t block);
float linear_x6_max(int16_t block);
float linear_x7_max(int16_t block);
float linear_x8_max(int16_t block);
float linear_x9_max(int16_t block);
float linear_x10_max(int16_t block);

} // namespace zm::blocks
