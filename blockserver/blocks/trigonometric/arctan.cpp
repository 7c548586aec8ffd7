// ARCTAN: arc tangent of X1, in degrees or radians.
#include "blockserver/blocks/trigonometric/arctan.h"

#include <cmath>

#include "blockserver/blocks/trigonometric/common.h"

namespace zm::blocks {

void arctan_calc() {
    const Unit u = current_unit();
    trig_finish(u, trig_result_angle(u, std::atan(static_cast<long double>(u.ain(1)))));
}

} // namespace zm::blocks
