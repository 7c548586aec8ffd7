// DELAY: dead time of a number of computing cycles or clock steps.
#include "blockserver/blocks/dynamic/delay.h"

#include "blockserver/blocks/dynamic/common.h"

namespace zm::blocks {

namespace {
// State: previous clock, write and read index, previous reset and preset, the ring.
enum State { kPreviousClock = 0, kWrite = 1, kEdges = 3, kRing = 5 };
constexpr int kStateWords = kRing + 2 * DelayRing::kSize;
} // namespace

void delay_set_delay(int block) {
    const Unit u(block);
    if (u.valid()) {
        const StateWords s(block);
        DelayRing(s, kWrite, kRing).set_lag(u.sp(1));
    }
}

void delay_init() {
    dead_time_init(kStateWords, delay_set_delay);
}

uint8_t delay_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void delay_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    // An unwired clock steps every cycle, a wired one on its rising edge.
    const int16_t clock = u.din(3);
    const bool advance = !din_wired(u, 3) || (clock == 1 && s.word(kPreviousClock) == 0);
    s.set_word(kPreviousClock, clock);
    dead_time_cycle(u, s, DelayRing(s, kWrite, kRing), kEdges, advance);
    apply_pending_parameters(u, delay_set_delay);
}

} // namespace zm::blocks
