#pragma once
// The power budget of an option-module combination (F line, X line up to version 9): slots
// 1-2 and 3-4 share a supply pair.
#include <cstdint>

namespace zm::blockserver {

inline constexpr int32_t kNotAModule = -2;

// slots: the block type in each of the four slots, 0 = empty. Answers 0 when the
// combination fits, kNotAModule for a type that is no module kind, else the power sum
// (kept for module_slot_state of slot -1).
int32_t calc_module_power(const int32_t slots[4]);

} // namespace zm::blockserver
