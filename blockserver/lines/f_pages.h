#pragma once
// The F line's operating pages: the page kinds by block type, the loop that runs one tick of
// the shown page (field cursor, editing, sub-pages, the value list's links, the alarm list's
// own keys), and the main-loop pass that hands the display between menu and page.
#include <cstdint>

#include "blockserver/display/oppage_record.h"

namespace zm::blockserver::fline {

// A field of a page: where its value and state byte lie in the record, and its editor kind
// (0 opens the sub-page). Entry 0 of a field table is the head: kind 1 marks a sub-page.
struct FField {
    uint32_t offset = 0;
    uint8_t kind = 0;
};

struct FPageKind {
    int16_t layout = 7;
    const FField* fields = nullptr;
    int16_t count = 0;
    void (*open)() = nullptr;           // draws the page
    void (*cycle)() = nullptr;          // once a tick
    int (*keys)() = nullptr;            // a page with keys of its own: nonzero leaves it
    void (*key1)(int field) = nullptr;  // key 1 on field + 1
    bool (*edit)(int field) = nullptr;  // starts the editor on a field
    void (*highlight)(int field, bool on) = nullptr;
    void (*commit)() = nullptr;                   // an editing ended: its value goes to the block
    int (*skip)(int cursor, int dir) = nullptr;   // the kind's own cursor rule
};

struct FOppageState {
    display::OppageHead* base = nullptr;
    const FPageKind* kind = nullptr;
    const FPageKind* base_kind = nullptr;
    const FPageKind* sub_kind = nullptr;
    int16_t block = 0;
    // The block's record and type when its page was opened: the page outlives neither.
    const display::OppageHead* block_record = nullptr;
    int16_t block_type = 0;
    int16_t cursor = 0;
    bool editing = false;
    int16_t post_edit_hold = 0;
    int16_t edited = -1;
    int16_t jump_flags = 0;
    int16_t goto_target = 0;
    int16_t goto_return = 0; // the page a goto came from
};

FOppageState& f_oppage();
void reset_f_pages();

// The kinds of a block type (the sub-page kind may be null).
void fline_set_page_kind(int16_t type, const FPageKind* base, const FPageKind* sub = nullptr);
// Shows the page of a block (its record as base), or its sub-page when `sub` is set.
void fline_oppage_select(int16_t block, display::OppageHead* record, bool sub = false);
// The menu's Enter on a block line.
void fline_open_block(int16_t block);
// The alarm list as the shown page.
void fline_alarm_page_open();

// One tick: 1 when the page goes back to the menu.
int fline_oppage_loop();
// The cursor moved on over fields whose state byte is set, in the direction of the keys.
void fline_cursor_skip();

// The pages of the controllers, inputs, bargraphs, programmers and trends (f_block_pages).
void fline_register_block_pages();

// The display's tick of the F line: the menu or the page, the deferred callback, the refresh.
void f_main_loop_pass();
// The menu as at power-up, for an engineering erased or just started: no page, sub-page or
// jump of the blocks before stays, and an edit under way is dropped unwritten.
void f_menu_restart();

} // namespace zm::blockserver::fline
