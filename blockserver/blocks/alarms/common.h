#pragma once
// What the alarm blocks share: switching with a hysteresis, and the two limit blocks ALLP
// and ALLV, which differ only in where the first high and low limit come from.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

// A high alarm switches on above the limit and off once the value is back by the hysteresis.
inline int16_t high_alarm(int16_t on, float x, float limit, float hysteresis) {
    if (on == 0) {
        return x > limit ? 1 : 0;
    }
    return x <= limit - hysteresis ? 0 : 1;
}
inline int16_t low_alarm(int16_t on, float x, float limit, float hysteresis) {
    if (on == 0) {
        return x < limit ? 1 : 0;
    }
    return x >= limit + hysteresis ? 0 : 1;
}

struct AlarmLimits {
    float h1, h2, l1, l2, x0, hysteresis;
};
// Reset of ALLP and ALLV: the selection goes live, the rate follows the sample time.
void alarm_limit_reset(const Unit& u);
// Calc of ALLP and ALLV on the limits of this cycle.
void alarm_limit_calc(const Unit& u, const AlarmLimits& k);

} // namespace zm::blocks
