#pragma once
// ARCCOT: arc cotangent of X1 (0 to 180 degrees), in degrees or radians.
// The entry point trigonometric.cat names for it; init and write are shared (common.h).

namespace zm::blocks {

void arccot_calc();

} // namespace zm::blocks
