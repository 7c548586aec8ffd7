// MONO: two retriggerable monoflops; channel 2 triggers on a falling edge.
#include "blockserver/blocks/timers/mono.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/blocks/timers/common.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// State per channel: pulse length and cycle counter (u32 each); then cycles per second and
// the previous trigger inputs.
constexpr int kChannelWords = 4;
// Channel 2 repeats the first four words at offset 4, so the words both channels share begin at 8.
enum State { kLength = 0, kCounter = 2, kRate = 8, kPreviousTrig = 10 };

// From a duration: 1 when it is not positive, else its cycles rounded up.
uint32_t pulse_cycles(float rate, float seconds) {
    if (!(seconds > 0)) {
        return 1;
    }
    // The 0.0001 absorbs float rounding: 0.3 s at 10 cycles per second multiplies to about
    // 3.0000001, which would otherwise round up to 4 instead of 3.
    return saturated_cycles(std::ceil(static_cast<double>(rate) * seconds - 0.0001));
}

bool positive(float seconds) {
    return seconds > 0;
}

// A trigger wins over a running pulse and restarts its count at 1. With n = 3 the counter goes 1,
// 2, 3 and the fourth cycle switches off, so the output is on for three cycles.
void run_channel(const Unit& u, const StateWords& s, int ch, bool trigger) {
    const int base = (ch - 1) * kChannelWords;
    uint32_t n = s.u32(base + kLength);
    if (u.sp(ch) == 1) {
        n = pulse_cycles(s.f32(kRate), u.ain(ch));
    }
    const int q = 2 * ch - 1;
    const uint32_t counter = s.u32(base + kCounter);
    if (trigger) {
        s.set_u32(base + kCounter, 1);
        u.set_dout(q, 1);
    } else if (u.dout(q) == 1 && counter < n) {
        s.set_u32(base + kCounter, counter + 1);
    } else {
        s.set_u32(base + kCounter, 0);
        u.set_dout(q, 0);
    }
    u.set_dout(q + 1, u.dout(q) == 0 ? 1 : 0);
}
} // namespace

// Zeroing the counter does not end a pulse: run_channel goes by the output, so one that is on runs
// a full new length from the next cycle.
void mono_set_lengths(int block) {
    const Unit u(block);
    if (!u.valid()) {
        return;
    }
    const StateWords s(block);
    const float rate = 1.0f / u.sample_time();
    s.set_f32(kRate, rate);
    for (int ch = 1; ch <= 2; ++ch) {
        const int base = (ch - 1) * kChannelWords;
        s.set_u32(base + kLength, u.sp(ch) == 0 ? pulse_cycles(rate, u.fp(ch)) : 1);
        s.set_u32(base + kCounter, 0);
    }
}

void mono_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    if (blockserver::state().device.warm_start != 1) {
        u.set_dout(1, 0);
        u.set_dout(2, 1);
        u.set_dout(3, 0);
        u.set_dout(4, 1);
        const StateWords s(u.number());
        s.set_word(kPreviousTrig, 0);
        // Channel 2 has to see a 1 before it can fall, so an input already 0 at a cold start gives
        // no pulse.
        s.set_word(kPreviousTrig + 1, 0);
    }
    mono_set_lengths(u.number());
}

uint8_t mono_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_times(m, bad_index, positive);
}

void mono_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const int16_t t1 = u.din(1);
    const int16_t t2 = u.din(2);
    run_channel(u, s, 1, t1 == 1 && s.word(kPreviousTrig) == 0);
    run_channel(u, s, 2, t2 == 0 && s.word(kPreviousTrig + 1) == 1);
    s.set_word(kPreviousTrig, t1);
    s.set_word(kPreviousTrig + 1, t2);
    // Comes last, so this cycle still ran with the old lengths.
    apply_pending_parameters(u, mono_set_lengths);
}

} // namespace zm::blocks
