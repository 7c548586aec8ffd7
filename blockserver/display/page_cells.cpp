/*
 * Writes text into the cells of a screen layout and carries field edits between a page record and
 * the value editor. An edit starts in page_field_item, which checks the lock, copies the value
 * into a staging place and sets up the editor's limits or choice rules. When the editor has
 * confirmed, page_field_commit writes the staged value back and raises the flag or request for the
 * block. Output fields can go another way: the held keys set pulse bytes in the record, and no
 * value is edited.
 */
#include "blockserver/display/page_cells.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "blockserver/blocks/can_remote_io/qm_ai.h"
#include "blockserver/blocks/controllers/contr.h"
#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/blocks/device_io/analog_input_page.h"
#include "blockserver/blocks/device_io/analog_inputs.h"
#include "blockserver/blocks/frame/page_fields.h"
#include "blockserver/blocks/module_io/module_inputs.h"
#include "blockserver/blocks/module_io/resistance_page.h"
#include "blockserver/blocks/programmers/aprog.h"
#include "blockserver/blocks/programmers/dprog.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/output_pages.h"
#include "platform/embgfx/font.h"

namespace zm::blockserver::display {
namespace {

// Packed to eight bytes: value, min and max at 0, 2 and 4, state at 6 and done at 7. It is read by
// copying, since a record offset need not be aligned.
struct [[gnu::packed]] ShortField {
    int16_t value, min, max;
    uint8_t state, done;
};

// The controllers' choice field: its rule ids on 4-byte places.
constexpr uint32_t kWidePrev = 4, kWideNext = 8, kWideState = 12, kWideDone = 13;

// The rule ids a choice field's record names for it: previous, next.
std::pair<uint32_t, uint32_t> field_rules(const uint8_t* record, const PageField& f) {
    switch (f.kind) {
    case kFieldChoice: {
        // The field is packed: its ids are read, not bound to.
        const auto c = read_at<blocks::PageChoiceField>(record, f.offset);
        const uint32_t first = c.first, next = c.next;
        return {first, next};
    }
    case kFieldChoiceWide:
        return {read_at<uint32_t>(record, f.offset + kWidePrev), read_at<uint32_t>(record, f.offset + kWideNext)};
    case kFieldRequestByte:
        // Without a rules offset there are no ids to read, and offset 0 would be the record's
        // head.
        if (f.rules == 0) return {};
        return {static_cast<uint32_t>(read_at<int16_t>(record, f.rules)),
                static_cast<uint32_t>(read_at<int16_t>(record, f.rules + 2))};
    default: return {};
    }
}

} // namespace

// Records name their choice rules by number, and this is where a number becomes a function. An id
// not listed gives null, which page_field_item takes as no rule in that direction; a new rule must
// be added here to have effect.
NextChoiceFn page_choice_rule(uint32_t id) {
    using namespace blocks;
    switch (id) {
    case kRulePrevious: return analog_input_choice_rule;
    case kRuleInput: return ainp1_choice_rule;
    case kRuleCalibration: return calibration_next_choice;
    case kRInRule1: return r_in_choice_rule_1;
    case kRInRule2: return r_in_choice_rule_2;
    case kQmAiPlusPreviousInput: return qm_aiplus_previous_input;
    case kQmAiPlusNextInput: return qm_aiplus_next_input;
    case kRuleSetpointSwitchPrev: return setpoint_switch_prev_choice;
    case kRuleSetpointSwitchNext: return setpoint_switch_next_choice;
    case kRuleAutoManualPrev: return controller_choice_rule_1;
    case kRuleAutoManualNext: return controller_choice_rule_2;
    case kRuleContrTuningPrev: return contr_choice_rule_1;
    case kRuleContrTuningNext: return contr_choice_rule_2;
    case kRuleContrPlusTuningPrev: return contrplus_choice_rule_1;
    case kRuleContrPlusTuningNext: return contrplus_choice_rule_2;
    case kRulePidmaTuningPrev: return pidma_choice_rule_1;
    case kRulePidmaTuningNext: return pidma_choice_rule_2;
    case kRuleAprogPrev: return aprog_choice_rule_1;
    case kRuleAprogNext: return aprog_choice_rule_2;
    case kRuleDprogPrev: return dprog_choice_rule_1;
    case kRuleDprogNext: return dprog_choice_rule_2;
    default: return nullptr;
    }
}

void put_cell(int layout, int slot, const char* text) {
    ScreenLine& l = device_display().screen().table_line(layout, slot);
    if (l.size > 0) {
        // Text longer than size - 1 is cut and shorter text is filled up with zeros, so nothing of
        // the old text remains. A slot of size 7 holds six characters and its terminator.
        std::strncpy(l.text, text, static_cast<size_t>(l.size - 1));
        l.text[l.size - 1] = 0;
    }
    l.dirty = 1;
}

// The attributes go as well, or a highlight left by an earlier page would show on the new one.
void clear_cells(int layout) {
    Screen& s = device_display().screen();
    for (int n = 0; n < s.table_slots(layout); ++n) {
        ScreenLine& l = s.table_line(layout, n);
        if (l.size > 0) {
            std::memset(l.text, 0, static_cast<size_t>(l.size));
            std::memset(l.attributes, 0, static_cast<size_t>(l.size));
        }
        l.dirty = 1;
    }
}

// Searches by address from block 1, so 0 can mean not found. The record must not be null: a block
// without a record also yields null and would match.
int record_block(const OppageHead* record) {
    for (int b = 1; b <= kMaxBlockNumber; ++b) {
        if (oppage_head(b) == record) {
            return b;
        }
    }
    return 0;
}

void highlight_cell(int layout, int slot, bool on) {
    ScreenLine& l = device_display().screen().table_line(layout, slot);
    if (l.size > 1) {
        // The last cell holds the terminator and is left out.
        std::memset(l.attributes, on ? kAttrInverse : 0, static_cast<size_t>(l.size - 1));
    }
    l.dirty = 1;
}

int shown_cells(const ScreenLine& l) {
    int cells = l.size - 1;
    if (l.box != nullptr && l.style != nullptr && l.style->font != nullptr) {
        // Characters stand 12 pixels apart on the screen, or the font's advance where wider.
        cells = std::min(cells, l.box->width / std::max(12, l.style->font->width));
    }
    return std::max(cells, 0);
}

// Nonzero means the field can't be edited. Most kinds keep a state of their own, while request
// fields have none and derive it from a condition byte and the record's lock.
uint8_t page_field_state(const uint8_t* record, const PageField& f) {
    switch (f.kind) {
    case kFieldSubPage: return record[f.offset];
    case kFieldShort: return read_at<ShortField>(record, f.offset).state;
    case kFieldChoice: return read_at<blocks::PageChoiceField>(record, f.offset).state;
    case kFieldChoiceWide: return record[f.offset + kWideState];
    case kFieldRequest:
    case kFieldRequestByte:
        // The condition is one exact value: the run time field needs preset_kind 1, the segment
        // field needs 2. A state_at of 0 means there is no condition.
        if (f.state_at != 0 && record[f.state_at] != f.editable_when)
            return 1;
        return record[1]; // the record's lock
    default: return read_at<blocks::PageFloatField>(record, f.offset).state;
    }
}

// The item is given pointers into edit, so edit must stay in place until the editor is done. When
// false is returned, neither of them has been changed.
bool page_field_item(uint8_t* record, const PageField& f, FieldEdit* edit, EditItem* item) {
    if (f.kind == kFieldSubPage || page_field_state(record, f) != 0) {
        return false;
    }
    *edit = FieldEdit{record, f};
    *item = EditItem{};
    // The editor's confirmation lands in the staging record, where page_field_commit looks for it.
    item->write_flag = &edit->confirmed;
    if (f.kind == kFieldShort) {
        const ShortField s = read_at<ShortField>(record, f.offset);
        edit->short_value = s.value;
        item->kind = kEditShort;
        item->value = &edit->short_value;
        item->short_min = s.min;
        item->short_max = s.max;
    } else if (f.kind == kFieldRequest) {
        edit->value = read_at<float>(record, f.offset);
        item->kind = kEditFloat;
        item->value = &edit->value;
        // The minimum and maximum are two floats side by side in the record.
        item->float_min = read_at<float>(record, f.limits);
        item->float_max = read_at<float>(record, f.limits + 4);
    } else if (f.kind == kFieldChoice || f.kind == kFieldChoiceWide || f.kind == kFieldRequestByte) {
        edit->short_value = f.kind == kFieldRequestByte ? record[f.offset] : read_at<int16_t>(record, f.offset);
        item->kind = kEditShort;
        item->value = &edit->short_value;
        const auto [prev, next] = field_rules(record, f);
        item->prev_choice = page_choice_rule(prev);
        item->next_choice = page_choice_rule(next);
        // One rule is enough to make the field enumerated; the limits then hold a marker in place
        // of a range.
        edit->enumerated = item->prev_choice != nullptr || item->next_choice != nullptr;
        if (edit->enumerated) {
            item->short_min = item->short_max = kEnumerated;
        } else {
            item->short_min = 0;
            // Seven choices give 0..6, and a field with no choice count is held at 0.
            item->short_max = static_cast<int16_t>(f.choices > 0 ? f.choices - 1 : 0);
        }
    } else {
        const blocks::PageFloatField v = read_at<blocks::PageFloatField>(record, f.offset);
        edit->value = v.value;
        item->kind = f.kind == kFieldText ? kEditTextEntry : kEditFloat;
        item->value = &edit->value;
        item->float_min = v.min;
        item->float_max = v.max;
        item->decimals = v.decimals;
    }
    return true;
}

// Does nothing until the editor has confirmed, so it may be called again and again while an edit
// is open.
void page_field_commit(FieldEdit& edit) {
    if (edit.confirmed == 0 || edit.record == nullptr) {
        return;
    }
    uint8_t* at = edit.record + edit.field.offset;
    if (edit.enumerated) {
        // The editor wrote the choice as one byte, over the staging value's first.
        uint8_t choice = 0;
        std::memcpy(&choice, &edit.short_value, 1);
        // The byte is read from where the editor wrote it, and the staging value's other byte,
        // left from before, is dropped.
        edit.short_value = choice;
    }
    switch (edit.field.kind) {
    case kFieldShort:
        // In each case the value goes in ahead of its flag, so the flag never announces a value
        // that is not there yet.
        std::memcpy(at, &edit.short_value, 2);
        at[offsetof(ShortField, done)] = 1;
        break;
    case kFieldChoice:
        std::memcpy(at, &edit.short_value, 2);
        at[offsetof(blocks::PageChoiceField, done)] = 1;
        break;
    case kFieldChoiceWide:
        std::memcpy(at, &edit.short_value, 2);
        at[kWideDone] = 1;
        break;
    case kFieldRequest:
        std::memcpy(at, &edit.value, 4);
        edit.record[edit.field.request] = 1;
        break;
    case kFieldRequestByte:
        *at = static_cast<uint8_t>(edit.short_value);
        // A field may be its own request, as the profile page's command is: the choice written is
        // then the whole message, and a 1 on top would turn choice 3 into choice 1.
        if (edit.field.request != edit.field.offset) {
            edit.record[edit.field.request] = 1;
        }
        break;
    default:
        std::memcpy(at, &edit.value, 4);
        at[offsetof(blocks::PageFloatField, done)] = 1;
        break;
    }
    // Cleared so that the same edit is not written twice.
    edit.confirmed = 0;
}

namespace {

int16_t record_type(const uint8_t* record) {
    return read_at<int16_t>(record, offsetof(OppageHead, type));
}

// An offset alone proves nothing, since other block types keep other things at the same place; the
// type has to match too.
bool controller_output(const uint8_t* record, uint32_t offset) {
    if (record == nullptr || offset != offsetof(blocks::ControllerPage, output_view)) {
        return false;
    }
    const int16_t type = record_type(record);
    return type == kTypeContr || type == kTypeContrPlus || type == kTypePidma;
}

// The output field of AINP1, AINP6, UNI_IN and R_IN: the value of their input "Y", with the
// "inc" and "dec" key pulses beside it (the two records agree on these places).
static_assert(offsetof(blocks::InputPage, y) == offsetof(blocks::ResistancePage, y) &&
              offsetof(blocks::InputPage, inc) == offsetof(blocks::ResistancePage, inc) &&
              offsetof(blocks::InputPage, dec) == offsetof(blocks::ResistancePage, dec));
bool input_output(const uint8_t* record, uint32_t offset) {
    if (record == nullptr || offset != offsetof(blocks::InputPage, y)) {
        return false;
    }
    const int16_t type = record_type(record);
    return type == kTypeAinp1 || type == kTypeAinp6 || type == kTypeUniIn || type == kTypeRIn;
}

} // namespace

void output_field_keys(uint8_t* record, uint32_t offset, bool up_held, bool down_held) {
    size_t inc = 0, dec = 0;
    // A controller takes the keys just while its output field is unlocked. The inputs below have
    // no such test.
    if (controller_output(record, offset) && read_at<blocks::PageFloat>(record, offset).state == 0) {
        inc = offsetof(blocks::ControllerPage, inc_request);
        dec = offsetof(blocks::ControllerPage, dec_request);
    } else if (input_output(record, offset)) {
        inc = offsetof(blocks::InputPage, inc);
        dec = offsetof(blocks::InputPage, dec);
    } else {
        return;
    }
    // The block takes them at its next calculation and clears them.
    if (up_held) {
        record[inc] = 1;
    }
    if (down_held) {
        record[dec] = 1;
    }
}

// Inputs take keys alone in any case, controllers when their record says so.
bool output_field_keys_only(const uint8_t* record, uint32_t offset) {
    return (controller_output(record, offset) &&
            record[offsetof(blocks::ControllerPage, output_keys_only)] != 0) ||
           input_output(record, offset);
}

void editor_keys_only(ValueEditor& editor) {
    // With a down-notify flag the editor neither shows its value nor confirms it; nobody
    // reads the flag, the page's requests come from the keys themselves. One a thread: each
    // device's display runs on its own.
    static thread_local bool notified = false;
    // The flag is static, so the pointer outlives this call. It belongs to the calling thread,
    // which should be the one running the editor.
    editor.down_notify = &notified;
}

} // namespace zm::blockserver::display
