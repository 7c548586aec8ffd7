// DELAY2: dead time in seconds.
#include "blockserver/blocks/dynamic/delay2.h"

#include <algorithm>
#include <cmath>

#include "blockserver/blocks/dynamic/common.h"

namespace zm::blocks {

namespace {
// State: write and read index, previous reset and preset, the ring.
enum State { kWrite = 0, kEdges = 2, kRing = 4 };
constexpr int kStateWords = kRing + 2 * DelayRing::kSize;
constexpr float kMostSeconds = 204.0f;
} // namespace

void delay2_set_delay(int block) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    // Td from a record may hold anything a float does: below 0 (and NaN) it is no delay, above
    // 204 s the ring's 255 cycles of the slowest slot; held there before it becomes a count.
    const float td = u.fp(1);
    int n = 0;
    if (td > 0) {
        // The factor keeps a delay that is a whole number of cycles from rounding up.
        const double cycles = std::ceil(0.99999 * std::min(td, kMostSeconds) / u.sample_time());
        n = static_cast<int>(std::fmin(cycles, DelayRing::kSize - 1));
    }
    const StateWords s(block);
    DelayRing(s, kWrite, kRing).set_lag(n);
}

void delay2_init() {
    dead_time_init(kStateWords, delay2_set_delay);
}

uint8_t delay2_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void delay2_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    dead_time_cycle(u, s, DelayRing(s, kWrite, kRing), kEdges, true);
    apply_pending_parameters(u, delay2_set_delay);
}

} // namespace zm::blocks
