// LIMIT: eight max or min alarms on one input, with a common hysteresis.
#include "blockserver/blocks/alarms/limit.h"

#include "blockserver/blocks/alarms/common.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
constexpr int kChannels = 8;
constexpr int16_t kMinAlarm = 1;
} // namespace

void limit_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    // A warm start leaves the outputs alone, because they are also the hysteresis memory that the
    // calc reads back.
    if (blockserver::state().device.warm_start != 1) {
        for (int n = 1; n <= kChannels; ++n) {
            u.set_dout(n, 0);
        }
    }
}

uint8_t limit_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void limit_calc() {
    const Unit u = current_unit();
    const float x = u.ain(1);
    // Parameters 1 to 8 are the limits, the ninth is the shared hysteresis.
    const float hysteresis = u.fp(kChannels + 1);
    for (int n = 1; n <= kChannels; ++n) {
        // Any selection other than 1 makes a max alarm. With limit 80 and hysteresis 2 it comes on
        // above 80, holds at 79 and goes off at 78.
        u.set_dout(n, u.sc(n) == kMinAlarm ? low_alarm(u.dout(n), x, u.fp(n), hysteresis)
                                           : high_alarm(u.dout(n), x, u.fp(n), hysteresis));
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
