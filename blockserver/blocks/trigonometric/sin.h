#pragma once
// SIN: sine of X1, in degrees or radians.
// The entry point trigonometric.cat names for it; init and write are shared (common.h).

namespace zm::blocks {

void sin_calc();

} // namespace zm::blocks
