// FLIP: D-type flip-flop; Q takes data on a rising clock, reset wins.
#include "blockserver/blocks/logic/flip.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
constexpr int kPreviousClock = 0; // state word
enum Input { kData = 1, kClock = 2, kReset = 3 };
} // namespace

void flip_init() {
    const Unit u = current_unit();
    // A warm start keeps the stored clock along with the outputs, so a clock that is still 1 gives
    // no new edge.
    if (u.valid() && blockserver::state().device.warm_start != 1) {
        StateWords(u.number()).set_word(kPreviousClock, 0);
        u.set_dout(1, 0);
        u.set_dout(2, 1);
    }
    block_init_done(current_instance());
}

void flip_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const int16_t clock = u.din(kClock);
    if (u.din(kReset) != 0) {
        u.set_dout(1, 0);
        u.set_dout(2, 1);
    } else if (clock == 1 && s.word(kPreviousClock) == 0) {
        // Data is taken as a whole word: 2 gives 2 on output 1 and 0 on output 2.
        const int16_t data = u.din(kData);
        u.set_dout(1, data);
        u.set_dout(2, data == 0 ? 1 : 0);
    }
    // Stored during reset as well, so a clock that rose under reset does not load data when reset
    // is released.
    s.set_word(kPreviousClock, clock);
}

} // namespace zm::blocks
