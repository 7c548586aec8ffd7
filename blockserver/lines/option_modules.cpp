#include "blockserver/lines/option_modules.h"

namespace zm::blockserver {
namespace {

struct ModuleKind {
    int16_t type;
    int16_t power;
};

// In search order.
constexpr ModuleKind kModuleKinds[] = {
    {46, 15},  // TC_INP
    {47, 180}, // I_OUT
    {48, 65},  // U_OUT
    {49, 40},  // DIDO
    {76, 20},  // F_INP
    {77, 15},  // R_INP
    {78, 22},  // U_INP
};
constexpr int16_t kCurrentOutput = 47;
constexpr int16_t kVoltageOutput = 48;

// Kept for the device's slot queries: the sum of the last calculation.
int32_t power_sum = 0;

} // namespace

int32_t calc_module_power(const int32_t slots[4]) {
    power_sum = 0;
    int32_t sum = 0;
    int pair_load = 0;
    for (int slot = 0; slot < 4; ++slot) {
        if (slot == 0 || slot == 2) {
            pair_load = 0;
        }
        const int32_t code = slots[slot];
        if (code == 0) {
            continue;
        }
        const ModuleKind* kind = nullptr;
        for (const ModuleKind& k : kModuleKinds) {
            if (k.type == code) {
                kind = &k;
                break;
            }
        }
        if (kind == nullptr) {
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

int32_t module_slot_state(int slot) {
    if (slot == -1) {
        return power_sum <= kModulePowerLimit ? 1 : 0;
    }
    return 0;
}

} // namespace zm::blockserver
