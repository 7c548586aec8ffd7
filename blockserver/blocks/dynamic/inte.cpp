// INTE: integrator between Min and Max, with stop, reset and preset.
#include "blockserver/blocks/dynamic/inte.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// State: ts/T, the hysteresis band of the limit outputs, and the rounding remainder that
// single precision lost in the last step and the next one adds back.
enum State { kRate = 0, kBand = 2, kRemainder = 4 };
// Parameters: T, x0, y0, Max, Min; short "Mode". Inputs: X1, Preset; stop, reset, preset.
enum Param { kT = 1, kX0 = 2, kY0 = 3, kMax = 4, kMin = 5 };
enum Digital { kStop = 1, kReset = 2, kPreset = 3 };
enum Output { kAtMax = 1, kAtMin = 2 };

void limit_output(const Unit& u, const StateWords& s, float v) {
    const float max = u.fp(kMax);
    const float min = u.fp(kMin);
    if (v > max) {
        u.set_aout(1, max);
        u.set_dout(kAtMax, 1);
        u.set_dout(kAtMin, 0);
        s.set_f32(kRemainder, 0);
    } else if (v < min) {
        u.set_aout(1, min);
        u.set_dout(kAtMin, 1);
        u.set_dout(kAtMax, 0);
        s.set_f32(kRemainder, 0);
    } else {
        u.set_aout(1, v);
        // A limit output holds until the value left the limit by the band.
        const float band = s.f32(kBand);
        if (u.dout(kAtMax) == 1 && v > max - band) {
            return;
        }
        if (u.dout(kAtMin) == 1 && v < min + band) {
            return;
        }
        u.set_dout(kAtMax, 0);
        u.set_dout(kAtMin, 0);
    }
}

// X03..X01 add each step as it comes: what single precision loses is not carried on.
bool without_remainder() {
    const blockserver::BuildData& b = blockserver::build_data();
    return b.line == 'X' && b.version <= 3;
}

void start_values(const Unit& u, const StateWords& s) {
    u.set_aout(1, u.fp(kMin));
    u.set_dout(kAtMax, 0);
    u.set_dout(kAtMin, 0);
    s.set_f32(kRemainder, 0);
}
} // namespace

void inte_coefficients(int block) {
    const Unit u(block);
    if (u.valid()) {
        const StateWords s(block);
        s.set_f32(kRate, u.sample_time() / u.fp(kT));
        s.set_f32(kBand, (u.fp(kMax) - u.fp(kMin)) * 0.01f);
    }
}

void inte_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    if (blockserver::state().device.warm_start != 1) {
        start_values(u, StateWords(u.number()));
    }
    inte_coefficients(u.number());
}

uint8_t inte_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void inte_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    if (u.din(kReset) == 1) {
        start_values(u, s);
    } else if (u.din(kPreset) == 1) {
        s.set_f32(kRemainder, 0);
        limit_output(u, s, u.sp(1) == 0 ? u.fp(kY0) : u.ain(2));
    } else if (u.din(kStop) == 0 && without_remainder()) {
        const float v = u.aout(1) + (u.ain(1) + u.fp(kX0)) * s.f32(kRate);
        limit_output(u, s, clamp_over_range(v, false));
    } else if (u.din(kStop) == 0) {
        const float a = (u.ain(1) + u.fp(kX0)) * s.f32(kRate) + s.f32(kRemainder);
        const float y = u.aout(1);
        float v = 0;
        if (a > kOverRange || a < -kOverRange) {
            v = a > 0 ? kOverRange : -kOverRange;
            s.set_f32(kRemainder, 0);
        } else {
            v = y + a;
            s.set_f32(kRemainder, a - (v - y));
        }
        limit_output(u, s, v);
    }
    apply_pending_parameters(u, inte_coefficients);
}

// Max stays at or above the pending Min, and Min at or below the pending Max.
float inte_max_min(int16_t block) {
    return pending_float_param(block, kMin, -29999.0f);
}
float inte_min_max(int16_t block) {
    return pending_float_param(block, kMax, 999999.0f);
}

} // namespace zm::blocks
