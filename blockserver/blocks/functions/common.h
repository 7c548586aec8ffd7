#pragma once
// What the characteristic and function blocks share.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

// The least gap between two neighbouring x points of a characteristic: max(|x| * 1e-6,
// 0.0009), in extended precision from the stored value.
long double point_tolerance(float x);

// The two ends of the default float range, where a point's neighbour leaves it free.
inline constexpr float kRangeLow = -29999.0f;
inline constexpr float kRangeHigh = 999999.0f;

// LN and LG10: Y1 := 0.0 unless warm; an unwired X1 reads 1.0, so the block gives 0.
void log_reset(int block);
// LN and LG10: f(X1) for a positive X1, else -1.5e37.
void log_calc(long double (*f)(long double));

} // namespace zm::blocks
