#pragma once
// What the selection blocks share.
#include <cstdint>

#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

// Choice 1..4 from the control inputs ("sel h", "sel l"): (0,0) 1, (0,x) 2, (x,0) 3, (x,x) 4,
// where x is any non-zero raw value.
inline int control_choice(int16_t high, int16_t low) {
    return 1 + (high != 0 ? 2 : 0) + (low != 0 ? 1 : 0);
}

// Choice 1..4 from an analog selector, switching halfway between the numbers.
inline int analog_choice(float select) {
    if (select < 1.5f) {
        return 1;
    }
    if (select < 2.5f) {
        return 2;
    }
    return select < 3.5f ? 3 : 4;
}

} // namespace zm::blocks
