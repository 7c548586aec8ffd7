/*
 * Runs the text menu of the X line: a main menu, filtered lists of blocks and a settings list, all
 * held in the one shared g_menu and drawn onto the rows of xscreen(). xline_tick drives it: while
 * a block page is open it watches that page and goes back to a list when needed, otherwise it
 * turns key counts into cursor moves or an enter. Each menu is built as a vector of items, handed
 * to open_list, which puts the cursor at the top, and then rendered. A caller that wants the
 * cursor elsewhere must therefore set it after open_list and before the last render. Item texts
 * other than block lines are stored in the current language, so a language change rebuilds the
 * menu.
 */
#include "blockserver/lines/x_menu.h"

#include <cstdio>
#include <cstring>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/server_state.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/oppage_record.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/vpara.h"
#include "blockserver/lines/f_editor.h"
#include "blockserver/lines/x_pages.h"

namespace zm::blockserver::xline {

namespace {

// Row 0 holds the title, which leaves one row less for the items.
constexpr int kVisible = kXRows - 1;
constexpr int kCursorLineMax = 4;

XMenu g_menu;

bool english() { return state().language == 1; }
// The oldest build keeps byte block numbers and names its lists after the device.
bool oldest() { return build_data().line == 'X' && build_data().version == 1; }
// The last block number the list scan visits, itself included.
int last_block() { return oldest() ? 250 : 450; }

std::string list_title(int16_t page) {
    const bool en = english();
    const char* t = "";
    switch (page) {
    case kXListPages: t = en ? "Level 1 data" : "Bedienseiten"; break;
    case kXListCalibration: t = en ? "Calibration" : "Kalibrierung"; break;
    case kXListConfiguration: t = en ? "configuration" : "Konfiguration"; break;
    case kXListParameters: t = "Parameter"; break;
    case kXListIo: t = en ? "I/O data" : "I/O-Daten"; break;
    default: break;
    }
    return (oldest() ? std::string("ZM84: ") : std::string()) + t;
}

bool is_calibrated_input(int16_t type) { return type == 19 || type == 77 || type == 110 || type == 115; }

// Decides whether block b belongs in the given list. A block without a record counts as not shown,
// so it drops out of the page and calibration lists, while the parameter, configuration and I/O
// lists do not look at the record at all.
bool listed(int16_t page, int b, int16_t type) {
    const CatalogueRow& row = catalogue_row(type);
    const display::OppageHead* head = display::oppage_head(b);
    const bool shown = head && head->hidden == 0;
    switch (page) {
    case kXListPages: return b >= 100 && shown && type != display::kTypeNeverListed;
    case kXListCalibration:
        if (oldest()) return b >= 61 && b <= 66 && shown;
        return b >= 61 && shown && is_calibrated_input(type);
    case kXListConfiguration: return row.float_configs + row.short_configs > 0;
    case kXListParameters: return row.float_params + row.short_params > 0;
    case kXListIo: return true;
    default: return false;
    }
}

// The interface part of a settings table: 0 none, 1 clock, 2 Profibus, 3 Interbus.
int interface_of(uint8_t flags) {
    // The order of the tests ranks the bits: flags 0x28 have both the clock and the Profibus bit
    // set and give 1.
    if (flags & 0x20) return 1;
    if (flags & 0x08) return 2;
    if (flags & 0x10) return 3;
    return 0;
}

void render() {
    XMenu& m = g_menu;
    XScreen& s = xscreen();
    xline_set_row(0, m.title.c_str());
    const int top = m.current - m.cursor_line;
    for (int n = 0; n < kVisible; ++n) {
        const int i = top + n;
        const bool has = i >= 0 && i < static_cast<int>(m.items.size());
        // The string returned here is a temporary that lives to the end of this statement, so the
        // pointer is valid during the call only.
        xline_set_row(1 + n, has ? xline_menu_line(m.items[static_cast<size_t>(i)]).c_str() : "");
        const uint8_t a = n == m.cursor_line && has ? 5 : 0;
        XScreen::Row& r = s.rows[static_cast<size_t>(1 + n)];
        // The row is marked only when its attribute really differs, so a render without a cursor
        // move marks nothing here.
        if (r.attribute != a) {
            r.attribute = a;
            r.changed = 1;
        }
    }
    xline_refresh();
}

void open_list(const std::string& title, std::vector<XMenuItem> items, int16_t page) {
    XMenu& m = g_menu;
    m.page_id = page;
    m.title = title;
    m.items = std::move(items);
    m.current = 0;
    m.cursor_line = 0;
    xline_text_page();
}

// A held key stops at either end of the list; a fresh press goes round.
void move(int dir, bool fresh) {
    XMenu& m = g_menu;
    const int n = static_cast<int>(m.items.size());
    if (n == 0) return;
    if (dir > 0) {
        if (m.current + 1 < n) {
            ++m.current;
            // The cursor goes down the screen until the last visible line; from then on only
            // current grows and the list scrolls under it.
            if (m.cursor_line < kVisible - 1) ++m.cursor_line;
        } else if (fresh) {
            m.current = 0;
            m.cursor_line = 0;
        }
    } else {
        if (m.current > 0) {
            --m.current;
            if (m.cursor_line > 0) --m.cursor_line;
        } else if (fresh) {
            m.current = n - 1;
            // Going round to the end puts the last item on the bottom line, or on its own line in
            // a short list: with 3 items and more rows than that, current and cursor_line are both
            // 2 and the window starts at item 0.
            m.cursor_line = n - 1 < kVisible - 1 ? n - 1 : kVisible - 1;
        }
    }
}

// True when a block's page is not to be shown: its record hides it, or is gone.
bool page_hidden(int block) {
    const display::OppageHead* h = display::oppage_head(block);
    return h == nullptr || h->hidden != 0;
}

// Compares the hidden bytes saved when the page list was built with the present ones; a record
// that has since gone counts as a change too.
bool watch_changed() {
    for (const auto& [b, hidden] : g_menu.watch) {
        const display::OppageHead* h = display::oppage_head(b);
        if (!h || h->hidden != hidden) return true;
    }
    return false;
}

void enter() {
    XMenu& m = g_menu;
    if (m.items.empty()) return;
    // This refers into m.items, which the menu builders replace, so nothing may read it after one
    // of them has been called.
    const XMenuItem& it = m.items[static_cast<size_t>(m.current)];
    // Page 0 is the main menu, where an item's id is the page to open and not a block number.
    if (m.page_id == 0) {
        if (it.id == kXSettings) xline_menu_settings();
        else xline_menu_lists(it.id);
        return;
    }
    if (it.flags & kXItemEnd) {
        xline_menu_main();
        return;
    }
    // The whole mask has to match. Rows with flags 0, such as those of the settings list, end
    // here.
    if ((it.flags & kXItemBlock) != kXItemBlock) return;
    // Remembered so that xline_menu_lists can put the cursor back on this block when the list is
    // next built.
    m.selected_block = it.id;
    // A block hidden since the list was built is not opened: the list is built anew.
    if (it.handler == kXListPages && page_hidden(it.id)) {
        xline_menu_lists(kXListPages);
        return;
    }
    // The operating-page and calibration lists open the block's page, the others its values.
    if (it.handler == kXListPages || it.handler == kXListCalibration) xline_open_block_page(it.id);
    else if (it.handler == kXListParameters) xline_open_value_page(it.id, kListParameters);
    else if (it.handler == kXListIo) xline_open_value_page(it.id, kListPins);
    else if (it.handler == kXListConfiguration) xline_open_value_page(it.id, kListConfiguration);
}

} // namespace

XMenu& xmenu() { return g_menu; }

void reset_xmenu() {
    g_menu = XMenu{};
    reset_xscreen();
}

// A block's line is put together at each call from its present name and type text, so block items
// carry no text of their own. The number, the type cut or padded to 6 and the name cut to 10 make
// at most 3 + 1 + 6 + 1 + 10 = 21 characters for a three-digit block.
std::string xline_menu_line(const XMenuItem& item) {
    if ((item.flags & kXItemBlock) != kXItemBlock) return item.text;
    char name[17] = {};
    display::copy_text_field(item.id, 1, name);
    char short_name[32] = {}, long_name[64] = {};
    split_short_long(get_text(item.type_text), short_name, long_name, sizeof short_name);
    char text[64];
    std::snprintf(text, sizeof text, "%03d %-6.6s %.10s", item.id, short_name, name);
    return text;
}

void xline_menu_lists(int16_t page) {
    XMenu& m = g_menu;
    std::vector<XMenuItem> items;
    // Only the page list refills the watch, and xline_tick consults it only while that list is
    // open.
    if (page == kXListPages) m.watch.clear();
    for (int b = 1; b <= last_block(); ++b) {
        const int16_t type = display::block_type(b);
        if (type == 0) continue;
        if (page == kXListPages) {
            // Every record is watched, hidden or not, so a change of its hidden byte rebuilds.
            if (const display::OppageHead* h = display::oppage_head(b)) m.watch.emplace_back(b, h->hidden);
        }
        if (!listed(page, b, type)) continue;
        // The page is stored as the item's handler, from which enter() later chooses what to open.
        // The mask keeps the index within 0 to 255.
        items.push_back(XMenuItem{kXItemBlock, static_cast<int16_t>(b), page,
                                  build_data().type_name_index[type & 0xFF], {}});
    }
    // The page list can do without its end row; if it would then be empty, it still gets one with
    // a blank text, so there is always an item for the cursor and a way back to the main menu.
    const bool no_end = page == kXListPages && !oldest() && ((state().hardware.flags & 0x04) || m.page_list_option);
    if (!no_end) items.push_back(XMenuItem{kXItemEnd, 0, 0, 0, english() ? "End" : "Ende"});
    else if (items.empty()) items.push_back(XMenuItem{kXItemEnd, 0, 0, 0, ""});
    open_list(list_title(page), std::move(items), page);
    // The cursor goes to the block selected before, its line counting up to at most 4.
    int line = 0;
    for (size_t i = 0; i < m.items.size(); ++i) {
        if ((m.items[i].flags & kXItemBlock) == kXItemBlock && m.items[i].id == m.selected_block &&
            m.selected_block != 0) {
            m.current = static_cast<int>(i);
            m.cursor_line = line;
            break;
        }
        if (line < kCursorLineMax) ++line;
    }
    if (m.items.empty() || m.items[static_cast<size_t>(m.current)].id != m.selected_block) {
        m.current = 0;
        m.cursor_line = 0;
    }
    render();
}

// Version 5 packs two choices into 0 to 7: options bit 0 adds 4 to the interface number, so
// options 1 with flags 0x08 give 4 + 2 = 6. Version 1 knows only the clock, 0 or 1.
int xline_settings_table(uint16_t device_options, uint8_t hardware_flags) {
    const BuildData& b = build_data();
    if (b.line != 'X') return 0;
    if (b.version == 5) return (device_options & 1) * 4 + interface_of(hardware_flags);
    if (b.version == 1) return (hardware_flags & 0x20) ? 1 : 0;
    return 0;
}

void xline_menu_settings() {
    const bool en = english();
    const int table = xline_settings_table(g_menu.device_options, state().hardware.flags);
    // The rows of each table: what every device has, then what its table adds.
    std::vector<XMenuItem> items;
    auto row = [&](const char* de, const char* eng) { items.push_back(XMenuItem{0, 0, 0, 0, en ? eng : de}); };
    row("Online/Offline", "Online/Offline");
    row("Geraetedaten", "Device data");
    // Undoes the packing: table 6 gives interface 2, the Profibus row, and being at least 4 it
    // also adds the options row below.
    const int iface = build_data().version == 1 ? table : table % 4;
    if (iface == 1) row("Datum/Uhrzeit", "Date/Time");
    if (iface == 2) row("Profibus", "Profibus");
    if (iface == 3) row("Interbus", "Interbus");
    if (build_data().version == 5 && table >= 4) row("Optionen", "Options");
    items.push_back(XMenuItem{kXItemEnd, 0, 0, 0, en ? "End" : "Ende"});
    open_list(en ? "Device settings" : "Geraeteeinstellungen", std::move(items), kXSettings);
    render();
}

void xline_menu_main() {
    const int16_t pages[] = {kXListPages, kXListParameters, kXListIo, kXListConfiguration, kXListCalibration};
    std::vector<XMenuItem> items;
    for (int16_t p : pages) items.push_back(XMenuItem{0, p, 0, 0, list_title(p)});
    items.push_back(XMenuItem{0, kXSettings, 0, 0, english() ? "Device settings" : "Geraeteeinstellungen"});
    open_list(oldest() ? "ZM84" : (english() ? "Main menu" : "Hauptmenue"), std::move(items), 0);
    render();
}

// Unlike reset_xmenu, this keeps the device options and the page list option in g_menu; only the
// selected block is forgotten, so the next list opens with its cursor at the top.
void xline_menu_restart() {
    XScreen& s = xscreen();
    display::segment_editor_clear();
    fline::reset_f_editor();
    s.post_edit_hold = 0;
    s.edited = -1;
    s.base_type = 0;
    g_menu.selected_block = 0;
    xline_menu_main();
}

void xline_menu_language_changed() {
    XMenu& m = g_menu;
    if (xscreen().on_page) {
        xline_page_language_changed();
        return;
    }
    // An empty title means that no menu has been opened yet; xline_tick will build the first one.
    if (m.title.empty()) return;
    // The page built again in the new language, the cursor where it was.
    const int current = m.current, line = m.cursor_line;
    if (m.page_id == 0) xline_menu_main();
    else if (m.page_id == kXSettings) xline_menu_settings();
    else xline_menu_lists(m.page_id);
    // The builders have moved the cursor, hence the copies taken before. If the new list is too
    // short for the old position, the builder's own cursor stays.
    if (current < static_cast<int>(m.items.size())) {
        m.current = current;
        m.cursor_line = line;
    }
    render();
}

void xline_tick() {
    XScreen& s = xscreen();
    if (s.on_page) {
        // A block's own page is left as soon as its record hides it, and any page of a block,
        // the lists of its values too, as soon as the block's number no longer has the record
        // or type it had when the page opened: for the list built anew, an edit under way
        // dropped before anything reads the record.
        const bool own_page = s.list_kind < 0 && s.block != 0;
        const bool vpara = s.page_type == kXParamList && s.type == display::kTypeVpara;
        const display::OppageHead* head = display::oppage_head(s.block);
        // The record's address is compared, not its contents, so changes within the same record do
        // not close the page. Block 0 stands for no block and is left out.
        const bool replaced =
            s.block != 0 && (head != s.record || display::block_type(s.block) != s.block_type);
        const bool hides = own_page && head != nullptr && head->hidden != 0;
        // Tested before xline_oppage_loop, so the loop does not run in a tick in which the page is
        // being left.
        if (replaced || hides) xline_menu_lists(vpara ? kXListPages : g_menu.page_id);
        else if (xline_oppage_loop() == 1) xline_menu_lists(g_menu.page_id);
        return;
    }
    if (g_menu.title.empty()) {
        xline_menu_main();
        return;
    }
    const XKeys& k = s.keys;
    if (k.enter >= 1 && k.enter <= 29) {
        enter();
        // The opened page now owns the screen, and rendering the menu would write over it.
        if (s.on_page) return;
    } else if (k.up_hold == 1 || (k.up_hold >= 8 && k.up_hold % 4 == 0)) {
        // A held key moves at count 1 and then at 8, 12, 16 and so on; only count 1 is a fresh
        // press that may go round the end.
        move(-1, k.up_hold == 1);
    } else if (k.down_hold == 1 || (k.down_hold >= 8 && k.down_hold % 4 == 0)) {
        move(1, k.down_hold == 1);
    } else if (g_menu.page_id == kXListPages && watch_changed()) {
        // Reached only in a tick without an enter or a cursor move. The builder renders the new
        // list itself.
        xline_menu_lists(kXListPages);
        return;
    }
    // Drawn in idle ticks as well, so a changed block name appears without a key press.
    render();
}

} // namespace zm::blockserver::xline
