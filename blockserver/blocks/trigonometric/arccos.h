#pragma once
// ARCCOS: arc cosine of X1, in degrees or radians.
// The entry point trigonometric.cat names for it; init and write are shared (common.h).

namespace zm::blocks {

void arccos_calc();

} // namespace zm::blocks
