// SIN: sine of X1, in degrees or radians.
#include "blockserver/blocks/trigonometric/sin.h"

#include <cmath>

#include "blockserver/blocks/trigonometric/common.h"

namespace zm::blocks {

void sin_calc() {
    const Unit u = current_unit();
    trig_finish(u, trig_periodic(u, [](long double a) { return std::sin(a); }));
}

} // namespace zm::blocks
