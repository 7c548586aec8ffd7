/*
 * Turns the input into the value itself, its slope or its offset from x0, then limits the result
 * for the analog output and switches four alarms on it. The reset must run before the calc, which
 * multiplies by the rate stored there. Each alarm's hysteresis remembers through its own output,
 * read back every cycle.
 */
#include "blockserver/blocks/alarms/common.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
enum State { kPreviousX = 0, kRate = 2 };
enum Select { kValue = 0, kSlope = 1, kOffset = 2 };
} // namespace

void alarm_limit_reset(const Unit& u) {
    u.make_config_live();
    const StateWords s(u.number());
    s.set_f32(kRate, 1.0f / u.sample_time());
    if (blockserver::state().device.warm_start != 1) {
        s.set_f32(kPreviousX, 0.0f);
        for (int n = 1; n <= 4; ++n) {
            u.set_dout(n, 0);
        }
        u.set_aout(1, 0.0f);
    }
}

void alarm_limit_calc(const Unit& u, const AlarmLimits& k) {
    const StateWords s(u.number());
    const float x1 = u.ain(1);
    float x = x1;
    switch (u.sc(1)) {
    case kSlope:
        // Change since the last cycle times the stored rate: at a sample time of 0.1 the rate is
        // 10, so a step from 5.0 to 5.5 gives 5.
        x = (x1 - s.f32(kPreviousX)) * s.f32(kRate);
        s.set_f32(kPreviousX, x1);
        break;
    case kOffset:
        x = x1 - k.x0;
        break;
    default:
        break;
    }
    // Crossed limits give the high limit, so a wrong setting errs to the safe side.
    if (x > k.h1 || k.h1 < k.l1) {
        u.set_aout(1, k.h1);
    } else if (x < k.l1) {
        u.set_aout(1, k.l1);
    } else {
        u.set_aout(1, x);
    }
    u.set_dout(1, high_alarm(u.dout(1), x, k.h1, k.hysteresis));
    u.set_dout(2, high_alarm(u.dout(2), x, k.h2, k.hysteresis));
    u.set_dout(3, low_alarm(u.dout(3), x, k.l1, k.hysteresis));
    u.set_dout(4, low_alarm(u.dout(4), x, k.l2, k.hysteresis));
}

} // namespace zm::blocks
