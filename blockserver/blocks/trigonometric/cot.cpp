// COT: cotangent of X1, defined between 0 and 180 degrees.
#include "blockserver/blocks/trigonometric/cot.h"

#include <cmath>

#include "blockserver/blocks/trigonometric/common.h"

namespace zm::blocks {

void cot_calc() {
    const Unit u = current_unit();
    const long double a = trig_angle(u);
    long double r = 0;
    // 180 degrees becomes about 3.1415926 and takes the negative mark; zero and negative angles
    // take the positive one. Between the two limits sin(a) stays above zero for the division.
    if (a >= static_cast<long double>(3.1415918f)) {
        r = -kOverRangeD;
    } else if (a <= static_cast<long double>(1e-6f)) {
        r = kOverRangeD;
    } else {
        r = std::cos(a) / std::sin(a);
    }
    trig_finish(u, r);
}

} // namespace zm::blocks
