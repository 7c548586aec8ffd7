// PEAK: largest and smallest input value since the last reset.
#include "blockserver/blocks/selection/peak.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// Keeps the largest and smallest input value in state words and shows them on two outputs.
// peak_init has to run first: a warm start shows the kept values again, any other start seeds both
// from the input, as a reset does in peak_calc.
enum State { kMax = 0, kMin = 2 };

void restart_memories(const Unit& u, const StateWords& s) {
    const float x = u.ain(1);
    s.set_f32(kMax, x);
    s.set_f32(kMin, x);
    u.set_aout(1, x);
    u.set_aout(2, x);
}
} // namespace

void peak_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    const StateWords s(u.number());
    if (blockserver::state().device.warm_start == 1) {
        u.set_aout(1, s.f32(kMax));
        u.set_aout(2, s.f32(kMin));
    } else {
        restart_memories(u, s);
    }
}

void peak_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    // Reset is tested before hold, so it also works during a hold.
    if (u.din(2) == 1) {
        restart_memories(u, s);
        return;
    }
    if (u.din(1) != 0) {
        return;
    }
    const float x = u.ain(1);
    // NaN fails both comparisons and changes nothing.
    if (x > s.f32(kMax)) {
        s.set_f32(kMax, x);
        u.set_aout(1, x);
    } else if (x < s.f32(kMin)) {
        s.set_f32(kMin, x);
        u.set_aout(2, x);
    }
}

} // namespace zm::blocks
