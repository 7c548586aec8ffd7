// STEP: step sequencer over ten steps.
#include "blockserver/blocks/timers/step.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// Two state words: the step and the skip input of the last cycle. X02 packs the step, the
// skip and the marks of a write or a reset under way into the first word and keeps the
// output it is writing in the second, so that a warm restart after a power failure finishes
// what was cut short (the output is a whole number).
enum State { kStep = 0, kPreviousSkip = 1, kSavedOutput = 1 };
constexpr int16_t kStepMask = 0x00ff;
constexpr int16_t kSkipMark = 0x0100;
constexpr int16_t kWritingMark = 0x0200;
constexpr int16_t kResettingMark = 0x0400;
enum Digital { kEnd1 = 1, kReset = 11, kStop = 12, kSkip = 13 };
constexpr int kLastStep = 10;

bool saved_output() {
    const blockserver::BuildData& b = blockserver::build_data();
    return b.line == 'X' && b.version == 2;
}

struct Words {
    int step = 0;
    bool previous_skip = false;
    int16_t marks = 0; // X02: kWritingMark, kResettingMark
};

Words load(const StateWords& s) {
    if (!saved_output()) {
        return {s.word(kStep), s.word(kPreviousSkip) != 0, 0};
    }
    const int16_t w = s.word(kStep);
    return {w & kStepMask, (w & kSkipMark) != 0, static_cast<int16_t>(w & (kWritingMark | kResettingMark))};
}

void store(const StateWords& s, const Words& w) {
    if (!saved_output()) {
        s.set_word(kStep, static_cast<int16_t>(w.step));
        s.set_word(kPreviousSkip, w.previous_skip ? 1 : 0);
        return;
    }
    s.set_word(kStep, static_cast<int16_t>((w.step & kStepMask) | (w.previous_skip ? kSkipMark : 0) | w.marks));
}

void mark(const StateWords& s, int16_t bit, bool on) {
    const int16_t w = s.word(kStep);
    s.set_word(kStep, static_cast<int16_t>(on ? w | bit : w & ~bit));
}

void write_output(const Unit& u, const StateWords& s, int16_t v) {
    if (!saved_output()) {
        u.set_aout(1, static_cast<float>(v));
        return;
    }
    mark(s, kWritingMark, true);
    s.set_word(kSavedOutput, v);
    u.set_aout(1, static_cast<float>(v));
    mark(s, kWritingMark, false);
}

void restart(const Unit& u, const StateWords& s) {
    if (saved_output()) {
        mark(s, kResettingMark, true);
    }
    store(s, Words{0, false, static_cast<int16_t>(saved_output() ? kResettingMark : 0)});
    u.set_dout(1, 1);
    // An unwired "Casc" shows step 1; a wired one its rounded value.
    const bool cascaded = u.ain_source(1) != blockserver::kNullAnalogSource;
    write_output(u, s, cascaded ? saturate_trunc<int16_t>(u.ain(1) + 0.5) : int16_t{1});
    if (saved_output()) {
        mark(s, kResettingMark, false);
    }
}
} // namespace

void step_init() {
    const Unit u = current_unit();
    if (u.valid()) {
        const StateWords s(u.number());
        const Words w = load(s);
        if (blockserver::state().device.warm_start == 0 || (w.marks & kResettingMark) != 0) {
            restart(u, s);
        } else if ((w.marks & kWritingMark) != 0) {
            write_output(u, s, s.word(kSavedOutput));
        }
    }
    block_init_done(current_instance());
}

void step_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    if (u.din(kReset) == 1) {
        restart(u, s);
        return;
    }
    const int16_t skip = u.din(kSkip);
    Words w = load(s);
    int step = w.step;
    if (u.din(kStop) == 1) {
        // the step holds
    } else if (skip == 1 && !w.previous_skip) {
        ++step;
    } else if (step == 0) {
        step = 1;
    } else if (step <= kLastStep && u.din(kEnd1 + step - 1) == 1) {
        ++step;
    }
    if (step > kLastStep) {
        step = kLastStep;
        u.set_dout(1, 0);
    }
    w.step = step;
    w.previous_skip = skip != 0;
    store(s, w);
    write_output(u, s, saturate_trunc<int16_t>(step + static_cast<double>(u.ain(1)) + 0.5));
}

} // namespace zm::blocks
