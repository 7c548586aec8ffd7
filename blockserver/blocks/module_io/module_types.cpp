/*
 * Decides which type, mode and function codes the module blocks accept and which code is offered
 * before or after a given one. TC_IN and F_INP look their codes up in fixed lists, while R_IN's
 * modes depend on a limit worked out from the block's pending types. Two write helpers complete
 * this: one repeats a refused configuration check in an order the caller chooses, the other turns
 * down parameter groups.
 */
#include "blockserver/blocks/module_io/module_types.h"

#include <array>

#include "blockserver/blocks/frame/choice_lists.h"
#include "blockserver/blocks/frame/frame.h"
#include "blockserver/core/instances.h"

namespace zm::blocks {

namespace {
// The codes jump from 10 to 27, so a plain minimum and maximum could not describe them; kFuncB has
// a similar gap between 1 and 5.
constexpr std::array<int16_t, 16> kTcTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 27, 28, 29, 30, 31};
constexpr std::array<int16_t, 3> kFuncB = {0, 1, 5};
// One-based places of the two channel types among R_IN's shorts, as sc_pending counts them.
constexpr int kRInTypeA = 1;
constexpr int kRInTypeB = 5;
constexpr int16_t kFirstPotentiometer = 10;
} // namespace

bool tc_in_type_allowed(int16_t v) { return allowed_code(kTcTypes, v); }
int16_t tc_in_type_a_first(int16_t, int16_t v) { return previous_allowed(kTcTypes, v); }
int16_t tc_in_type_a_next(int16_t, int16_t v) { return next_allowed(kTcTypes, v); }
int16_t tc_in_type_b_first(int16_t, int16_t v) { return previous_allowed(kTcTypes, v); }
int16_t tc_in_type_b_next(int16_t, int16_t v) { return next_allowed(kTcTypes, v); }
int16_t tc_in_type_a_valid(int16_t, int16_t v) { return tc_in_type_allowed(v) ? 1 : 0; }
int16_t tc_in_type_b_valid(int16_t, int16_t v) { return tc_in_type_allowed(v) ? 1 : 0; }

// Returns the highest mode on offer: 0 once either type is 10 or more, otherwise 2. It reads the
// pending copy, so a type that is not live yet already narrows the choice.
int16_t r_in_mode_limit(int16_t block) {
    const Unit u(block);
    if (!u.valid()) {
        return 2;
    }
    const bool potentiometer = u.sc_pending(kRInTypeA) >= kFirstPotentiometer || u.sc_pending(kRInTypeB) >= kFirstPotentiometer;
    return potentiometer ? 0 : 2;
}

// A value above the limit falls straight to 0: mode 2 with a limit of 0 gives 0, whereas with a
// limit of 2 it gives 1.
int16_t r_in_mode_first(int16_t block, int16_t v) {
    return v <= 0 || v > r_in_mode_limit(block) ? 0 : static_cast<int16_t>(v - 1);
}

// Stops at the limit instead of wrapping round: with a limit of 2, mode 1 gives 2 and mode 2 stays
// 2.
int16_t r_in_mode_next(int16_t block, int16_t v) {
    if (v < 0) {
        return 0;
    }
    const int16_t limit = r_in_mode_limit(block);
    return v < limit ? static_cast<int16_t>(v + 1) : limit;
}

int16_t r_in_mode_valid(int16_t block, int16_t v) { return v >= 0 && v <= r_in_mode_limit(block) ? 1 : 0; }

int16_t f_inp_func_b_first(int16_t, int16_t v) { return previous_allowed(kFuncB, v); }
int16_t f_inp_func_b_next(int16_t, int16_t v) { return next_allowed(kFuncB, v); }
int16_t f_inp_func_b_valid(int16_t, int16_t v) { return allowed_code(kFuncB, v) ? 1 : 0; }

uint8_t write_checking_first(const blockserver::ParameterWriteMessage* m, int16_t* bad_index,
                             std::initializer_list<int> first) {
    const uint8_t result = write_values(m, bad_index);
    // Other results, such as a count error, are final; the new order matters just for limit errors
    // in a full configuration message.
    if (result != blockserver::kWriteOutOfLimits || m->code() != blockserver::kCodeAllConfig) {
        return result;
    }
    // Refused: nothing was kept. Judge the message again from the pending copy in the
    // type's order, then put the pending copy back.
    const Unit u(m->block());
    const blockserver::CatalogueRow& r = u.row();
    const int ns = r.short_configs;
    const int nf = r.float_configs;
    // The row's short and float counts must each stay within these 64 places.
    std::array<int16_t, 64> shorts{};
    std::array<float, 64> floats{};
    for (int n = 1; n <= ns; ++n) {
        shorts[n - 1] = u.sc_pending(n);
        // The values go through the pending copy because limit callbacks can read neighbouring
        // pending values, as r_in_mode_limit does. The message counts from 0, the unit from 1.
        blockserver::pool_word(u.sc_word(n, true)) = m->group_short(n - 1);
    }
    for (int n = 1; n <= nf; ++n) {
        floats[n - 1] = u.fc_pending(n);
        blockserver::set_pool_float(u.fc_word(n, true), m->group_float(n - 1));
    }
    for (int position : first) {
        // Positions past the shorts are floats: with ns = 3, position 5 is the second float, whose
        // record index is 1.
        const bool valid = position <= ns ? blockserver::check_short_limits(u.sc_pending(position), r.short_config_record(position - 1),
                                                                           m->block()) == 1
                                          : blockserver::check_float_limits(u.fc_pending(position - ns),
                                                                            r.float_config_record(position - ns - 1),
                                                                            m->block()) == 1;
        // The first failure in the caller's order wins. If none of these positions fails, the
        // index set by write_values stands.
        if (!valid) {
            *bad_index = static_cast<int16_t>(position);
            break;
        }
    }
    for (int n = 1; n <= ns; ++n) {
        blockserver::pool_word(u.sc_word(n, true)) = shorts[n - 1];
    }
    for (int n = 1; n <= nf; ++n) {
        blockserver::set_pool_float(u.fc_word(n, true), floats[n - 1]);
    }
    return result;
}

// A message that passes the count check is still refused.
uint8_t reject_parameter_group(const blockserver::ParameterWriteMessage* m) {
    const uint8_t counts = blockserver::check_message_counts(*m, 1, 0);
    return counts != blockserver::kWriteOk ? counts : blockserver::kWriteWordCount;
}

} // namespace zm::blocks
