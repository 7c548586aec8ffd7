// TONOFF: on and off delay.
#include "blockserver/blocks/timers/tonoff.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/timers/common.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// State: cycles per second, the on and off counters (u32), the previous input.
enum State { kRate = 0, kOn = 2, kOff = 4, kPrevious = 6 };

// 2 + the delay's whole cycles; the two are the edge cycle and the switching cycle.
uint32_t delay_cycles(double cycles) {
    const uint32_t n = saturated_cycles(std::trunc(cycles));
    return n > 0xFFFFFFFFu - 2 ? 0xFFFFFFFFu : n + 2;
}

bool not_negative(float seconds) {
    return seconds >= 0;
}
} // namespace

void tonoff_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    const StateWords s(u.number());
    s.set_f32(kRate, 1.0f / u.sample_time());
    if (blockserver::state().device.warm_start != 1) {
        u.set_dout(1, 0);
        u.set_dout(2, 1);
        s.set_word(kPrevious, 0);
        s.set_u32(kOn, 0);
        s.set_u32(kOff, 0);
    }
    block_init_done(u.number());
}

uint8_t tonoff_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_times(m, bad_index, not_negative);
}

void tonoff_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const double rate = s.f32(kRate);
    uint32_t non = 0;
    uint32_t noff = 0;
    if (u.sc(1) == 0) {
        non = delay_cycles(1.00001 * u.fp(1) * rate);
        noff = delay_cycles(1.00001 * u.fp(2) * rate);
    } else {
        non = delay_cycles(u.ain(1) * rate);
        noff = delay_cycles(u.ain(2) * rate);
    }
    const int16_t d = u.din(1);
    uint32_t on = s.u32(kOn);
    uint32_t off = s.u32(kOff);
    if (d != s.word(kPrevious)) {
        // An edge starts its counter and drops the other one's unless that one ends sooner.
        if (d != 0) {
            on = 1;
            if (noff - off > non - 2) {
                off = 0;
            }
        } else {
            off = 1;
            if (non - on > noff - 2) {
                on = 0;
            }
        }
    }
    if (on != 0 && ++on >= non) {
        on = 0;
        u.set_dout(1, 1);
    }
    if (off != 0) {
        if (++off >= noff) {
            off = 0;
            u.set_dout(1, 0);
        }
    } else if (on == 0 && d == 0) {
        u.set_dout(1, 0);
    }
    u.set_dout(2, u.dout(1) == 0 ? 1 : 0);
    s.set_u32(kOn, on);
    s.set_u32(kOff, off);
    s.set_word(kPrevious, d);
    apply_pending_parameters(u);
}

} // namespace zm::blocks
