// SIN: sine of X1, in degrees or radians.
#include "blockserver/blocks/trigonometric/sin.h"

#include <cmath>

#include "blockserver/blocks/trigonometric/common.h"

namespace zm::blocks {

void sin_calc() {
    const Unit u = current_unit();
    const long double a = trig_angle(u);
    long double r = 0;
    // Beyond 1.342e8 the single-precision angle has lost its fraction of a turn.
    if (std::fabs(a) > 1.342e8L) {
        r = a >= 0 ? kOverRangeD : -kOverRangeD;
    } else {
        r = std::sin(a);
        if (r > 1 && r < 1.01L) {
            r = 1;
        } else if (r < -1 && r > -1.01L) {
            r = -1;
        }
    }
    trig_finish(u, r);
}

} // namespace zm::blocks
