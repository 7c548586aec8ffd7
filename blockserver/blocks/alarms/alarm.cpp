// ALARM: band alarm on a value and a fail signal, suppressed after "stop" until it has
// cleared once.
#include "blockserver/blocks/alarms/alarm.h"

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

namespace {
// S suppresses the limit alarm, F the fail alarm; L is where the value lies
// (0 inside, 1 below, 2 above).
enum State { kLimitSuppressed = 0, kFailSuppressed = 1, kSide = 2, kPreviousSide = 3 };
enum Side { kInside = 0, kBelow = 1, kAbove = 2 };
enum Function { kValue = 0, kValueAndFail = 1, kFailOnly = 2 };
} // namespace

void alarm_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    u.make_config_live();
    if (blockserver::state().device.warm_start != 1) {
        StateWords(u.number()).clear(kLimitSuppressed, 4);
        u.set_dout(1, 0);
    }
}

uint8_t alarm_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    return write_values(m, bad_index);
}

void alarm_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const float x = u.ain(1);
    const float low = u.fp(1);
    const float high = u.fp(2);
    const float band = u.fp(3);
    int16_t side = s.word(kSide);
    const int16_t previous = side;
    s.set_word(kPreviousSide, previous);
    // Back inside only once the value is inside by the switching difference.
    if (side != kInside && x >= low + band && x <= high - band) {
        side = kInside;
    }
    if (x > high) {
        side = kAbove;
    } else if (x < low) {
        side = kBelow;
    }
    s.set_word(kSide, side);
    const int16_t fail = u.din(1);
    if (u.din(2) != 0) {
        s.set_word(kLimitSuppressed, 1);
        s.set_word(kFailSuppressed, 1);
        u.set_dout(1, 0);
        apply_pending_parameters(u);
        return;
    }
    if (side == kInside || previous + side == kBelow + kAbove) {
        s.set_word(kLimitSuppressed, 0);
    }
    const int16_t function = u.sc(1);
    const bool limit_alarm =
        (function == kValue || function == kValueAndFail) && s.word(kLimitSuppressed) == 0 && side != kInside;
    if (fail == 0) {
        s.set_word(kFailSuppressed, 0);
    }
    bool on = limit_alarm;
    if ((function == kValueAndFail || function == kFailOnly) && s.word(kFailSuppressed) == 0) {
        on = limit_alarm || fail != 0;
    }
    u.set_dout(1, on ? 1 : 0);
    if (on) {
        s.set_word(kLimitSuppressed, 0);
        s.set_word(kFailSuppressed, 0);
    }
    apply_pending_parameters(u);
}

} // namespace zm::blocks
