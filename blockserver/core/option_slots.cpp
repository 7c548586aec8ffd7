/*
 * Answers what sits in each option-module slot and passes output values and command bytes to it
 * through the records in the server state. Nothing here talks to a module: functions read or
 * change the shared ModuleBus words. Queries and writes reach a slot through slot_record, which
 * turns a bad index into null, and writes also need the present bits in the status word.
 */
#include "blockserver/core/option_slots.h"

#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"

namespace zm::blockserver {

// The name list's eighth entry "----" is never answered: a lookup that finds nothing is null.
const ModuleKind kModuleKinds[] = {
    {46, 15, "TC_INP", 0x6005, 0x6005}, {47, 180, "I_OUT", 0x5004, 0x5004}, {48, 65, "U_OUT", 0x5008, 0x5008},
    {49, 40, "DIDO", 0xb000, 0xb000},   {76, 20, "F_INP", 0xa010, 0xa010},  {77, 15, "R_INP", 0x6002, 0x6002},
    {78, 22, "U_INP", 0x6008, 0x6008},  {0, 0, nullptr, 0, 0},
};

namespace {

ModuleBus& bus() { return state().modules; }

OptionSlot* slot_record(int slot) {
    return slot >= 0 && slot < kOptionSlots ? &bus().slots[static_cast<std::size_t>(slot)] : nullptr;
}

// Both bits must be set. The four kind codes, such as 0x7ff0, contain them; the fault status 1
// does not.
bool present(const OptionSlot& s) { return (s.status & kSlotPresentBits) == kSlotPresentBits; }

} // namespace

int32_t module_slot_state(int slot) {
    if (slot == -1) {
        return bus().power_sum <= kModulePowerLimit ? 1 : 0;
    }
    const OptionSlot* s = slot_record(slot);
    if (s == nullptr) {
        return 0;
    }
    // Any running bit is enough, so 0x7ff1 gives 2, while a fault counts only if the status is
    // exactly 1. Unlike slot_status, this ignores the error word.
    if ((s->status & kSlotRunningBits) != 0) {
        return 2;
    }
    return s->status == kSlotFault ? 1 : 0;
}

const char* module_slot_name(int slot) {
    const OptionSlot* s = slot_record(slot);
    if (s == nullptr) {
        return nullptr;
    }
    for (const ModuleKind* k = kModuleKinds; k->type != 0; ++k) {
        // The stored word is signed: 0xb000 is held as -20480 and would never equal the table's
        // 45056 without the cast.
        if (k->id1 == static_cast<uint16_t>(s->id1)) {
            return k->name;
        }
    }
    return nullptr;
}

int16_t module_slot_type(int slot) {
    const OptionSlot* s = slot_record(slot);
    if (s == nullptr) {
        return 0;
    }
    for (const ModuleKind* k = kModuleKinds; k->type != 0; ++k) {
        // Both words must match here, so a slot with a wrong second word has a name but type 0.
        if (k->id1 == static_cast<uint16_t>(s->id1) && k->id2 == static_cast<uint16_t>(s->id2)) {
            return k->type;
        }
    }
    return 0;
}

uint16_t modules_present_word() { return bus().modules_present; }

void slot_write_outputs_always(int slot, int32_t value1, int32_t value2) {
    OptionSlot* s = slot_record(slot);
    if (s != nullptr && present(*s)) {
        s->output1 = value1;
        s->output2 = value2;
    }
}

void slot_write_outputs(int slot, int32_t value1, int32_t value2) {
    if (bus().outputs_enabled != 0) {
        slot_write_outputs_always(slot, value1, value2);
    }
}

void slot_write_commands(int slot, uint8_t byte1, uint8_t byte2) {
    OptionSlot* s = slot_record(slot);
    if (s != nullptr && present(*s)) {
        s->command1 = byte1;
        s->command2 = byte2;
        // The flip itself is the signal, not the bit's level: one call takes it from 0 to 0x40,
        // the next back to 0. All slots share this bit, so the bytes are stored first.
        bus().request ^= kCommandRequestBit;
    }
}

uint8_t slot_command_byte(int slot) {
    const OptionSlot* s = slot_record(slot);
    // Answers the stored byte even when no module is present, unlike the input bytes.
    return s != nullptr ? s->command1 : 0;
}

uint8_t slot_input_byte_1(int slot) {
    const OptionSlot* s = slot_record(slot);
    return s != nullptr && present(*s) ? s->input1 : 0;
}

uint8_t slot_input_byte_2(int slot) {
    const OptionSlot* s = slot_record(slot);
    return s != nullptr && present(*s) ? s->input2 : 0;
}

uint16_t slot_status(int slot) {
    const OptionSlot* s = slot_record(slot);
    return s != nullptr && s->error < kSlotErrorLimit ? s->status : 0;
}

int32_t module_outputs_enabled_flag() { return bus().outputs_enabled; }

void reset_module_outputs() {
    ModuleBus& b = bus();
    if (b.modules_present == 0) {
        return;
    }
    for (OptionSlot& s : b.slots) {
        if (s.status == kKindOutput) {
            s.output1 = 0;
            s.output2 = 0;
        } else if (s.status == kKindDigital) {
            // Clears the two lowest bits and keeps the other six, so 0x07 becomes 0x04.
            s.command1 = static_cast<uint8_t>(s.command1 & ~0x03);
        }
    }
}

bool build_has_option_slots() {
    const BuildData& b = build_data();
    return b.line == 'F' || (b.line == 'X' && b.version >= 6);
}

} // namespace zm::blockserver
