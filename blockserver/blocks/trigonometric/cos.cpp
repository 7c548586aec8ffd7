// COS: cosine of X1, in degrees or radians.
#include "blockserver/blocks/trigonometric/cos.h"

#include <cmath>

#include "blockserver/blocks/trigonometric/common.h"

namespace zm::blocks {

void cos_calc() {
    const Unit u = current_unit();
    trig_finish(u, trig_periodic(u, [](long double a) { return std::cos(a); }));
}

} // namespace zm::blocks
