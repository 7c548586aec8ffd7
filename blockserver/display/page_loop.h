#pragma once
// The operating-page loop: when the menu opens a block, the page kind is chosen by the block
// type and its field table, handlers and layout are bound; then one oppage_loop per display
// tick moves the field cursor, edits a field with the value editor, leaves on Escape, follows
// the page jumps and lets the kind refresh its values. The kinds themselves (controller,
// programmer, value list, trend, output, bargraph pages) plug into a table keyed by kind; a
// kind that nothing filled in draws nothing.
#include <cstdint>

#include "blockserver/core/catalogue.h"
#include "blockserver/display/oppage_record.h"
#include "blockserver/display/page_cells.h"

namespace zm::blockserver::display {

enum class PageKind : uint8_t {
    kNone, kUser, kAlarm, kOutput, kTrend, kProfile, kController, kControllerTuning, kControllerParams,
    kValueList, kBar, kBar2, kCount
};

// How a field's value lies in the record.
enum class FieldFormat : uint8_t {
    kFloat,        // value, min, max (floats), decimals, state, done (bytes)
    kShort,        // value, min, max (i16), state, done
    kChoice,       // value (i16), two 32-bit rule ids at 4 and 8, state, done (at 12, 13)
    kChoicePacked, // value (i16), two rule ids at 2 and 6, state, done (at 10, 11)
    kByte,         // one byte: the sub-page opener (kind 0) is selectable while it is 0
};

struct OppageField {
    int16_t slot = -1;       // slot of the page's layout holding the field's cells
    int16_t list_line = -1;  // value list page: the line the field edits
    uint32_t offset = 0;     // byte offset of the value field in the record
    uint8_t kind = 0;        // 0 opens the sub-page; else the editor kind (3, 6, 10, 11, 103, ...)
    int16_t text = 0;        // choice texts of the field, 0 none
    int16_t width = 0;       // cells, 0: the slot's width
    FieldFormat format = FieldFormat::kFloat;
};

struct PageKindEntry {
    int16_t layout = 0;
    const OppageField* fields = nullptr; // entry 0 is the head; fields 1..count
    int16_t count = 0;
    bool sub_page = false;                // a controller sub-page (Escape returns to the base page)
    int16_t sub_lock_at = -1;             // byte offset of the record's sub-page lock byte, -1 none
    void (*open)() = nullptr;             // draws the page once the title stands
    void (*cycle)() = nullptr;            // refreshes the values, once a tick
    void (*key)(int field) = nullptr;     // key 1 on a selected field
    int (*keys)() = nullptr;              // a page with keys of its own: nonzero leaves it
    int (*skip)(int from, int dir) = nullptr; // a page's own skip rule
    // The programmer's segment editor: 0 not active, 1 it ran this tick, 2 it asks to leave.
    int (*segment_step)() = nullptr;
    // The page's own field table: when set it stands for `fields`/`count`, and its fields edit
    // through a staging value (page_field_item) that is committed once the editor confirms.
    PageFields (*page_fields)() = nullptr;
};

// The table of page kinds; set_page_kind fills or replaces an entry.
const PageKindEntry& page_kind_entry(PageKind kind);
void set_page_kind(PageKind kind, const PageKindEntry& entry);
// The kind by block type (a sub-page: the base type + 1000); kNone for a type without page.
PageKind page_kind_of(int type, const OppageHead* record);

struct OppageState {
    OppageHead* current = nullptr; // 0 on a sub-page
    OppageHead* base = nullptr;
    int16_t block = 0;
    PageKind kind = PageKind::kNone;
    const PageKindEntry* entry = nullptr;
    int16_t cursor = 0;
    bool editing = false;
    int16_t post_edit_hold = 0;
    int16_t edited = -1; // the field edited last, -1 none
    int16_t layout = 0;
    uint8_t* sub_lock = nullptr;
    bool on_sub_page = false;
};

OppageState& oppage_state();
void reset_oppage_state();

// Binds the page of a block (record 0: the sub-page of the base record) and hands the
// display to the loop.
void oppage_select(int block, OppageHead* record);
// One tick: 0 stay, 1 leave (the caller gives the display back to the menu).
int oppage_loop();
// The cell text of field n of the page shown.
const char* oppage_field_text(int n);

} // namespace zm::blockserver::display
