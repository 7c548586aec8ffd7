// VELO: limits how fast the output may follow the input, separately up and down.
#include "blockserver/blocks/alarms/velo.h"

#include <algorithm>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
enum Input { kX = 1, kUp = 2, kDown = 3 };
constexpr float kTop = 999999.0f;
constexpr float kBottom = -29999.0f;
} // namespace

void velo_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    if (blockserver::state().device.warm_start != 1) {
        u.set_aout(1, 0.0f);
    }
    // An unwired gradient input means no limit in its direction.
    if (!ain_wired(u, kUp)) {
        u.set_ain_source(kUp, blockserver::kHighOpenSource);
    }
    if (!ain_wired(u, kDown)) {
        u.set_ain_source(kDown, blockserver::kLowOpenSource);
    }
}

uint8_t velo_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

// A wired gradient of 0 holds the output; a parameter of 0 switches the limit off.
void velo_calc() {
    const Unit u = current_unit();
    const float x = u.ain(kX);
    const float y = u.aout(1);
    const float ts = u.sample_time();
    float out = x;
    if (x >= y) {
        float g = u.ain(kUp);
        g = g > kTop ? kOverRange : std::max(g, 0.0f);
        const bool parameter = u.sp(1) == 0;
        if (parameter) {
            g = u.fp(1);
        }
        if (u.din(1) == 0 && !(parameter && g <= 0) && g < kTop) {
            out = std::min(x, y + g * ts);
        }
    } else {
        float g = u.ain(kDown);
        g = g < kBottom ? -kOverRange : std::min(g, 0.0f);
        const bool parameter = u.sp(2) == 0;
        if (parameter) {
            g = u.fp(2);
        }
        if (u.din(2) == 0 && !(parameter && g >= 0) && g > kBottom) {
            out = std::max(x, y + g * ts);
        }
    }
    u.set_aout(1, out);
    apply_pending_parameters(u);
}

} // namespace zm::blocks
