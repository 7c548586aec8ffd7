#include "blockserver/lines/option_modules.h"

#include "blockserver/core/option_slots.h"
#include "blockserver/core/server_state.h"
#include "include/zb84_blockserver.h"

namespace zm::blockserver {
namespace {

constexpr int16_t kCurrentOutput = 47;
constexpr int16_t kVoltageOutput = 48;

} // namespace

int32_t calc_module_power(const int32_t slots[4]) {
    int32_t& power_sum = state().modules.power_sum;
    power_sum = 0;
    int32_t sum = 0;
    int pair_load = 0;
    for (int slot = 0; slot < kOptionSlots; ++slot) {
        if (slot == 0 || slot == 2) {
            pair_load = 0;
        }
        const int32_t code = slots[slot];
        if (code == 0) {
            continue;
        }
        const ModuleKind* kind = kModuleKinds;
        while (kind->type != 0 && kind->type != code) {
            ++kind;
        }
        if (kind->type == 0) {
            return kNotAModule;
        }
        // One pair carries two voltage outputs, but a current output with any other analog
        // output overloads it.
        if (kind->type == kVoltageOutput) {
            pair_load += 1;
        } else if (kind->type == kCurrentOutput) {
            pair_load += 2;
        }
        if (pair_load > 2) {
            sum += kModulePowerLimit;
            power_sum = sum;
        }
        sum += kind->power;
        power_sum = sum;
    }
    return sum <= kModulePowerLimit ? 0 : sum;
}

} // namespace zm::blockserver

extern "C" {

// The engineering tool passes, for slot n, the type of its block 67 + n (0 when none).
int32_t dll_calu_moc_power(const int16_t* slots) {
    const int32_t wide[4] = {slots[0], slots[1], slots[2], slots[3]};
    return zm::blockserver::calc_module_power(wide);
}

} // extern "C"
