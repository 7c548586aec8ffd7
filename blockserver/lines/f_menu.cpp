/*
 * Builds the F line's menu as a stack of pages whose items are formatted into line records, which
 * one layout table binds to the display. Opening a page pushes it, fills its items and shows it;
 * the two pages fed by item lists are pushed first and built by a deferred callback. The step
 * takes the keys of one tick and looks in turn at a vanished block page, a running edit, the
 * watched page list, Enter and the cursor keys. A tick without a move redraws one line, so that
 * values stay current. Menu, screen and status inputs are shared by all of it and are dropped
 * together by the reset.
 */
#include "blockserver/lines/f_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "blockserver/core/can_registry.h"
#include "blockserver/core/item_lists.h"
#include "blockserver/core/option_slots.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/operator_blocks.h"
#include "blockserver/display/value_format.h"
#include "blockserver/display/vpara.h"
#include "blockserver/lines/f_editor.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::fline {

namespace {

// The device block's settings list (the list kind the device data of every line shows).
constexpr int kDeviceDataList = kListConfiguration;

struct OwnText {
    int16_t code;
    const char* de;
    const char* en;
};
// f_text searches these before the text table. The umlauts are single bytes, so that one character
// takes one cell.
constexpr OwnText kOwnTexts[] = {
    {kTextEnd, "Ende", "End"},
    {kTextDeviceData, "Ger\xE4tedaten", "Device data"},
    {kTextOn, "ein", "on"},
    {kTextOff, "aus", "off"},
    {kTextOk, "O.K.", "O.K."},
    {kTextError, "Fehler", "error"},
    {kTextIbOk, "O.K.", "O.K."},
    {kTextIbError, "Fehler", "error"},
    {kTextIbUnknown, "unbek.", "unknw."},
    {kTextRdy, "RDY", "RDY"},
    {kTextRun, "RUN", "RUN"},
    {kTextIbOn, "ein", "on"},
    {kTextIbOff, "aus", "off"},
    {kTextItsMe, "Ich bins", "it's me"},
    {kTextMainMenu, "Hauptmen\xFC", "Main menu"},
    {kTextOperatingPages, "Bedienseiten", "Operating pages"},
};

FStatusInputs g_status;
FScreen* g_screen = nullptr;
FMenuState g_menu;

// Keeps what stands before the first bar: "closed|cl" gives "closed". A text without a bar is kept
// whole, and null gives an empty string.
std::string short_form(const char* text) {
    std::string s(text ? text : "");
    const size_t bar = s.find('|');
    return bar == std::string::npos ? s : s.substr(0, bar);
}

// A literal label wins over a text number; an item with neither gives an empty label.
std::string label_of(const FItem& item) {
    if (item.label) return item.label;
    return item.text ? f_text(item.text) : "";
}

std::string trimmed_left(const char* s) {
    while (*s == ' ') ++s;
    return s;
}

// A choice text is followed by its count at the next number and by the choices from the one after
// that.
bool has_choices(int16_t text) { return text > 0 && get_choice_count(text + 1) > 0; }

const ValueDescriptor* descriptor_of(const FItem& item, const ItemList* list) {
    if (!list || item.descriptor < 0 || item.descriptor >= list->descriptor_count) return nullptr;
    return &list->descriptors[static_cast<size_t>(item.descriptor)];
}

// The value text of a value line; `choices` tells whether it came from a choice text.
std::string value_text(int16_t page, const FItem& item, const ItemList* list, bool& choices) {
    choices = false;
    const ValueDescriptor* d = descriptor_of(item, list);
    // Index 0 means no value. It and an index beyond the pool show as question marks instead of
    // being read.
    if (!d || d->value == 0 || d->value >= kPoolArrayWords) return "??????";
    const auto& pool = state().data_pool;
    char out[64] = {};
    switch (d->kind & 0x7F) {
    case kDescFloat: {
        float v = 0;
        // The float spans more than one pool word, so its bytes are copied instead of the pool
        // being read through a float pointer.
        std::memcpy(&v, &pool[d->value], sizeof v);
        const FloatLimitCopy* lim = d->float_limit >= 0 ? &list->float_limits[static_cast<size_t>(d->float_limit)] : nullptr;
        // The upper limit doubles as a format marker: two special values choose a layout, and any
        // other limit, or none, gives the decimal format. Here 42 under the first marker becomes
        // "000042".
        const int16_t marker = lim ? static_cast<int16_t>(static_cast<int32_t>(lim->max)) : 0;
        if (marker == -31002) {
            platform::snprintf_c(out, sizeof out, "%06.0f", static_cast<double>(v));
        } else if (marker == -31001) {
            display::format_min_sec(out, v, 8);
            out[8] = 0;
            // The parameter list has one cell less for the value.
            if (page == kPageBlockParams && out[0] == ' ') return out + 1;
        } else {
            display::format_float(out, v, float_decimals(*list, *d), 1, 17);
            out[17] = 0;
        }
        // Leading blanks go because the line formats align the value to the right themselves.
        return trimmed_left(out);
    }
    case kDescShort: {
        const int16_t v = pool[d->value];
        // On the signals page bit 1 of the id (value 2) marks an on/off signal, while bit 0 picks
        // 'o' or 'i' in format_menu_line. Id 3 is thus an 'o' line with on or off, id 0 an 'i'
        // line with a number.
        if (page == kPageSignals && (item.id & 2)) return f_text(v != 0 ? kTextOn : kTextOff);
        if (has_choices(item.text)) {
            choices = true;
            // The value counts from 0: with item text 200, value 1 shows text 203, the second
            // choice.
            return short_form(get_text(item.text + 2 + v));
        }
        std::snprintf(out, sizeof out, "%d", v);
        return out;
    }
    case 9:
        // This kind uses two neighbouring pool words: 3 and 7 show as "003-07".
        std::snprintf(out, sizeof out, "%03d-%02d", pool[d->value], pool[d->value + 1]);
        return out;
    default:
        return "??????";
    }
}

const char* ok_error(bool error) { return f_text(error ? kTextError : kTextOk); }

// A name of 8 bytes that need not end with a zero.
std::string name8(const std::array<char, 8>& name) { return std::string(name.data(), strnlen(name.data(), 8)); }

// Returns false, with `t` untouched, when the page has no special form for this item;
// format_menu_line then shows the bare label.
bool status_line(int16_t page, const FItem& item, const std::string& label, char* t, size_t n) {
    const char* l = label.c_str();
    const FStatusInputs& in = g_status;
    switch (page) {
    case kPageInfo: {
        // These fields are copied by fixed length, so they need no closing zero.
        const std::string variant(in.variant.data(), 2), options(in.options.data(), 5);
        const std::string code(in.software_code.data(), 6);
        const char* v = in.version_text ? in.version_text : "";
        switch (item.id) {
        case 1: std::snprintf(t, n, "%-6s = ZM84-1%2.2s-%5.5s", l, variant.c_str(), options.c_str()); return true;
        case 2: std::snprintf(t, n, "%-6s = 615893%6.6s", l, code.c_str()); return true;
        // The first four characters, a fixed 1, then the fifth and sixth: "ABCDEF" shows as
        // "ABCD1EF". The length test keeps a shorter text from being read past its end.
        case 3: std::snprintf(t, n, "%-6s = %4.4s1%2.2s", l, v, std::strlen(v) > 4 ? v + 4 : ""); return true;
        case 4: std::snprintf(t, n, "%-6s = %2.2s", l, in.op_version ? in.op_version : ""); return true;
        default: return false;
        }
    }
    case kPageProfibus:
        if (item.id < 1 || item.id > 4) return false;
        // Bit id - 1 set means an error: status 0x04 marks item 3 alone, and the other three lines
        // show O.K.
        std::snprintf(t, n, "%-13s= %s", l, ok_error(in.fieldbus_status & (1 << (item.id - 1))));
        return true;
    case kPageInterbus: {
        const uint8_t s = in.interbus_status;
        int16_t text = 0;
        switch (item.id) {
        case 1: text = (s & 0x01) ? kTextIbUnknown : kTextIbOk; break;
        case 2:
            // Bit 0, or bits 2 and 3 together, give an error; bit 2 alone gives unknown. So 0x0c
            // is an error, 0x04 is unknown and 0x08 is O.K. The order matters, since 0x0c would
            // also pass the second test.
            text = ((s & 0x01) || (s & 0x0d) == 0x0c) ? kTextIbError
                   : (s & 0x05)                     ? kTextIbUnknown
                                                    : kTextIbOk;
            break;
        // Only the low four bits count: 0x0a is RDY, 0 is RUN, and any other pattern is unknown.
        case 3: text = (s & 0x0f) == 0x0a ? kTextRdy : (s & 0x0f) ? kTextIbUnknown : kTextRun; break;
        case 4: text = (s & 0x10) ? kTextIbOn : kTextIbOff; break;
        default: return false;
        }
        std::snprintf(t, n, "%-13s= %s", l, f_text(text));
        return true;
    }
    case kPageCan: {
        if (item.id < 1 || item.id > kCanNodes) return false;
        const CanNode& node = can_node(item.id);
        // A state outside its range falls back to the first text of its group: claim 2 gives 5509,
        // while claim 4 or -1 gives 5507.
        auto pick = [](int32_t v, int16_t first, int count) {
            return display::menu_text(v >= 0 && v < count ? first + v : first);
        };
        const std::string name = item.id == in.own_can_node ? f_text(kTextItsMe) : name8(node.name);
        std::snprintf(t, n, "%2d: %s%s%s%-8.8s", item.id, pick(node.communication, 5498, 5),
                      pick(node.nmt, 5503, 4), pick(node.claim, 5507, 4), name.c_str());
        return true;
    }
    case kPageModules:
        if (item.id >= 1 && item.id <= 4) {
            const int slot = item.id - 1;
            const char* name = module_slot_name(slot);
            const int32_t st = module_slot_state(slot);
            // Name and state are looked at separately, which gives four forms. A named slot in
            // state 2 shows O.K., in any other non-zero state an error; state 0 puts dashes in
            // place of the slot number, which runs from 67 for item 1.
            if (name && st != 0) std::snprintf(t, n, "%d: %-6s = %s", 66 + item.id, name, ok_error(st != 2));
            else if (name) std::snprintf(t, n, "--- %-6s ", name);
            else if (st != 0) std::snprintf(t, n, "%d: ----", 66 + item.id);
            else std::snprintf(t, n, "--- ----");
            return true;
        }
        if (item.id == 5) {
            // The power line asks for slot -1, where state 1 is the good one, not 2 as for the
            // slots above.
            std::snprintf(t, n, "    %-6s = %s", l, ok_error(module_slot_state(-1) != 1));
            return true;
        }
        return false;
    case kPageNodeReset: {
        // The line that carries the reset handler has id 1 and is turned away here, so it shows
        // its label.
        if (item.id < 2 || item.id > kCanNodes || item.handler) return false;
        const CanNode& node = can_node(item.id);
        const std::string name = node.kind == 8 ? "???" : name8(node.name);
        std::snprintf(t, n, "Reset %2d: %-8.8s", item.id, name.c_str());
        return true;
    }
    default: return false;
    }
}

// Every text reaches a record through here. The rest of the record is zeroed, so that a shorter
// text leaves nothing of the longer one before it, and the changed mark is set so that the display
// draws it.
void put(LineRecord& line, const char* text) {
    // The record holds 26 cells and its zero; what a format made beyond them is cut.
    const size_t len = strnlen(text, kLineCells);
    std::memcpy(line.text, text, len);
    std::memset(line.text + len, 0, sizeof line.text - len);
    line.changed = 1;
}

} // namespace

const char* f_text(int code) {
    for (const OwnText& t : kOwnTexts)
        if (t.code == code) return state().language == 0 ? t.de : t.en;
    // A text from the table lives in this one string, so the pointer holds only until the next
    // such lookup; a caller that needs it longer must copy it. The texts above have no such limit.
    static std::string s;
    s = short_form(get_text(code));
    return s.c_str();
}

FStatusInputs& f_status_inputs() { return g_status; }

// Formats one item into the record and returns the cells used, or one more than that for a line
// that is only a label by default. The value flag is looked at before the block flag, and both
// before the page's status form.
int format_menu_line(int16_t page, const FItem& item, const ItemList* list, LineRecord& line) {
    char t[160] = {};
    const std::string label = label_of(item);
    if (item.flags & kItemValue) {
        bool choices = false;
        const std::string v = value_text(page, item, list, choices);
        if (page == kPageSignals) {
            // The value must start where value_cells in the editor expects it: here after 3 + 6 +
            // 3 = 12 cells, and 14 more fill the line to 26. On the plain lines below it is 6 + 3
            // = 9 and 17. Change a format and its cells together.
            std::snprintf(t, sizeof t, "%c: %-6.6s = %14s", (item.id & 1) ? 'o' : 'i', label.c_str(), v.c_str());
        } else if (page == kPageBlockParams && choices) {
            std::snprintf(t, sizeof t, "%-6.6s =%14.14s", label.c_str(), v.c_str());
        } else if (page == kPageBlockParams) {
            char name[17] = {};
            // Padding to 16 first makes `name + 10` valid for a short label too; it then yields
            // blanks for the unit. The line is 6 + 2 + 11 + 1 + 6 = 26 cells.
            std::snprintf(name, sizeof name, "%-16.16s", label.c_str());
            std::snprintf(t, sizeof t, "%-6.6s =%11.11s %-6.6s", label.c_str(), v.c_str(), name + 10);
        } else {
            std::snprintf(t, sizeof t, "%-6.6s = %17s", label.c_str(), v.c_str());
        }
    } else if (item.flags & kItemBlockLine) {
        char text[17] = {};
        display::copy_text_field(item.block, 1, text);
        // The operating-page list shows the title alone; elsewhere the number leads, as in "005:
        // ".
        if (page == kPageOperating) std::snprintf(t, sizeof t, "%.16s", text);
        else std::snprintf(t, sizeof t, "%03d: %.16s", item.block, text);
    } else if (page == kPageBlockParams) {
        std::snprintf(t, sizeof t, "%-16.16s", label.c_str());
    } else if (!status_line(page, item, label, t, sizeof t)) {
        std::snprintf(t, sizeof t, "%s", label.c_str());
        put(line, t);
        return static_cast<int>(strnlen(line.text, kLineCells)) + 1;
    }
    put(line, t);
    return static_cast<int>(strnlen(line.text, kLineCells));
}

// ---- the screen ----

namespace {

constexpr MonoStyle kLineStyle{0, 0, 1, 0, 0};

// One rectangle each for the title and the shown lines, and one more item than that, which stays
// empty behind the last. The display keeps pointers into these tables, so they must outlive the
// screen.
struct LayoutTables {
    std::array<MonoRect, kShownLines + 1> rects{};
    std::array<MonoItem, kShownLines + 2> items{};
};
LayoutTables g_layout;

void bind_layout(FScreen& s) {
    // Title in rows 0..7, then eight lines of nine rows, the text in the upper seven.
    for (int n = 0; n <= kShownLines; ++n) {
        MonoRect& r = g_layout.rects[static_cast<size_t>(n)];
        r = n == 0 ? MonoRect{0, 0, 160, 8, 0, 0} : MonoRect{2, static_cast<int16_t>(8 + 9 * (n - 1)), 156, 9, 0, 0};
        LineRecord& rec = n == 0 ? s.title : s.lines[static_cast<size_t>(n - 1)];
        // The item points into the screen's records, so a new screen has to be bound again. Index
        // 0 is the title in all three arrays, which shifts the menu lines by one.
        g_layout.items[static_cast<size_t>(n)] = MonoItem{reinterpret_cast<uint8_t*>(rec.text), nullptr, &kLineStyle, &r,
                                                          &s.line_attribute[static_cast<size_t>(n)], &rec.changed};
    }
    g_layout.items[kShownLines + 1] = MonoItem{};
    s.display.layouts[7] = g_layout.items.data();
    s.display.layouts[8] = g_layout.items.data();
}

// The item attribute of a line: the strongest its cells carry.
uint8_t line_attribute(const LineRecord& l) {
    uint8_t a = 0;
    // The display takes one attribute per line while the record has one per cell. Cursor blink
    // beats cursor, and cursor beats blink, wherever in the line they stand.
    for (uint8_t c : l.attributes) {
        if (c == kCellCursorBlink) return c;
        if (c == kCellCursor) a = c;
        else if (c == kCellBlink && a == 0) a = c;
    }
    return a;
}

} // namespace

// The screen is made and bound on first use. Other code must come through here and not use
// g_screen, which is null before that and after a reset.
FScreen& f_screen() {
    if (!g_screen) {
        g_screen = new FScreen();
        bind_layout(*g_screen);
    }
    return *g_screen;
}

void f_page_setup(int page_type, int count) {
    FScreen& s = f_screen();
    // A block page may have drawn its own table on these types; the menu's lines come back.
    s.display.layouts[7] = g_layout.items.data();
    s.display.layouts[8] = g_layout.items.data();
    s.line_attribute[0] = 4; // the title shows inverse
    page_setup(s.display, page_type, count);
}

void f_page_setup_own(int page_type, const MonoItem* items) {
    FScreen& s = f_screen();
    // A type outside the table is ignored and the current page stays. Only the pointer is stored,
    // so the caller's items must live as long as the page shows; f_page_setup puts the menu's own
    // table back on types 7 and 8.
    if (page_type < 0 || page_type >= static_cast<int>(std::size(s.display.layouts))) return;
    s.display.layouts[page_type] = items;
    s.line_attribute[0] = 4;
    page_setup(s.display, page_type, 0);
}

void f_display_tick() {
    FScreen& s = f_screen();
    for (int n = 0; n < kShownLines; ++n) {
        LineRecord& l = s.lines[static_cast<size_t>(n)];
        const uint8_t a = line_attribute(l);
        // Attributes can change without a new text, for instance when the cursor moves, so a
        // difference marks the line changed before the refresh below. The title's attribute at
        // index 0 is left alone.
        if (a != s.line_attribute[static_cast<size_t>(n + 1)]) {
            s.line_attribute[static_cast<size_t>(n + 1)] = a;
            l.changed = 1;
        }
    }
    display_refresh(s.display, 0);
}

void f_set_title(const char* text) {
    put(f_screen().title, text ? text : "");
    // The title is saved as it was cut to the record, so that f_title_message_tick can bring it
    // back. Messages go through put() directly and so never overwrite the saved one.
    std::memcpy(g_menu.saved_title.data(), f_screen().title.text, g_menu.saved_title.size());
}

void f_title_message_tick() {
    constexpr int kMessageCalls = 50;
    constexpr int kInfoBlock = 97;
    FMenuState& m = g_menu;
    if (++m.message_calls < kMessageCalls) return;
    m.message_calls = 0;
    const display::InfoRecord* info =
        display::block_type(kInfoBlock) == display::kTypeInfo ? display::info_record(kInfoBlock) : nullptr;
    if (!info) return;
    // Each round goes on from the last message shown. With states 3 and 7 set, the title shows
    // message 3, then 7, then the saved title, and starts over, each for 50 calls. A hidden record
    // goes straight back to the title.
    int n = m.message_next;
    while (info->head.hidden == 0 && n < 12 && info->state[n] == 0) ++n;
    if (info->head.hidden == 0 && n < 12) {
        char text[40];
        std::snprintf(text, sizeof text, "\xA0\xA0\xA0\xA0 %-16.16s", info->text[n]);
        put(f_screen().title, text);
        m.message_next = static_cast<int16_t>(n + 1);
    } else {
        put(f_screen().title, m.saved_title.data());
        m.message_next = 0;
    }
}

void f_clear_lines() {
    FScreen& s = f_screen();
    for (LineRecord& l : s.lines) {
        // Clearing the record also clears its changed mark, which is why that is set afterwards.
        std::memset(&l, 0, sizeof l);
        l.changed = 1;
    }
}

// ---- the menu ----

FMenuState& f_menu() { return g_menu; }
FPage& f_page() { return g_menu.stack[static_cast<size_t>(g_menu.depth)]; }

// References from f_screen(), f_page() and f_editor() must not be used past this call. The next
// f_screen() makes a new screen and binds the layout to it.
void reset_f_menu() {
    g_menu = FMenuState{};
    g_status = FStatusInputs{};
    delete g_screen;
    g_screen = nullptr;
    reset_f_editor();
}

namespace {

// `count` mirrors the size of `items`; this and clear_items keep the two equal, and the cursor
// logic relies on it.
void add(FPage& p, const FItem& item) {
    p.items.push_back(item);
    p.count = static_cast<int>(p.items.size());
}

void clear_items(FPage& p) {
    p.items.clear();
    p.count = 0;
}
void add_end(FPage& p) { add(p, FItem{kItemLast, 0, kTextEnd}); }

// The page is pushed before it is filled, as the push empties its slot, and it is shown last, once
// "End" is in place.
void open_status(int16_t id, const char* title, std::initializer_list<FItem> items) {
    FPage& p = f_menu_push(id, 0, title);
    for (const FItem& i : items) add(p, i);
    add_end(p);
    f_menu_show();
}

// The second field is the id that status_line switches on, so label and id must stay paired.
void open_info() {
    open_status(kPageInfo, "Info", {FItem{0, 1, 0, "HWcode"}, FItem{0, 2, 0, "SWcode"}, FItem{0, 3, 0, "SWvers"},
                                    FItem{0, 4, 0, "OPvers"}});
}
void open_profibus() {
    open_status(kPageProfibus, "Status PROFIBUS", {FItem{0, 1, 0, "Bus access"}, FItem{0, 2, 0, "Parameter"},
                                                   FItem{0, 3, 0, "Configurat."}, FItem{0, 4, 0, "Data exchnge"}});
}
void open_interbus() {
    open_status(kPageInterbus, "Status INTERBUS", {FItem{0, 1, 0, "Interface mod"}, FItem{0, 2, 0, "Master connec"},
                                                   FItem{0, 3, 0, "Bus status"}, FItem{0, 4, 0, "PCP activat."}});
}
void open_modules() {
    open_status(kPageModules, "Status Mod-C", {FItem{0, 1}, FItem{0, 2}, FItem{0, 3}, FItem{0, 4}, FItem{0, 5, 0, "Power"}});
}
// The items carry only a node number; status_line makes the whole text from it at each redraw.
void open_can() {
    FPage& p = f_menu_push(kPageCan, 0, "CAN-Bus Status");
    for (int16_t id = 1; id <= kCanNodes; ++id) add(p, FItem{0, id});
    add_end(p);
    f_menu_show();
}
void node_reset() { g_status.reset_node = -1; }
// Only the first line has a handler, so Enter on a node's line does nothing. The nodes start at 2.
void open_node_reset() {
    FPage& p = f_menu_push(kPageNodeReset, 0, "CAN Node Reset");
    add(p, FItem{kItemHandler, 1, 0, "execute Reset", -1, node_reset});
    for (int16_t id = 2; id <= kCanNodes; ++id) add(p, FItem{0, id});
    add_end(p);
    f_menu_show();
}
// The operating-page list's lines: the blocks with a page record that is not hidden. Every
// record scanned is watched, so that a change of its hidden byte rebuilds the list.
void fill_operating(FPage& p) {
    FMenuState& m = g_menu;
    clear_items(p);
    m.watch.clear();
    m.watch_next = 0;
    m.refresh_tick = 0;
    m.refresh_request = false;
    // Block numbers start at 1, which leaves 0 free as "no block" for rebuild_operating.
    for (int16_t b = 1; b < static_cast<int16_t>(kMaxBlockNumber); ++b) {
        const display::OppageHead* head = display::oppage_head(b);
        if (head == nullptr || display::block_type(b) == 0) continue;
        m.watch.emplace_back(b, head->hidden);
        if (head->hidden == 0) add(p, FItem{kItemBlockLine, 0, 0, nullptr, -1, nullptr, b});
    }
    add_end(p);
}

void open_operating() {
    fill_operating(f_menu_push(kPageOperating, kTextOperatingPages));
    f_menu_show();
}

// The list built again in place: the cursor stays on its block while that is listed, the
// shown lines moving only as far as it needs; otherwise it goes to the first line.
void rebuild_operating() {
    FPage& p = f_page();
    const int top = p.top;
    // The block number is taken before the refill empties the items, because the same index may
    // hold another block afterwards.
    const int16_t block = p.cursor < p.count ? p.items[static_cast<size_t>(p.cursor)].block : 0;
    fill_operating(p);
    p.cursor = 0;
    p.top = 0;
    for (int i = 0; block != 0 && i < p.count; ++i) {
        if (p.items[static_cast<size_t>(i)].block == block) {
            p.cursor = i;
            // With eight lines shown and top at 5, a block now at index 3 pulls top up to 3, one
            // now at 15 pushes it to 15 - 8 + 1 = 8, and one at 9 leaves it at 5.
            p.top = std::min(top, i);
            if (p.cursor >= p.top + kShownLines) p.top = p.cursor - kShownLines + 1;
            break;
        }
    }
    f_menu_show();
}

// One watched record a tick while the device runs; true when the list was rebuilt.
bool watch_operating() {
    FMenuState& m = g_menu;
    if (f_page().id != kPageOperating) {
        m.refresh_request = false;
        return false;
    }
    if (state().device.run_state == kRunOnline && !m.watch.empty()) {
        if (m.watch_next >= m.watch.size()) m.watch_next = 0;
        const auto& [block, hidden] = m.watch[m.watch_next++];
        const display::OppageHead* head = display::oppage_head(block);
        // A difference only leaves a request; the rebuild waits for the 50-tick mark below, so
        // several changes in that time cost one rebuild. Leaving the page drops the request.
        if (head == nullptr || head->hidden != hidden) m.refresh_request = true;
    }
    constexpr int16_t kRefreshTicks = 50;
    if (++m.refresh_tick < kRefreshTicks) return false;
    m.refresh_tick = 0;
    if (!m.refresh_request) return false;
    rebuild_operating();
    return true;
}

// The item list whose values a page shows, null for a page without values.
const ItemList* list_of(const FPage& p) {
    if (p.id == kPageDeviceData) {
        // Asking for this list also refreshes its values, so they are current whenever a line is
        // about to be drawn.
        refresh_device_values();
        return &state().lists[kDeviceDataList];
    }
    return p.id == kPageBlockParams ? &state().lists[kListOperatorPage] : nullptr;
}

// `n` is the row on the screen and `top + n` the item. Rows past the last item are blanked, so a
// shorter page leaves nothing of the one before.
void render_line(const FPage& p, const ItemList* list, int n) {
    LineRecord& l = f_screen().lines[static_cast<size_t>(n)];
    const int i = p.top + n;
    std::memset(l.attributes, 0, sizeof l.attributes);
    if (i < p.count) format_menu_line(p.id, p.items[static_cast<size_t>(i)], list, l);
    else put(l, "");
    if (i == p.cursor && !p.cursor_hidden) std::memset(l.attributes, kCellCursor, sizeof l.attributes);
}

// The cursor's line drawn again after the cursor was hidden or shown.
void render_cursor_line(const FPage& p) {
    if (p.cursor >= p.top && p.cursor < p.top + kShownLines) render_line(p, list_of(p), p.cursor - p.top);
}

// The title and the shown lines; the line under edit keeps what the editor drew.
void render_lines() {
    // A page's own title comes before a fixed text, and that before a text number. The number is
    // looked up at each redraw, so it follows the language.
    FPage& p = f_page();
    if (!p.own_title.empty()) f_set_title(p.own_title.c_str());
    else if (p.title_text) f_set_title(p.title_text);
    else f_set_title(f_text(p.title));
    const ItemList* list = list_of(p);
    for (int n = 0; n < kShownLines; ++n) {
        if (!g_menu.editing || p.top + n != p.cursor) render_line(p, list, n);
    }
}

// One shown line a tick is drawn again, so that the values follow the blocks (a value
// written through the editor shows once its block has taken it).
void refresh_next_line() {
    FMenuState& m = g_menu;
    // With eight rows a shown value is redrawn at least every eighth idle tick. The edited line
    // needs no exception here, as f_menu_step returns earlier while an edit runs.
    m.refresh_line = static_cast<int16_t>((m.refresh_line + 1) % kShownLines);
    const FPage& p = f_page();
    render_line(p, list_of(p), m.refresh_line);
}

bool short_press(int count) { return count >= 1 && count <= 29; }

// True when a block's page is not to be shown: its record hides it, or is gone, or (a type
// given) the number now belongs to a block of another type.
bool block_hidden(int16_t block, int16_t type = 0) {
    const display::OppageHead* head = display::oppage_head(block);
    return head == nullptr || head->hidden != 0 || (type != 0 && display::block_type(block) != type);
}

void begin_value_edit(FPage& p) {
    const FItem& item = p.items[static_cast<size_t>(p.cursor)];
    // A VPARA block's lines follow its lock input.
    if (p.id == kPageBlockParams) {
        const display::OppageHead* head = display::oppage_head(g_menu.selected_block);
        if (head == nullptr || head->locked != 0) return;
    }
    const ItemList* list = list_of(p);
    // The scrolling keeps the cursor among the shown lines, so this difference is a valid row.
    LineRecord& l = f_screen().lines[static_cast<size_t>(p.cursor - p.top)];
    // When the editor refuses the item, the menu simply stays in cursor mode.
    if (fline_editor_begin(item, list, l, p.id)) g_menu.editing = true;
}

// Back to the page below, as Enter on "End" goes.
void go_back() {
    // On the main page at depth 0 nothing happens, so its "End" has no effect.
    if (g_menu.depth > 0) {
        --g_menu.depth;
        f_menu_show();
    }
}

void enter_item() {
    FPage& p = f_page();
    if (p.count == 0) return;
    // This refers into the page's items, which the calls below may clear or replace, so it must
    // not be read after them.
    const FItem& item = p.items[static_cast<size_t>(p.cursor)];
    if (item.text == kTextEnd) {
        go_back();
    } else if (item.handler) {
        item.handler();
    } else if ((item.flags & kItemValue) && !(item.flags & kItemBlank)) {
        begin_value_edit(p);
    } else if ((item.flags & kItemBlockLine) && g_menu.open_block) {
        // A block hidden since the list was built is not opened: the list is built anew.
        const display::OppageHead* head = display::oppage_head(item.block);
        if (p.id == kPageOperating && block_hidden(item.block)) rebuild_operating();
        else if (head != nullptr && head->type == display::kTypeVpara) block_params_page_open(item.block);
        else g_menu.open_block(item.block);
    }
}

// The page of a VPARA block is left for the operating-page list, built anew without it.
void leave_block_params() {
    FMenuState& m = g_menu;
    // Cleared first, because render_lines skips the cursor's line while an edit runs and would
    // leave the old page's text there. Without an operating-page list on the stack the unwinding
    // stops at the main page.
    m.editing = false;
    while (m.depth > 0 && f_page().id != kPageOperating) --m.depth;
    if (f_page().id == kPageOperating) rebuild_operating();
    else f_menu_show();
}

// Copies an item list into the page, the lines of each list item first, then "End".
void fill_from_list(FPage& p, const ItemList& list, FItem (*line)(const MenuItem&, int)) {
    // `n` counts only the lines taken over; list headers are skipped without counting, so
    // param_line can use it as the index of name and unit.
    clear_items(p);
    for (int i = 0, n = 0; i < list.count; ++i) {
        const MenuItem& mi = list.items[static_cast<size_t>(i)];
        if (mi.flags & kItemListHeader) continue;
        if (mi.descriptor < 0 && mi.text == build_data().end_text_index) break; // an empty list's own end
        add(p, line(mi, n++));
        if (mi.flags & kItemLast) break;
    }
    add_end(p);
}

FItem plain_line(const MenuItem& mi, int) {
    // The last mark is removed, as the page's last line is the "End" added after these.
    return FItem{static_cast<uint16_t>(mi.flags & ~kItemLast), mi.number, mi.text, nullptr, mi.descriptor};
}

// The 16-character names of a VPARA page's lines: a value's name and, from the eleventh
// character on, the unit of its line; a line with a label alone, that label.
std::array<std::array<char, 17>, 6> g_param_names{};

// An item holds only a pointer to its label, so the text is built in a static slot for each line.
// The next parameter page overwrites the slots. Lines past the sixth keep their plain text.
FItem param_line(const MenuItem& mi, int n) {
    FItem item = plain_line(mi, n);
    if (n < 0 || n >= static_cast<int>(g_param_names.size())) return item;
    char* name = g_param_names[static_cast<size_t>(n)].data();
    char label[17] = {};
    // The label takes 16 bytes, that is eight pool words, so all eight must lie inside the pool;
    // otherwise the label stays empty.
    if (mi.label != 0 && mi.label + 8 <= kPoolArrayWords)
        std::memcpy(label, &state().data_pool[mi.label], 16);
    if (mi.flags & kItemValue) {
        const display::VparaRecord* r = display::vpara_record(g_menu.selected_block);
        char unit[7] = {};
        if (r != nullptr) std::memcpy(unit, r->unit[n], 6);
        const std::string text = mi.text != 0 ? f_text(mi.text) : label;
        // A name "Level" with unit "bar" gives "Level", five blanks, then "bar" from the eleventh
        // character, where format_menu_line picks the unit up.
        std::snprintf(name, 17, "%-10.10s%-6.6s", text.c_str(), unit);
    } else {
        std::snprintf(name, 17, "%-16.16s", label);
    }
    item.label = name;
    return item;
}

} // namespace

FPage& f_menu_push(int16_t id, int16_t title, const char* title_text) {
    // On a full stack the depth stays and the new page takes the place of the top one.
    if (g_menu.depth + 1 < static_cast<int>(g_menu.stack.size())) ++g_menu.depth;
    FPage& p = f_page();
    // The slot may still hold an earlier page, so cursor, scroll position and items start afresh.
    p = FPage{};
    p.id = id;
    p.title = title;
    p.title_text = title_text;
    return p;
}

void f_menu_show() {
    f_page_setup(7, 0);
    render_lines();
}

void f_menu_language_changed() {
    // While something else has the display nothing is drawn; f_menu_return redraws the page later,
    // in the language then set.
    if (g_menu.owns_display) render_lines();
}

void f_menu_return() {
    g_menu.owns_display = true;
    if (f_page().id == kPageOperating) rebuild_operating();
    else f_menu_show();
}

void f_menu_start() {
    // From -1 the push lands in slot 0, so a restart drops whatever pages were open.
    g_menu.depth = -1;
    FPage& p = f_menu_push(kPageMain, kTextMainMenu);
    add(p, FItem{kItemHandler, 0, kTextOperatingPages, nullptr, -1, open_operating});
    add(p, FItem{kItemHandler, 0, kTextDeviceData, nullptr, -1, device_data_page_open});
    add(p, FItem{kItemHandler, 0, 0, "Info", -1, open_info});
    add(p, FItem{kItemHandler, 0, 0, "Status PROFIBUS", -1, open_profibus});
    add(p, FItem{kItemHandler, 0, 0, "Status INTERBUS", -1, open_interbus});
    add(p, FItem{kItemHandler, 0, 0, "Status CAN-Bus", -1, open_can});
    add(p, FItem{kItemHandler, 0, 0, "Status Mod-C", -1, open_modules});
    add(p, FItem{kItemHandler, 0, 0, "CAN Node Reset", -1, open_node_reset});
    add_end(p);
    g_menu.owns_display = true;
    f_menu_show();
}

void f_menu_step() {
    FMenuState& m = g_menu;
    display::MenuKeys& k = m.keys;
    FPage& p = f_page();
    // This comes before the edit, so that an edit on a block that was hidden or replaced ends with
    // its page.
    if (p.id == kPageBlockParams && block_hidden(m.selected_block, display::kTypeVpara)) {
        leave_block_params();
        return;
    }
    if (m.editing) {
        if (fline_editor_key(k) != 0) {
            m.editing = false;
            // Drawn again after the editing flag is cleared, so that the cursor's line loses what
            // the editor drew.
            render_lines();
        }
        return;
    }
    // A rebuild has already redrawn the page, and its items are new, so this tick's keys are not
    // applied to them.
    if (watch_operating()) return;
    const bool params = p.id == kPageBlockParams;
    constexpr int kCursorIdleTicks = 600;
    if (params && k.idle_ticks >= kCursorIdleTicks && !p.cursor_hidden) {
        p.cursor_hidden = true;
        render_cursor_line(p);
    }
    if (short_press(k.enter)) {
        // Without a cursor there is no line to act on: Enter leaves the list.
        if (params && p.cursor_hidden) go_back();
        else enter_item();
        return;
    }
    // A held key repeats from a count of 8, on the parameter list every fourth tick; only
    // while it is held: its counter decays after the release and must not move the cursor.
    const auto repeats = [&](int hold) { return hold >= 8 && (!params || hold % 4 == 0); };
    // Down wins when both keys are active, as the move below looks at it first.
    const bool down = (k.down || repeats(k.down_hold)) && k.idle_ticks == 0;
    const bool up = (k.up || repeats(k.up_hold)) && k.idle_ticks == 0;
    // Redrawing one line is left to ticks without a move; a move ends in render_lines, which draws
    // them all.
    if ((!down && !up) || p.count == 0) {
        refresh_next_line();
        return;
    }
    const int at = p.cursor + (down ? 1 : -1);
    if (at < 0 || at >= p.count) {
        // A held key stops at the end; a fresh press goes round, and the repeat starts over.
        // On a VPARA block's list a held key goes on too, but the first move past the end
        // only hides the cursor.
        if (!(down ? k.down : k.up) && !params) return;
        if (params && !p.cursor_hidden) {
            p.cursor_hidden = true;
            render_cursor_line(p);
            return;
        }
        (down ? k.down_hold : k.up_hold) = 0;
        p.cursor_hidden = false;
    } else if (p.cursor_hidden) {
        // A move from a hidden cursor only shows it where it stands, unless that move would leave
        // the list.
        p.cursor_hidden = false;
        render_cursor_line(p);
        return;
    }
    // Adding the count keeps the remainder positive: of five lines, -1 becomes 4 and 5 becomes 0.
    p.cursor = (at + p.count) % p.count;
    if (p.cursor < p.top) p.top = p.cursor;
    if (p.cursor >= p.top + kShownLines) p.top = p.cursor - kShownLines + 1;
    render_lines();
}

// There is one slot, so a second request before the first has run replaces it.
void f_defer(void (*callback)()) { g_menu.deferred = callback; }

void device_data_page_open() {
    // Until the deferred build has run the page has no items, so Enter and the cursor keys do
    // nothing on it.
    f_menu_push(kPageDeviceData, kTextDeviceData);
    f_set_title(f_text(kTextDeviceData));
    f_page_setup(7, 2);
    f_defer(device_data_page_build);
}

void device_data_page_build() {
    FScreen& s = f_screen();
    // This also clears the changed marks; render_lines at the end writes every row and sets them
    // again.
    std::memset(s.lines.data(), 0, sizeof s.lines);
    f_page_setup(7, 0);
    int16_t status = 0;
    build_item_list(kDeviceDataList, 0, &status);
    fill_from_list(f_page(), state().lists[kDeviceDataList], plain_line);
    render_lines();
}

void block_params_page_open(int16_t block) {
    const display::OppageHead* head = display::oppage_head(block);
    // Set before the page is built, as the build, param_line and the hidden check in f_menu_step
    // all go by this block.
    g_menu.selected_block = block;
    FPage& p = f_menu_push(kPageBlockParams, 0);
    // It opens without a cursor, as the colour line's page does: the first Enter leaves the
    // list, the first Down shows the cursor on the first line.
    p.cursor_hidden = true;
    // The title is copied, with its length bounded by the field, so the page neither needs a
    // closing zero nor depends on the record later. A block without a record gives an empty title.
    p.own_title = head != nullptr ? std::string(head->title, strnlen(head->title, sizeof head->title)) : std::string();
    f_set_title(p.own_title.c_str());
    f_page_setup(7, 2);
    f_defer(block_params_page_build);
}

void block_params_page_build() {
    FPage& p = f_page();
    if (p.id != kPageBlockParams) return; // left before the list was built
    FScreen& s = f_screen();
    std::memset(s.lines.data(), 0, sizeof s.lines);
    f_page_setup(7, 0);
    int16_t status = 0;
    // Any result but 1 leaves a page with "End" alone, so it can still be left.
    if (build_item_list(kListOperatorPage, g_menu.selected_block, &status) == 1) {
        fill_from_list(p, state().lists[kListOperatorPage], param_line);
    } else {
        clear_items(p);
        add_end(p);
    }
    render_lines();
}

} // namespace zm::blockserver::fline
