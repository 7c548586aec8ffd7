// PULSE: a pulse rate proportional to X1 within a span.
#include "blockserver/blocks/conversion/pulse.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"

namespace zm::blocks {

namespace {
// State: cycles per pulse at full span times the span (k), the cycle counter, the interval.
enum State { kScale = 0, kCounter = 2, kInterval = 4 };
enum Param { kX0 = 1, kX100 = 2, kRate = 3 };
constexpr float kSpanGap = 0.001f;

// The fastest rate a slot can show: one pulse every second cycle.
float highest_rate(int slot) {
    if (slot <= 1) {
        return 18000.0f;
    }
    if (slot <= 3) {
        return 9000.0f;
    }
    return slot <= 7 ? 4500.0f : 2250.0f;
}
} // namespace

void pulse_set_scale(int block) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    const StateWords s(block);
    const float rate = std::fmin(u.fp(kRate), highest_rate(u.time_slot()));
    const float cycles = rate <= 0 ? 0.0f : 3600.0f / (u.sample_time() * rate);
    s.set_f32(kScale, cycles * (u.fp(kX100) - u.fp(kX0)));
    s.set_f32(kCounter, 0);
    s.set_f32(kInterval, 0);
}

void pulse_init() {
    digital_output_reset(current_instance());
    pulse_set_scale(current_instance());
}

uint8_t pulse_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void pulse_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const float x0 = u.fp(kX0);
    const float x = std::fmin(std::fmax(u.ain(1), x0), u.fp(kX100));
    const float d = x - x0;
    float interval = kOverRange;
    if (std::fabs(d) > 1e-37f) {
        interval = std::fmin(s.f32(kScale) / d, kOverRange);
    }
    s.set_f32(kInterval, interval);
    float counter = s.f32(kCounter) + 1;
    if (counter < interval) {
        u.set_dout(1, 0);
    } else {
        u.set_dout(1, 1);
        // The fraction carries over, so the mean rate is exact.
        counter -= interval;
        counter -= std::trunc(counter);
    }
    s.set_f32(kCounter, counter);
    apply_pending_parameters(u, pulse_set_scale);
}

float pulse_x0_max(int16_t block) {
    return pending_float_param(block, kX100, 999999.0f + kSpanGap) - kSpanGap;
}
float pulse_x100_min(int16_t block) {
    return pending_float_param(block, kX0, -29999.0f - kSpanGap) + kSpanGap;
}

} // namespace zm::blocks
