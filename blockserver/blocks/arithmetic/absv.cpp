// ABSV, ADSU, MUDI and A2BYTE: analog results from analog inputs.
#include <cmath>
#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using blockserver::kNullAnalogSource;
using blockserver::kOneAnalogSource;

// ---- ABSV: |X1 * a + a0| ----

void absv_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t absv_write_param(const ParameterWriteMessage* m, int16_t* bad_index) { return write_values(m, bad_index); }

void absv_calc() {
    const Unit u = current_unit();
    const long double x = static_cast<long double>(u.ain(1)) * u.fp(1) + u.fp(2);
    // Overflow either way, and an invalid input, show as the positive over-range mark.
    if (std::isnan(x) || x > kOverRangeD || x < -kOverRangeD) {
        u.set_aout(1, kOverRange);
    } else {
        u.set_aout(1, static_cast<float>(std::fabs(x)));
    }
    apply_pending_parameters(u);
}

// ---- ADSU: X1*a + X2*b + X3*c + X4*d + y0 ----

void adsu_init() {
    analog_output_reset(current_instance());
    block_init_done(current_instance());
}

uint8_t adsu_write_param(const ParameterWriteMessage* m, int16_t* bad_index) { return write_values(m, bad_index); }

void adsu_calc() {
    const Unit u = current_unit();
    long double s = static_cast<long double>(u.ain(4)) * u.fp(4) + static_cast<long double>(u.ain(3)) * u.fp(3);
    s += static_cast<long double>(u.ain(2)) * u.fp(2);
    s += static_cast<long double>(u.ain(1)) * u.fp(1);
    s += u.fp(5);
    u.set_aout(1, clamp_over_range(s, false));
    apply_pending_parameters(u);
}

// ---- MUDI: (X2*b + b0) * (X1*a + a0) / (X3*c + c0) ----

// An unwired input reads 1.0 while its offset is 0.0, so it contributes its factor alone;
// with a non-zero offset it reads 0.0 and contributes the offset.
void mudi_set_unity_inputs(int block) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    for (int n = 1; n <= 3; ++n) {
        const uint32_t src = u.ain_source(n);
        if (src != kNullAnalogSource && src != kOneAnalogSource) {
            continue; // wired
        }
        u.set_ain_source(n, u.fp(3 + n) == 0.0f ? kOneAnalogSource : kNullAnalogSource);
    }
}

void mudi_init() {
    analog_output_reset(current_instance());
    mudi_set_unity_inputs(current_instance());
}

uint8_t mudi_write_param(const ParameterWriteMessage* m, int16_t* bad_index) { return write_values(m, bad_index); }

void mudi_calc() {
    const Unit u = current_unit();
    // Parameters: the factors a, b, c (1..3), then the offsets a0, b0, c0 (4..6).
    const long double numerator = (static_cast<long double>(u.ain(2)) * u.fp(2) + u.fp(5)) *
                                  (static_cast<long double>(u.ain(1)) * u.fp(1) + u.fp(4));
    const long double denominator = static_cast<long double>(u.ain(3)) * u.fp(3) + u.fp(6);
    if (std::isnan(denominator) || (denominator >= -1e-37L && denominator <= 1e-37L)) {
        u.set_aout(1, kOverRange);
    } else {
        u.set_aout(1, clamp_over_range(numerator / denominator, false));
    }
    apply_pending_parameters(u, mudi_set_unity_inputs);
}

// ---- A2BYTE: analog value <-> bytes, both directions every cycle ----

namespace {

enum Format : int16_t { kUint8, kInt8, kUint16, kInt16, kUint32, kInt32, kFloat };

// The low 8 bits of trunc(x) as a signed byte.
long double signed_byte(float x) {
    return static_cast<int8_t>(static_cast<uint8_t>(saturate_trunc<int32_t>(x) & 0xFF));
}

uint32_t truncated_word(float x) { return static_cast<uint32_t>(saturate_trunc<int32_t>(x)); }

} // namespace

void a2byte_init() {
    const Unit u = current_unit();
    if (u.valid()) {
        u.make_config_live();
    }
    block_init_done(current_instance());
}

uint8_t a2byte_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void a2byte_calc() {
    const Unit u = current_unit();
    // Inputs: Ibyte1..4 are analog inputs 1..4, X1 is 5. Outputs: Y1, then Obyte1..4.
    const long double b1 = u.ain(1);
    const long double b2 = u.ain(2);
    const long double b3 = u.ain(3);
    const long double b4 = u.ain(4);
    switch (u.sc(1)) {
    case kUint8:
        u.set_aout(1, static_cast<float>(b1));
        break;
    case kInt8:
        u.set_aout(1, static_cast<float>(signed_byte(u.ain(1))));
        break;
    case kUint16:
        u.set_aout(1, static_cast<float>(b2 * 256 + b1));
        break;
    case kInt16:
        u.set_aout(1, static_cast<float>(signed_byte(u.ain(2)) * 256 + b1));
        break;
    case kUint32:
        u.set_aout(1, static_cast<float>(((b4 * 256 + b3) * 256 + b2) * 256 + b1));
        break;
    case kInt32:
        u.set_aout(1, static_cast<float>(((signed_byte(u.ain(4)) * 256 + b3) * 256 + b2) * 256 + b1));
        break;
    case kFloat: {
        // 32-bit integer arithmetic on the unmasked byte inputs; wraps like the device's.
        const uint32_t w = ((truncated_word(u.ain(4)) * 256u + truncated_word(u.ain(3))) * 256u +
                            truncated_word(u.ain(2))) * 256u +
                           truncated_word(u.ain(1));
        float f;
        std::memcpy(&f, &w, sizeof f);
        u.set_aout(1, f);
        break;
    }
    default:
        break; // Y1 keeps its value
    }

    const int16_t out_format = u.sc(2);
    const float x = u.ain(5);
    uint32_t w = 0;
    if (out_format == kFloat) {
        std::memcpy(&w, &x, sizeof w);
    } else {
        w = static_cast<uint32_t>(saturate_trunc<int64_t>(x));
    }
    float bytes[4] = {static_cast<float>(w & 0xFF), static_cast<float>((w >> 8) & 0xFF),
                      static_cast<float>((w >> 16) & 0xFF), static_cast<float>((w >> 24) & 0xFF)};
    if (out_format == kUint8 || out_format == kInt8) {
        bytes[1] = bytes[2] = bytes[3] = 0;
    } else if (out_format == kUint16 || out_format == kInt16) {
        bytes[2] = bytes[3] = 0;
    }
    for (int i = 0; i < 4; ++i) {
        u.set_aout(2 + i, bytes[i]);
    }
}

} // namespace zm::blocks
