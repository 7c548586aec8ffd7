#pragma once
// The X line's operating pages on its 128 x 64 display: the number texts of the pages, the
// key idle counter, the page kind by block type, the page handlers that fill the lines one
// per call, and the reduced operating-page loop with its field cursor and value editing.
// One X display per process, like the device's other display; tests reset it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "blockserver/display/oppage_record.h"
#include "blockserver/display/value_editor.h"
#include "blockserver/lines/f_menu.h"
#include "blockserver/lines/mono_x.h"

namespace zm::blockserver::xline {

// Number text of at most 6 characters; align -1 left, 1 right, other values natural width.
// Returns the length + 1.
int xline_format_float(char* out, float value, int decimals, int align);
// A scaled integer as fixed-point text in `width` places, into `out` of `size` bytes: a text
// wider than the buffer is cut there.
void xline_format_fixed(char* out, size_t size, int width, int32_t value, int decimals);

// The four front keys: key 1, Down, Up, Enter (no Escape). The key handlers hold the counts
// of Down and Up while pressed and latch the counts of Enter and key 1 when released.
struct XKeys {
    int idle = 0;             // 0 while a key was active
    int down_hold = 0, up_hold = 0;
    int enter_latch = 0, key1_latch = 0;
    int enter = 0, key1 = 0;  // taken over by the last idle step
};
int xline_key_idle(XKeys& k);

// Page types of the X line's layout tables, and the two pages drawn on the text layout.
enum XPageType : int16_t {
    kXText = 0, kXController = 1, kXAprog = 2, kXBarAcross = 3, kXBarUpright = 4, kXTrend = 5,
    kXDprog = 6, kXController2 = 7, kXValues = 8, kXCalibration = 9, kXParamList = 19,
};

// The mode field and the value field of a controller page (6 characters each) by the
// controller's status flags; value_text is the controlled value's own text.
void xline_controller_status(uint16_t flags, const char* value_text, char* mode, char* value);

// The page of a block type (type + 1000 is a controller's second page); -1 without one.
int xline_page_type(int type, int orientation = 0);

inline constexpr int kXRows = 8;

struct XField {
    uint8_t kind = 0;      // 0 opens the second page; 3 float, 6 short
    int16_t row = 0, col = 0, width = 6;
    void* value = nullptr; // the value in the record or the instance
    float min = 0, max = 0;
    int16_t short_min = 0, short_max = 0;
    int decimals = 0;
    uint8_t* done = nullptr;       // set when the value is written straight into a record
    const uint8_t* state = nullptr; // the record's state byte of the value: nonzero, only shown
    int16_t job_block = 0;         // a parameter job to this block ...
    int16_t code = 0;              // ... with this code
    int16_t limit_block = 0, limit_type = 0, limit_index = -1; // float limit record of the value
    const ShortLimitRecord* short_limit = nullptr; // a short's limits or choice callbacks
    int16_t list_item = -1;                        // value page: the list line it edits
    int16_t text_base = 0;                         // a short shown as text table entry base + value
    const char* text_off = nullptr;                // ... or as one of two 16-character texts
    const char* text_on = nullptr;
};

// The state of the X display: the menu's or a page's lines, bars and trend, the page loop
// and the value editor.
struct XScreen {
    XDisplay display;
    XKeys keys;

    struct Row {
        uint8_t text[kMaxTextChars + 1] = {};
        uint8_t attribute = 0;
        int16_t changed = 0;
        MonoRect rect;
    };
    std::array<Row, kXRows> rows{};
    struct Bar {
        uint8_t text[4] = {};
        uint8_t value[2] = {}; // position, origin
        uint8_t attribute = 0;
        int16_t changed = 0;
        MonoRect rect;
    };
    std::array<Bar, 2> bars{};
    std::array<std::array<MonoItem, kXRows + 4>, 9> layouts{};

    // The page loop.
    bool on_page = false;
    int16_t block = 0;
    int16_t type = 0;
    int16_t page_type = 0;
    int16_t base_type = 0;  // the controller whose second page is shown, 0 none
    // The block's record and type when the page opened: a page outlives neither.
    const display::OppageHead* record = nullptr;
    int16_t block_type = 0;
    std::vector<XField> fields; // entry 0 is the head
    int16_t cursor = 0;
    bool editing = false;
    int16_t post_edit_hold = 0;
    int16_t edited = -1;
    int16_t cycle_line = 0;
    // The editor itself is the F line's (one for the device); these are its cells.
    std::array<char, kMaxTextChars + 1> edit_cells{};
    std::array<uint8_t, kMaxTextChars + 1> edit_attributes{};
    int16_t edit_dirty = 0;
    int16_t edit_result = 0;

    // A block's value page: the lines of its value list, the first one shown on row 1, and
    // the line the editor writes into.
    int list_kind = -1;
    std::vector<fline::FItem> list_items;
    int16_t list_top = 0;
    fline::LineRecord edit_line{};

    // The trend ring the trend page draws, in plot rows 0..240.
    std::array<uint8_t, 250> trend_values{};
    int16_t trend_pos = 0;
    MonoTrendRing trend_ring;
};

XScreen& xscreen();
void reset_xscreen();

// Sets row n's text (at most 28 characters; the display clips what passes its edge) and
// marks it changed when it differs.
void xline_set_row(int n, const char* text);
std::string xline_row_text(int n);
// The row of the current field is highlighted (attribute 5), others not.
int xline_highlighted_row();

// A blank text page for the menu's rows.
void xline_text_page();
// Opens the operating page of a block (the parameter list page for VPARA).
void xline_open_block_page(int block);
// Opens the value page of a block: its parameters, I/O data or configuration (a list kind)
// on the parameter list's layout, one value per line, edited in place.
void xline_open_value_page(int block, int list_kind);
// The device language changed: a value page draws its lines again in it, the end line too
// (a block's own page keeps the texts it opened with).
void xline_page_language_changed();
// One tick of the page loop: 1 when the page is left.
int xline_oppage_loop();
// Prepares the value editor (the F line's) for a field of the page.
void xline_editor_begin(const XField& field, int block);
// Draws what changed onto the display (the display's refresh).
void xline_refresh();

} // namespace zm::blockserver::xline
