// MEAN: mean value over a number of samples.
#include "blockserver/blocks/conversion/mean.h"

#include <algorithm>
#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// State: previous trig and reset, time accumulator (s), sample period (s), ts, ready
// countdown, ring position, first-round flag, round sum, the ring of samples.
enum State {
    kPreviousTrig = 0,
    kPreviousReset = 1,
    kAccumulator = 2,
    kPeriod = 4,
    kTs = 6,
    kCountdown = 8,
    kPosition = 9,
    kFirstRound = 10,
    kSum = 11,
    kRing = 13,
};
constexpr int kRingSize = 100;
constexpr int kStateWords = kRing + 2 * kRingSize;
enum Digital { kDisable = 1, kReset = 2, kTrig = 3 };
enum Output { kReady = 1 };

void start_values(const Unit& u, const StateWords& s) {
    u.set_dout(kReady, 0);
    u.set_aout(1, 0.0f);
    // The sample period and ts stay as the last cold restart derived them.
    s.set_f32(kAccumulator, 0);
    s.clear(kCountdown, kStateWords - kCountdown);
    s.set_word(kFirstRound, 1);
}

// "ValNo" as the ring can hold it: a record that reached the block unchecked may carry any
// count.
int value_count(const Unit& u) {
    return std::clamp<int>(u.sc(1), 1, kRingSize);
}

void take_sample(const Unit& u, const StateWords& s, float x) {
    const int n = value_count(u);
    // A position kept from a larger count starts a new round.
    int p = s.word(kPosition);
    if (p < 0 || p >= n) {
        p = 0;
        s.set_word(kFirstRound, 1);
        s.set_f32(kSum, 0);
    }
    const float mean = u.aout(1);
    if (s.word(kFirstRound) != 0) {
        u.set_aout(1, (static_cast<float>(p) * mean + x) / static_cast<float>(p + 1));
    } else {
        u.set_aout(1, mean + (x - s.f32(kRing + 2 * p)) / static_cast<float>(n));
    }
    const float sum = s.f32(kSum) + x;
    s.set_f32(kRing + 2 * p, x);
    if (p + 1 >= n) {
        // A round is complete: its exact mean, and "ready" for 0.8 s.
        s.set_word(kCountdown, static_cast<int16_t>(std::trunc(0.8f / s.f32(kTs))));
        s.set_word(kFirstRound, 0);
        s.set_word(kPosition, 0);
        u.set_dout(kReady, 1);
        u.set_aout(1, sum / static_cast<float>(n));
        s.set_f32(kSum, 0);
    } else {
        s.set_word(kPosition, static_cast<int16_t>(p + 1));
        s.set_f32(kSum, sum);
    }
}
} // namespace

void mean_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    const StateWords s(u.number());
    if (blockserver::state().device.warm_start != 1) {
        start_values(u, s);
        s.set_word(kPreviousTrig, 0);
        s.set_word(kPreviousReset, 0);
        static constexpr float kUnitSeconds[] = {1.0f, 60.0f, 3600.0f};
        const int unit = u.sc(2);
        s.set_f32(kPeriod, u.fc(1) * (unit >= 0 && unit <= 2 ? kUnitSeconds[unit] : 1.0f));
        s.set_f32(kTs, u.sample_time());
    } else if (s.word(kPosition) >= value_count(u)) {
        // A warm restart may bring a smaller count than the kept position: a new round
        // starts, so the position stays inside the ring and the round can end.
        s.set_word(kPosition, 0);
        s.set_word(kFirstRound, 1);
        s.set_f32(kSum, 0);
    }
    block_init_done(u.number());
}

uint8_t mean_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void mean_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const int16_t reset = u.din(kReset);
    const int16_t trig = u.din(kTrig);
    if (reset != 0) {
        if (reset != s.word(kPreviousReset)) {
            start_values(u, s);
        }
    } else {
        if (u.din(kDisable) == 0) {
            bool due = false;
            if (u.din_source(kTrig) == blockserver::kNullDigitalSource) {
                const float acc = s.f32(kAccumulator) + s.f32(kTs);
                if (acc >= s.f32(kPeriod)) {
                    s.set_f32(kAccumulator, acc - s.f32(kPeriod));
                    due = true;
                } else {
                    s.set_f32(kAccumulator, acc);
                }
            } else {
                due = trig != 0 && s.word(kPreviousTrig) == 0;
            }
            if (due) {
                take_sample(u, s, u.ain(1));
            }
        }
        const int16_t countdown = s.word(kCountdown);
        if (countdown == 0) {
            u.set_dout(kReady, 0);
        } else {
            s.set_word(kCountdown, static_cast<int16_t>(countdown - 1));
        }
    }
    s.set_word(kPreviousTrig, trig);
    s.set_word(kPreviousReset, reset);
}

} // namespace zm::blocks
