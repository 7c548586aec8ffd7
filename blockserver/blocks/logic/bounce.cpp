// BOUNCE: a change of the input reaches the output once it held for the delay.
#include "blockserver/blocks/logic/bounce.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// State words: the delay in cycles (i32), the cycle counter (i32), the previous input.
enum State { kCycles = 0, kCounter = 2, kPrevious = 4 };
} // namespace

void bounce_set_cycles(int block) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    const StateWords s(block);
    // Single-precision quotient, as the device divides: 0.6 s in 0.2 s slots is 3 cycles.
    const float cycles = u.fp(1) / u.sample_time();
    s.set_i32(kCycles, saturate_trunc<int32_t>(std::ceil(cycles)));
    s.set_i32(kCounter, 0);
}

void bounce_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    if (blockserver::state().device.warm_start != 1) {
        u.set_dout(1, 0);
        StateWords(u.number()).set_word(kPrevious, 0);
    }
    bounce_set_cycles(u.number());
}

uint8_t bounce_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void bounce_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const int16_t d = u.din(1);
    const int32_t cycles = s.i32(kCycles);
    const int32_t counter = s.i32(kCounter);
    if (d != s.word(kPrevious) && cycles != 0) {
        s.set_i32(kCounter, 1); // a change starts the wait again
    } else if (counter < cycles) {
        s.set_i32(kCounter, counter + 1);
    } else {
        u.set_dout(1, d);
    }
    s.set_word(kPrevious, d);
    apply_pending_parameters(u, bounce_set_cycles);
}

} // namespace zm::blocks
