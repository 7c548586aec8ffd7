// ARCSIN: arc sine of X1, in degrees or radians.
#include "blockserver/blocks/trigonometric/arcsin.h"

#include <cmath>

#include "blockserver/blocks/trigonometric/common.h"

namespace zm::blocks {

void arcsin_calc() {
    const Unit u = current_unit();
    const long double x = u.ain(1);
    if (std::fabs(x) > 1) {
        trig_finish(u, x >= 0 ? kOverRangeD : -kOverRangeD);
    } else {
        trig_finish(u, trig_result_angle(u, std::asin(x)));
    }
}

} // namespace zm::blocks
