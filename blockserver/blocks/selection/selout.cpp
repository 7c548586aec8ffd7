// SELOUT: the input goes to one of four outputs, the others read 0.
#include "blockserver/blocks/selection/selout.h"

namespace zm::blocks {

void selout_init() {
    analog_output_reset(current_instance());
}

void selout_calc() {
    const Unit u = current_unit();
    for (int n = 1; n <= 4; ++n) {
        u.set_aout(n, 0.0f);
    }
    // The raw control words combine as bits, so a control input other than 0 or 1 gives
    // a code past 3, which selects no output.
    const auto code = static_cast<int16_t>(static_cast<uint16_t>(u.din(1)) << 1 | static_cast<uint16_t>(u.din(2)));
    if (code >= 0 && code <= 3) {
        u.set_aout(code + 1, u.ain(1));
    }
}

} // namespace zm::blocks
