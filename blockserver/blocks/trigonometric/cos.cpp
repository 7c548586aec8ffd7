// COS: cosine of X1, in degrees or radians.
#include "blockserver/blocks/trigonometric/cos.h"

#include <cmath>

#include "blockserver/blocks/trigonometric/common.h"

namespace zm::blocks {

void cos_calc() {
    const Unit u = current_unit();
    const long double a = trig_angle(u);
    long double r = 0;
    if (std::fabs(a) > 1.342e8L) {
        r = a >= 0 ? kOverRangeD : -kOverRangeD;
    } else {
        r = std::cos(a);
        if (r > 1 && r < 1.01L) {
            r = 1;
        } else if (r < -1 && r > -1.01L) {
            r = -1;
        }
    }
    trig_finish(u, r);
}

} // namespace zm::blocks
