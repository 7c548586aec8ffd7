// TAN: tangent of X1, defined between minus and plus a right angle.
#include "blockserver/blocks/trigonometric/tan.h"

#include <cmath>

#include "blockserver/blocks/trigonometric/common.h"

namespace zm::blocks {

void tan_calc() {
    const Unit u = current_unit();
    const long double a = trig_angle(u);
    long double r = 0;
    if (std::fabs(a) >= static_cast<long double>(1.5707954f)) {
        r = a >= 0 ? kOverRangeD : -kOverRangeD;
    } else {
        r = std::tan(a);
    }
    trig_finish(u, r);
}

} // namespace zm::blocks
