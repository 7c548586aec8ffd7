#pragma once
// TAN: tangent of X1, defined between minus and plus a right angle.
// The entry point trigonometric.cat names for it; init and write are shared (common.h).

namespace zm::blocks {

void tan_calc();

} // namespace zm::blocks
