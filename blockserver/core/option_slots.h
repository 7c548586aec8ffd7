#pragma once
// Option-module slots of the F line and of the X line up to version 9: the slot records the
// module-bus driver and the module blocks share, and the slot queries of the device block
// and the module page. Slot n (0..3) is used by the module block numbered 67 + n. The power
// budget of a module combination is in blockserver/lines/option_modules.h.
#include <array>
#include <cstdint>

namespace zm::blockserver {

inline constexpr int kOptionSlots = 4;
inline constexpr int kFirstModuleBlock = 67;

// Status words of a slot.
inline constexpr uint16_t kSlotFault = 1;
inline constexpr uint16_t kSlotRunningBits = 0x0ff0;
inline constexpr uint16_t kSlotPresentBits = 0x6000;
// Kind codes a running module reports in its status word.
inline constexpr uint16_t kKindInput = 0x7fff;  // TC_INP, R_INP, U_INP
inline constexpr uint16_t kKindOutput = 0x7ffe; // I_OUT, U_OUT
inline constexpr uint16_t kKindDigital = 0x7ff0; // DIDO
inline constexpr uint16_t kKindFrequency = 0x7ff1; // F_INP
// Error words from this value on make the status unusable.
inline constexpr uint16_t kSlotErrorLimit = 5;
// Toggled in the request word to announce new command bytes.
inline constexpr uint16_t kCommandRequestBit = 0x40;

struct OptionSlot {
    int16_t id1 = 0; // 0 = none
    int16_t id2 = 0;
    int32_t output1 = 0;
    int32_t output2 = 0;
    uint8_t input1 = 0;
    uint8_t input2 = 0;
    uint8_t command1 = 0;
    uint8_t command2 = 0;
    uint16_t error = 0;
    uint16_t status = 0;
};

// The module-bus driver's words; the block server reads them and writes only the output
// values, command bytes and request bit.
struct ModuleBus {
    std::array<OptionSlot, kOptionSlots> slots{};
    uint16_t modules_present = 0;
    int32_t outputs_enabled = 0;
    uint16_t request = 0;
    // The sum of the last budget calculation, for the budget state (slot -1).
    int32_t power_sum = 0;
};

// The module kinds in search order, ended by a row of type 0.
struct ModuleKind {
    int16_t type;
    int16_t power; // the budget's own unit
    const char* name;
    uint16_t id1; // what the module reports in its first and second identification word
    uint16_t id2;
};
extern const ModuleKind kModuleKinds[];
inline constexpr int32_t kModulePowerLimit = 260;

// Slot -1: 1 while the last budget fitted (also before any), else 0. Slots 0..3: 2 while the
// module runs, 1 when it reports a fault, else 0. Any other index: 0.
int32_t module_slot_state(int slot);
// The kind whose first identification word the slot reports; nullptr when none or no slot.
const char* module_slot_name(int slot);
// The block type whose both identification words the slot reports; 0 when none.
int16_t module_slot_type(int slot);
uint16_t modules_present_word();

// A module block's exchange with its slot; slot indices outside 0..3 do nothing and read 0.
// Outputs are stored only for a present module, and (first form) while outputs are enabled.
void slot_write_outputs(int slot, int32_t value1, int32_t value2);
void slot_write_outputs_always(int slot, int32_t value1, int32_t value2);
// Both command bytes for a present module, announced by toggling the request bit.
void slot_write_commands(int slot, uint8_t byte1, uint8_t byte2);
uint8_t slot_command_byte(int slot);
uint8_t slot_input_byte_1(int slot);
uint8_t slot_input_byte_2(int slot);
// The status word while the error word is valid (below 5), else 0.
uint16_t slot_status(int slot);
int32_t module_outputs_enabled_flag();

// Clearing the engineering leaves no module output driven: analog outputs go to 0 and
// digital outputs off. Does nothing while no module answered.
void reset_module_outputs();

// Whether this build has the slots (F line, X line from version 6).
bool build_has_option_slots();

} // namespace zm::blockserver
