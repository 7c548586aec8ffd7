// Limit and choice callbacks that answer a constant, shared by several block types.
#include <cstdint>

namespace zm::blocks {

float limit_const_0_001(int16_t) { return 0.001f; }
float limit_const_111111(int16_t) { return 111111.0f; }
float limit_const_959999(int16_t) { return 959999.0f; }
float limit_const_minus_29999(int16_t) { return -29999.0f; }
float limit_const_zero_float(int16_t) { return 0.0f; }

int16_t limit_const_zero(int16_t) { return 0; }
int16_t limit_const_1(int16_t) { return 1; }
int16_t limit_const_2(int16_t) { return 2; }
int16_t limit_const_4(int16_t) { return 4; }
int16_t limit_const_385(int16_t) { return 385; }

// As a choice pair: the first choice is 0 and every walk ends at 2, so 0 and 2 are the
// valid values.
int16_t limit_const_zero(int16_t, int16_t) { return 0; }
int16_t limit_const_2(int16_t, int16_t) { return 2; }

} // namespace zm::blocks
