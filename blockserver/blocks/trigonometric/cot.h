#pragma once
// COT: cotangent of X1, defined between 0 and 180 degrees.
// The entry point trigonometric.cat names for it; init and write are shared (common.h).

namespace zm::blocks {

void cot_calc();

} // namespace zm::blocks
