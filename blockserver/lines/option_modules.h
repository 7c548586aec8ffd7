#pragma once
// Option-module slots of the F line and of the X line up to version 9: the power budget of
// a module combination. Slots 1-2 and 3-4 share a supply pair.
#include <cstdint>

namespace zm::blockserver {

inline constexpr int32_t kModulePowerLimit = 260;
inline constexpr int32_t kNotAModule = -2;

// slots: the block type in each of the four slots, 0 = empty. Answers 0 when the
// combination fits, kNotAModule for a type that is no module kind, else the power sum.
int32_t calc_module_power(const int32_t slots[4]);

// Slot -1: 1 while the last budget fitted (also before any), else 0. Other slots: 0 here;
// the slot records of the module bus answer them on the device.
int32_t module_slot_state(int slot);

} // namespace zm::blockserver
