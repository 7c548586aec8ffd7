// ABIN: analog value to binary, BCD or 1-out-of-8 outputs, and the digital inputs back.
#include "blockserver/blocks/conversion/abin.h"

#include <cmath>

#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
enum Select : int16_t { kBinary = 0, kBcd = 1, kOneOfEight = 2 };

// BCD digit of four digital inputs from `first`, a non-zero input counting as 1; at most 9.
int digit(const Unit& u, int first) {
    int v = 0;
    for (int b = 0; b < 4; ++b) {
        v |= (u.din(first + b) != 0 ? 1 : 0) << b;
    }
    // Patterns 10 to 15 are no BCD digit and read as 9: inputs 1, 0, 1, 1 give 1 + 4 + 8 = 13, so
    // 9.
    return v > 9 ? 9 : v;
}
} // namespace

void abin_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    // A warm start skips this, so the outputs keep their last values.
    if (blockserver::state().device.warm_start != 1) {
        u.set_aout(1, 0.0f);
        for (int n = 1; n <= 8; ++n) {
            u.set_dout(n, 0);
        }
    }
    block_init_done(u.number());
}

uint8_t abin_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void abin_calc() {
    const Unit u = current_unit();
    const float x = u.ain(1);
    int a = 0;
    // The limit comes before the cast, so the conversion to int stays in range. 12.5 gives 13,
    // while negative values and NaN leave a at 0.
    if (x >= 255) {
        a = 255;
    } else if (x > 0) {
        a = static_cast<int>(std::trunc(x + 0.5f));
    }
    int bits = 0;
    int y = 0;
    switch (u.sc(1)) {
    case kBinary:
        bits = a;
        for (int n = 1; n <= 8; ++n) {
            y += (u.din(n) & 0xFF) << (n - 1);
        }
        break;
    case kBcd:
        a = a > 99 ? 99 : a;
        // The ones go to outputs 1..4 and the tens to 5..8: 42 becomes 0x42, which sets outputs 2
        // and 7.
        bits = (a % 10) | ((a / 10) << 4);
        y = 10 * digit(u, 5) + digit(u, 1);
        break;
    case kOneOfEight: {
        bits = a >= 1 && a <= 8 ? 1 << (a - 1) : 0;
        int ones = 0;
        for (int n = 1; n <= 8; ++n) {
            if (u.din(n) == 1) {
                ++ones;
                y = n;
            }
        }
        // Exactly one input must be 1; with none or several the value is 0.
        y = ones == 1 ? y : 0;
        break;
    }
    // Another selector value leaves bits and y at 0, which clears the outputs below.
    default:
        break;
    }
    for (int n = 1; n <= 8; ++n) {
        u.set_dout(n, static_cast<int16_t>((bits >> (n - 1)) & 1));
    }
    u.set_aout(1, static_cast<float>(y));
}

} // namespace zm::blocks
