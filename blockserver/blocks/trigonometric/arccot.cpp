// ARCCOT: arc cotangent of X1 (0 to 180 degrees), in degrees or radians.
#include "blockserver/blocks/trigonometric/arccot.h"

#include <cmath>

#include "blockserver/blocks/trigonometric/common.h"

namespace zm::blocks {

void arccot_calc() {
    const Unit u = current_unit();
    // The right angle as the single-precision value nearest to half of pi.
    constexpr long double kRightAngle = 1.5707963705062866L;
    trig_finish(u, trig_result_angle(u, kRightAngle - std::atan(static_cast<long double>(u.ain(1)))));
}

} // namespace zm::blocks
