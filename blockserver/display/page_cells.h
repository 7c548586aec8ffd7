#pragma once
// What the operating pages of the controllers, inputs, bargraphs, programmers, value lists and
// trends share: writing a text into a slot of a layout, clearing a layout's cells, and the
// editable fields the page loop moves over. A field names its value in the block's record by
// byte offset; records are packed into pool words, so an edit goes through an aligned staging
// value that is copied into the record, with its done byte set, once the editor confirms.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blockserver/display/oppage_record.h"
#include "blockserver/display/screen.h"
#include "blockserver/display/value_editor.h"

namespace zm::blockserver::display {

// A value of a packed record at a byte offset.
template <class T> T read_at(const uint8_t* record, std::size_t offset) {
    T v;
    std::memcpy(static_cast<void*>(&v), record + offset, sizeof v);
    return v;
}

// Writes text into a slot of a layout (cut to its buffer) and marks it dirty.
void put_cell(int layout, int slot, const char* text);
// Clears the text and attributes of every buffered slot of a layout.
void clear_cells(int layout);
// The block whose instance slot names this record, 0 when none does.
int record_block(const OppageHead* record);
// Highlights (attribute 5) or clears a slot's cells.
void highlight_cell(int layout, int slot, bool on);
// The characters of a slot's text its box shows: a choice's words under edit stand
// right-aligned in them, so a buffer wider than its box would push them out of sight.
int shown_cells(const ScreenLine& l);

enum PageFieldKind : uint8_t {
    kFieldSubPage = 0, // opens the sub-page; no value
    kFieldFloat = 3,   // PageFloatField at the offset
    kFieldShort = 6,   // i16 value, i16 min, i16 max, state, done
    kFieldChoice = 7,  // PageChoiceField at the offset; texts from `text`
    kFieldChoiceWide = 8, // the same with its rule ids on 4-byte places (state +12, done +13)
    kFieldRequest = 9,     // a float at the offset, its limits at `limits`, a request byte
    kFieldRequestByte = 12, // a byte at the offset and a request byte (the same for commands)
    kFieldText = 103,  // a float numbering TEXT-block entries (PageFloatField)
    kFieldLink = 104,  // a value list line naming a block: Enter goes to that block's page
};

struct PageField {
    int16_t slot = 0;    // the field's cells in the page's layout
    uint32_t offset = 0; // of the value field in the record
    uint8_t kind = 0;
    int16_t text = 0;    // choice texts (menu text code of entry 0), 0 none
    int16_t choices = 0; // a choice field without rules steps through 0 .. choices - 1
    uint32_t request = 0; // request fields: the byte set when the value was entered
    uint32_t limits = 0;  // kFieldRequest: two floats, minimum and maximum
    uint32_t rules = 0;   // kFieldRequestByte: the record's two i16 choice rule ids, 0 none
    // Request fields: a byte of the record that lets the field be edited only while it holds
    // `editable_when` (the block's own word on what the page may ask of it), 0 none.
    uint32_t state_at = 0;
    uint8_t editable_when = 0;
};

// A page's field table; entry 0 stands for "no field selected".
struct PageFields {
    const PageField* fields = nullptr;
    int count = 0; // the index of the last field
};

// One field under edit: the staging value the editor works on and where it goes.
struct FieldEdit {
    uint8_t* record = nullptr;
    PageField field{};
    float value = 0;
    int16_t short_value = 0;
    uint8_t confirmed = 0;
    bool enumerated = false; // stepped by the record's rules: the editor confirms one byte
};

// The callback of a choice rule id a record names (page_fields.h); nullptr for none.
NextChoiceFn page_choice_rule(uint32_t id);

// The value field's state byte: nonzero means shown but not editable.
uint8_t page_field_state(const uint8_t* record, const PageField& f);
// Builds the editor item of a field into `edit` and `item`; false when the field gives none
// (a sub-page link, or a state byte that is nonzero). A choice field whose record names its
// rules steps only through the choices they allow; a float field edits with the field's own
// decimals, so the value keeps showing them while it is edited.
bool page_field_item(uint8_t* record, const PageField& f, FieldEdit* edit, EditItem* item);
// After the editor ended: a confirmed value goes into the record and its done byte is set.
void page_field_commit(FieldEdit& edit);

// The output field of a controller's page or of an input's output value page under edit, one
// tick of it: Up and Down held on it are the block's own inc and dec keys (a controller's only
// while its output may be edited, in manual mode). Any other record or field is left alone,
// so every page loop may call it.
void output_field_keys(uint8_t* record, uint32_t offset, bool up_held, bool down_held);
// True for an output field that takes the keys only, with no value to enter: a stepping
// controller's (its actuator's travel) and an input's (its input "Y", the actuator's place).
bool output_field_keys_only(const uint8_t* record, uint32_t offset);
// Puts the editor into that mode: it neither shows nor writes its own value.
void editor_keys_only(ValueEditor& editor);

} // namespace zm::blockserver::display
