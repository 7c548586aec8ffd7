#include "blockserver/blocks/module_io/module_types.h"

#include <array>

#include "blockserver/blocks/frame/choice_lists.h"
#include "blockserver/blocks/frame/frame.h"

namespace zm::blocks {

namespace {
constexpr std::array<int16_t, 16> kTcTypes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 27, 28, 29, 30, 31};
constexpr std::array<int16_t, 3> kFuncB = {0, 1, 5};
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

int16_t r_in_mode_limit(int16_t block) {
    const Unit u(block);
    if (!u.valid()) {
        return 2;
    }
    const bool potentiometer = u.sc_pending(kRInTypeA) >= kFirstPotentiometer || u.sc_pending(kRInTypeB) >= kFirstPotentiometer;
    return potentiometer ? 0 : 2;
}

int16_t r_in_mode_first(int16_t block, int16_t v) {
    return v <= 0 || v > r_in_mode_limit(block) ? 0 : static_cast<int16_t>(v - 1);
}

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

} // namespace zm::blocks
