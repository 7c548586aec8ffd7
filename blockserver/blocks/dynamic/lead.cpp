// LEAD: differentiator with gain, offset and time constant.
#include "blockserver/blocks/dynamic/lead.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// State: previous X, the differential part D, the coefficient k and the rounding remainder
// r that single precision lost in the last step and the next one adds back.
enum State { kPreviousX = 0, kD = 2, kK = 4, kRemainder = 6 };
// Parameters a, y0, T; configuration "Mode".
enum Mode : int16_t { kAll = 0, kRising = 1, kFalling = 2 };

float limited(float v, const StateWords& s) {
    if (v > kOverRange || v < -kOverRange) {
        s.set_f32(kRemainder, 0);
        return v > 0 ? kOverRange : -kOverRange;
    }
    return v;
}
} // namespace

void lead_coefficient(int block) {
    const Unit u(block);
    if (u.valid()) {
        const float t = u.fp(3);
        StateWords(block).set_f32(kK, t / (t + u.sample_time()));
    }
}

void lead_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    if (blockserver::state().device.warm_start != 1) {
        const StateWords s(u.number());
        s.set_f32(kD, 0);
        s.set_f32(kPreviousX, 0);
        s.set_f32(kRemainder, 0);
        u.set_aout(1, u.fp(2));
    }
    lead_coefficient(u.number());
}

uint8_t lead_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void lead_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const float x = u.ain(1);
    const float y0 = u.fp(2);
    if (u.din(1) != 0) {
        s.set_f32(kD, 0);
        s.set_f32(kRemainder, 0);
        u.set_aout(1, y0);
    } else {
        const float previous = s.f32(kPreviousX);
        float g = u.fp(1);
        if ((u.sc(1) == kRising && !(x > previous)) || (u.sc(1) == kFalling && !(x < previous))) {
            g = 0;
        }
        const float k = s.f32(kK);
        const float e = g * (x - previous) * k + s.f32(kRemainder);
        if (e > kOverRange || e < -kOverRange) {
            s.set_f32(kD, e > 0 ? kOverRange : -kOverRange);
            s.set_f32(kRemainder, 0);
        } else {
            const float t = s.f32(kD) * k;
            const float d = e + t;
            s.set_f32(kD, d);
            s.set_f32(kRemainder, e - (d - t));
        }
        u.set_aout(1, limited(y0 + s.f32(kD), s));
    }
    s.set_f32(kPreviousX, x);
    apply_pending_parameters(u, lead_coefficient);
}

} // namespace zm::blocks
