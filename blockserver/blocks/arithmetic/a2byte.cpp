// A2BYTE: analog value <-> bytes, both directions every cycle.
#include <cstring>

#include "blockserver/blocks/arithmetic/a2byte.h"

namespace zm::blocks {

namespace {

// The numbers 0 to 6 are the values read from sc(1) and sc(2), so the order is fixed by stored
// configurations. Both directions use the same list.
enum Format : int16_t { kUint8, kInt8, kUint16, kInt16, kUint32, kInt32, kFloat };

// The low 8 bits of trunc(x) as a signed byte.
long double signed_byte(float x) {
    // The mask keeps the low byte and the cast to int8_t gives it a sign: 200.7 becomes 200, then
    // -56, and 127 stays 127.
    return static_cast<int8_t>(static_cast<uint8_t>(saturate_trunc<int32_t>(x) & 0xFF));
}

// A negative value becomes its two's complement word, so -1 gives 0xFFFFFFFF.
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
        // The low byte comes from input 1. With b1 = 52 and b2 = 18 the result is 18 * 256 + 52 =
        // 4660. The inputs are not masked here, so a b1 of 300 adds 300.
        u.set_aout(1, static_cast<float>(b2 * 256 + b1));
        break;
    case kInt16:
        // The sign sits in the top byte alone: b2 = 255 and b1 = 254 give -1 * 256 + 254 = -2.
        u.set_aout(1, static_cast<float>(signed_byte(u.ain(2)) * 256 + b1));
        break;
    case kUint32:
        // The sum is built in long double and rounded once, by the cast. A float holds 24
        // significant bits, so above 16777216 the low bits can be lost.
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
        // Going through int64_t keeps values from 2^31 to 2^32 - 1 intact. Negative ones wrap: -2
        // becomes 0xFFFFFFFE. A format number outside the enum also takes this branch and fills
        // four bytes.
        w = static_cast<uint32_t>(saturate_trunc<int64_t>(x));
    }
    float bytes[4] = {static_cast<float>(w & 0xFF), static_cast<float>((w >> 8) & 0xFF),
                      static_cast<float>((w >> 16) & 0xFF), static_cast<float>((w >> 24) & 0xFF)};
    // Signed and unsigned formats give the same bytes and differ only in how a reader takes them.
    // For -2 as kInt16 the outputs are 254, 255, 0, 0.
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
