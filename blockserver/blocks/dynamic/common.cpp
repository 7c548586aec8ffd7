/*
 * Keeps the filter coefficients and the dead-time ring in each block's state words. Computing a
 * filter's coefficients ahead of time leaves its cycle two multiplications. For dead time, init
 * clears the state on a cold start and places the read index through the caller's set_delay. Each
 * cycle then steps the ring or lets reset or preset take over the output.
 */
#include "blockserver/blocks/dynamic/common.h"

#include <algorithm>

#include "blockserver/core/server_state.h"

namespace zm::blocks {

void first_order_coefficients(int block) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    const StateWords s(block);
    const float t = u.fp(1);
    const float ts = u.sample_time();
    // The two coefficients add up to 1, so a constant input is reached without gain error: T = 9
    // and ts = 1 give 0.9 and 0.1.
    s.set_f32(0, t / (t + ts));
    s.set_f32(2, ts / (t + ts));
}

void first_order_reset(int block) {
    analog_output_reset(block);
    first_order_coefficients(block);
}

void DelayRing::set_lag(int n) const {
    // The ring holds at most kSize - 1 values back; a count outside 0..255 from a record is
    // held at the nearer end rather than wrapped into some other delay.
    n = std::clamp(n, 0, kSize - 1);
    // With the write index at 10, a lag of 20 gives -10, which wraps to 246.
    int read = (write_index() & (kSize - 1)) - n;
    if (read < 0) {
        read += kSize;
    }
    s_.set_word(write_ + 1, static_cast<int16_t>(read));
}

void DelayRing::clear() const {
    s_.clear(ring_, 2 * kSize);
}

void DelayRing::fill(float v) const {
    for (int i = 0; i < kSize; ++i) {
        s_.set_f32(ring_ + 2 * i, v);
    }
}

float DelayRing::step(float x) const {
    const int w = write_index() & (kSize - 1);
    // Writing before reading makes a lag of 0 return x itself.
    s_.set_f32(ring_ + 2 * w, x);
    s_.set_word(write_, static_cast<int16_t>((w + 1) & (kSize - 1)));
    const int r = read_index() & (kSize - 1);
    s_.set_word(write_ + 1, static_cast<int16_t>((r + 1) & (kSize - 1)));
    return s_.f32(ring_ + 2 * r);
}

void dead_time_cycle(const Unit& u, const StateWords& s, const DelayRing& ring, int edges, bool advance) {
    const int16_t reset = u.din(1);
    const int16_t preset = u.din(2);
    if (reset == 1) {
        if (s.word(edges) == 0) {
            ring.clear();
            u.set_aout(1, 0.0f);
        }
    } else if (preset == 1) {
        u.set_aout(1, u.ain(2));
    } else if (s.word(edges + 1) == 1) {
        // Preset has just fallen: the output keeps the preset value for the delay length.
        ring.fill(u.ain(2));
        u.set_aout(1, u.ain(2));
    } else if (advance) {
        u.set_aout(1, ring.step(u.ain(1)));
    }
    s.set_word(edges, reset);
    s.set_word(edges + 1, preset);
}

void dead_time_init(int state_words, void (*set_delay)(int block)) {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    if (blockserver::state().device.warm_start != 1) {
        StateWords(u.number()).clear(0, state_words);
        u.set_aout(1, 0.0f);
    }
    // Must follow the clear, which zeroes the write index the read index is derived from.
    set_delay(u.number());
}

} // namespace zm::blocks
