// STEP: step sequencer over ten steps.
#include "blockserver/blocks/timers/step.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// X02 also keeps the output it is writing and whether a write or a reset was under way, so
// that a warm restart after a power failure finishes what was cut short.
enum State { kStep = 0, kPreviousSkip = 1, kWriting = 2, kResetting = 3, kSavedOutput = 4 };
enum Digital { kEnd1 = 1, kReset = 11, kStop = 12, kSkip = 13 };
constexpr int kLastStep = 10;

void restart(const Unit& u, const StateWords& s) {
    s.set_word(kStep, 0);
    s.set_word(kPreviousSkip, 0);
    u.set_dout(1, 1);
    // An unwired "Casc" shows step 1; a wired one its rounded value.
    const bool cascaded = u.ain_source(1) != blockserver::kNullAnalogSource;
    u.set_aout(1, cascaded ? static_cast<float>(saturate_trunc<int16_t>(u.ain(1) + 0.5)) : 1.0f);
}
bool saved_output() {
    const blockserver::BuildData& b = blockserver::build_data();
    return b.line == 'X' && b.version == 2;
}

void write_output(const Unit& u, const StateWords& s, float v) {
    if (!saved_output()) {
        u.set_aout(1, v);
        return;
    }
    s.set_word(kWriting, 1);
    s.set_f32(kSavedOutput, v);
    u.set_aout(1, v);
    s.set_word(kWriting, 0);
}

void reset_steps(const Unit& u, const StateWords& s) {
    if (!saved_output()) {
        restart(u, s);
        return;
    }
    s.set_word(kResetting, 1);
    restart(u, s);
    s.set_f32(kSavedOutput, u.aout(1));
    s.set_word(kResetting, 0);
}
} // namespace

void step_init() {
    const Unit u = current_unit();
    if (u.valid()) {
        const StateWords s(u.number());
        if (blockserver::state().device.warm_start == 0 || (saved_output() && s.word(kResetting) != 0)) {
            reset_steps(u, s);
        } else if (saved_output() && s.word(kWriting) != 0) {
            write_output(u, s, s.f32(kSavedOutput));
        }
    }
    block_init_done(current_instance());
}

void step_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    if (u.din(kReset) == 1) {
        reset_steps(u, s);
        return;
    }
    const int16_t skip = u.din(kSkip);
    int step = s.word(kStep);
    if (u.din(kStop) == 1) {
        // the step holds
    } else if (skip == 1 && s.word(kPreviousSkip) == 0) {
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
    s.set_word(kStep, static_cast<int16_t>(step));
    write_output(u, s, static_cast<float>(saturate_trunc<int16_t>(step + static_cast<double>(u.ain(1)) + 0.5)));
    s.set_word(kPreviousSkip, skip);
}

} // namespace zm::blocks
