// COUNT: up/down counter between Min and Max.
#include "blockserver/blocks/conversion/count.h"

#include <cmath>

#include "blockserver/blocks/frame/state_words.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/server_state.h"

namespace zm::blocks {

using namespace zm::blockserver;

namespace {
// The clock inputs idle at 1; carry and borrow are active at 0.
enum Digital { kUp = 1, kDown = 2, kPreset = 3, kReset = 4 };
enum Output { kCarry = 1, kBorrow = 2 };
// Max comes before Min. The saved array, the group message and the float codes in
// count_write_param rely on this order.
enum Param { kY0 = 1, kMax = 2, kMin = 3 };
enum State { kPreviousUp = 0, kPreviousDown = 1 };

// Half away from zero, as the device rounds counts.
float round_count(float v) {
    return std::round(v);
}

// The pending values as one block write, through the shared write: it applies each group
// that differs from the live one.
uint8_t commit_pending(const Unit& u, int16_t* bad_index) {
    const ParameterWriteMessage all =
        ParameterWriteMessage::group(static_cast<int16_t>(u.number()), kCodeAllParams, {u.sp_pending(1)},
                                     {u.fp_pending(kY0), u.fp_pending(kMax), u.fp_pending(kMin)});
    return write_values(&all, bad_index);
}
} // namespace

void count_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    // An edge on one clock counts only while the other is 1, so a clock with the null source is
    // tied to the constant one.
    for (int n : {kUp, kDown}) {
        if (u.din_source(n) == kNullDigitalSource) {
            set_din_source(u, n, kOneDigitalSource);
        }
    }
    if (state().device.warm_start != 1) {
        const StateWords s(u.number());
        u.set_aout(1, u.fp(kMin));
        u.set_dout(kCarry, 1);
        u.set_dout(kBorrow, 1);
        // Previous clocks of 1 keep a clock that is already high in the first cycle from passing
        // as a rising edge.
        s.set_word(kPreviousUp, 1);
        s.set_word(kPreviousDown, 1);
    }
    block_init_done(u.number());
}

uint8_t count_write_param(const ParameterWriteMessage* m, int16_t* bad_index) {
    *bad_index = 0;
    const Unit u(m->block());
    const int code = m->code();
    if (!u.valid() || code == kCodeShortParam) {
        return write_values(m, bad_index);
    }
    const auto block = static_cast<int16_t>(u.number());
    // Limits are checked against pending values, so new values are staged there first. This copy
    // lets restore() undo them after a rejection.
    float saved[3] = {u.fp_pending(kY0), u.fp_pending(kMax), u.fp_pending(kMin)};
    auto restore = [&] {
        for (int n = 1; n <= 3; ++n) {
            set_pool_float(u.fp_word(n, true), saved[n - 1]);
        }
    };
    if (code >= kCodeFloatParam && code < kCodeFloatParam + 3) {
        // Checked as written, then rounded; y0 then follows the pending limits.
        const int n = code - kCodeFloatParam + 1;
        set_pool_float(u.fp_word(n, true), m->float_value());
        if (check_float_limits(m->float_value(), u.row().float_param_record(n - 1), block) == 0) {
            restore();
            return kWriteOutOfLimits;
        }
        set_pool_float(u.fp_word(n, true), round_count(m->float_value()));
        // With Min 0, Max 10 and y0 8, writing Max 5 pulls y0 down to 5. The outer fmin lets Max
        // win should Min exceed it.
        const float y0 = std::fmin(std::fmax(u.fp_pending(kY0), u.fp_pending(kMin)), u.fp_pending(kMax));
        set_pool_float(u.fp_word(kY0, true), y0);
    } else if (code == kCodeAllParams) {
        const uint8_t counts = check_message_counts(*m, 2, 3);
        if (counts != kWriteOk) {
            return counts;
        }
        // This check runs before the pending floats are touched, so a rejection here needs no
        // restore.
        if (check_short_limits(m->group_short(0), u.row().short_param_record(0), block) == 0) {
            *bad_index = 1;
            return kWriteOutOfLimits;
        }
        // Rounded first, then checked against each other.
        for (int n = 1; n <= 3; ++n) {
            // Staging the three values together lets the range move as a whole: from 0..10 to
            // 20..30, the new Min is compared with 30 and not with 10.
            set_pool_float(u.fp_word(n, true), round_count(m->group_float(n - 1)));
        }
        for (int n = 1; n <= 3; ++n) {
            if (check_float_limits(u.fp_pending(n), u.row().float_param_record(n - 1), block) == 0) {
                restore();
                *bad_index = static_cast<int16_t>(n + 1);
                return kWriteOutOfLimits;
            }
        }
        // The short value is staged last, so a rejected float leaves it as it was.
        pool_word(u.sp_word(1, true)) = m->group_short(0);
    } else {
        return kWriteUnknownCode;
    }
    return commit_pending(u, bad_index);
}

void count_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    const int16_t up = u.din(kUp);
    const int16_t down = u.din(kDown);
    const float max = u.fp(kMax);
    const float min = u.fp(kMin);
    float count = u.aout(1);
    bool counted = false;
    // Reset goes before preset, and preset before counting. Both set counted, which keeps the
    // limit handling at the end from changing their outputs.
    if (u.din(kReset) == 1) {
        count = min;
        u.set_dout(kCarry, 1);
        u.set_dout(kBorrow, down == 0 && up == 1 ? 0 : 1);
        counted = true;
    } else if (u.din(kPreset) == 1) {
        u.set_dout(kCarry, 1);
        u.set_dout(kBorrow, 1);
        // Short parameter 1 selects the preset source: 0 takes y0, another value the rounded
        // analog input.
        count = u.sp(1) == 0 ? u.fp(kY0) : round_count(u.ain(1));
        if (count >= max) {
            count = max;
            if (up == 0 && down == 1) {
                u.set_dout(kCarry, 0);
            }
        } else if (count <= min) {
            count = min;
            if (down == 0 && up == 1) {
                u.set_dout(kBorrow, 0);
            }
        }
        counted = true;
    } else if (up == 1 && s.word(kPreviousUp) == 0 && down == 1) {
        // Up and down rising together do not count.
        if (s.word(kPreviousDown) == 1) {
            count = std::trunc(count) + 1;
            // With limits 0..10, the step from 10 gives 11 and wraps to 0. Carry, low while the up
            // clock was low at Max, returns to 1 here.
            if (count > max) {
                count = min;
                u.set_dout(kCarry, 1);
            }
            counted = true;
        }
    } else if (down == 1 && s.word(kPreviousDown) == 0 && up == 1) {
        count = std::trunc(count) - 1;
        // The mirror of the up wrap: below Min the count continues at Max and borrow goes back to
        // 1.
        if (count < min) {
            count = max;
            u.set_dout(kBorrow, 1);
        }
        counted = true;
    }
    if (!counted) {
        // A change of Max or Min can leave the count outside the limits; it then restarts at Min
        // with both outputs inactive.
        if (count > max || count < min) {
            count = min;
            u.set_dout(kCarry, 1);
            u.set_dout(kBorrow, 1);
        } else if (count == max && up == 0 && down == 1) {
            u.set_dout(kCarry, 0);
            u.set_dout(kBorrow, 1);
        } else if (count == min && down == 0 && up == 1) {
            u.set_dout(kBorrow, 0);
            u.set_dout(kCarry, 1);
        }
    }
    u.set_aout(1, count);
    // The clocks are stored during reset and preset too, so an edge that arrives then is not
    // counted afterwards.
    s.set_word(kPreviousUp, up);
    s.set_word(kPreviousDown, down);
    // New parameters come last, so the whole cycle works with the limits read at its start.
    apply_pending_parameters(u);
}

// y0 and Max stay at or above the pending Min; y0 and Min at or below the pending Max.
float count_y0_and_max_min(int16_t block) {
    return pending_float_param(block, kMin, -29999.0f);
}
float count_y0_and_min_max(int16_t block) {
    return pending_float_param(block, kMax, 999999.0f);
}

} // namespace zm::blocks
