// STEP: step sequencer over ten steps.
#include "blockserver/blocks/timers/step.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
enum State { kStep = 0, kPreviousSkip = 1 };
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
} // namespace

void step_init() {
    const Unit u = current_unit();
    if (u.valid() && blockserver::state().device.warm_start == 0) {
        restart(u, StateWords(u.number()));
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
    u.set_aout(1, static_cast<float>(saturate_trunc<int16_t>(step + static_cast<double>(u.ain(1)) + 0.5)));
    s.set_word(kPreviousSkip, skip);
}

} // namespace zm::blocks
