/*
 * Runs the device's text menu: one pass reads the keys, takes at most one drawing step and one key
 * action, and leaves the result in the single MenuState. A page is a table whose entry 0 is the
 * header and whose items run up to the one flagged kMenuLast; current points into it and
 * cursor_line says on which screen line that item stands. menu_main_loop_pass is the way in and
 * gives the pass either to menu_run or to the operating-page loop, depending on the owner of the
 * display. Jumps between block pages are left as targets in the state and carried out on the
 * operating-page list in a later pass.
 */
#include "blockserver/display/menu_engine.h"

#include <cstdio>
#include <cstring>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/menu_pages.h"
#include "blockserver/display/menu_values.h"
#include "blockserver/display/page_loop.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/status_pages.h"
#include "blockserver/display/vpara.h"
#include "blockserver/display/operator_blocks.h"
#include "blockserver/display/vuser.h"

namespace zm::blockserver::display {
namespace {

constexpr int kTitleSlot = 0;
// Menu line n is slot 37 + n of the layout; the slots from 1 up to there are cleared together with
// the lines when a page is drawn afresh.
constexpr int kFirstLineSlot = 37;
constexpr int kMenuLayout = 7;
constexpr int16_t kTextOff = 5294;
constexpr int16_t kTextWait = 5295;
constexpr int kShortPress = 30; // a latched hold count below this is a short press
constexpr int kHoldRepeat = 8;
constexpr int kInfoBlock = 97;
constexpr int kMessageCalls = 50;

MenuState g_menu;

Screen& screen() { return device_display().screen(); }
ScreenLine& title_line() { return screen().table_line(kMenuLayout, kTitleSlot); }
ScreenLine& menu_line(int n) { return screen().table_line(kMenuLayout, kFirstLineSlot + n); }

// The pages put every line again each round; only a text that changed is drawn again.
void put_text(ScreenLine& l, const char* text) {
    if (l.size <= 0) {
        l.dirty = 1;
        return;
    }
    // A text is cut to the line's size less one for the terminator, so a line of size 27 keeps 26
    // characters. The terminator is compared too, or a new text that is the beginning of the old
    // one would count as unchanged.
    const size_t n = strnlen(text, static_cast<size_t>(l.size) - 1);
    if (std::memcmp(l.text, text, n) == 0 && l.text[n] == '\0') {
        return;
    }
    std::memcpy(l.text, text, n);
    l.text[n] = '\0';
    l.dirty = 1;
}

void clear_line(ScreenLine& l) {
    if (l.size > 0) {
        std::memset(l.text, 0, static_cast<size_t>(l.size));
        if (l.attributes) {
            std::memset(l.attributes, 0, static_cast<size_t>(l.size));
        }
    }
    l.dirty = 1;
}

const MenuEntry* first_item() { return g_menu.table + 1; }

bool blank_text(int16_t text) { return text == 0 || text == kTextBlank; }

// Counts 1 to 29 are a short press; 0 is no press, and from 30 on the key counts as held and does
// nothing here.
bool short_press(int count) { return count >= 1 && count < kShortPress; }

bool mode_reached() { return g_menu.device.requested_mode == state().device.run_state; }

// The title with the device state behind it: blank when online as asked, "(off)" when
// offline as asked, "wait!" while the device has not reached the asked mode.
void title_with_status() {
    const MenuEntry& header = *g_menu.table;
    // A nonzero message_next means title_message_tick has a message in the title, which is left
    // standing unless mode 1 is asked for. A header without a text has its title made elsewhere,
    // so it is not overwritten either.
    if (header.text == 0 || (g_menu.message_next != 0 && g_menu.device.requested_mode != 1)) {
        return;
    }
    const int16_t run = state().device.run_state;
    const int16_t asked = g_menu.device.requested_mode;
    const char* status = asked != run ? menu_text(kTextWait) : asked == 2 ? "     " : menu_text(kTextOff);
    char text[64];
    std::snprintf(text, sizeof text, "%-21s%5s", menu_text(header.text), status);
    put_text(title_line(), text);
}

// Items of the date and Ethernet pages draw into their own cells.
int cell_items() { return static_cast<int>(g_menu.last - g_menu.table); }

// Every line of the page; the one under edit keeps what the editor drew.
void render_cells() {
    for (const MenuEntry* e = g_menu.table + 1; e <= g_menu.last; ++e) {
        if (!g_menu.editing || e != g_menu.current) {
            // On these pages an item's id is also the number of the slot it is drawn into, not a
            // position in the list.
            menu_render_item(*e, menu_slot(e->id));
        }
    }
}

void render_all_lines() {
    if (menu_cell_page(g_menu.page_id)) {
        render_cells();
        return;
    }
    const int shown = static_cast<int>(g_menu.last - g_menu.current) + g_menu.cursor_line;
    for (int n = 0; n < kMenuLines; ++n) {
        if (g_menu.editing && n == g_menu.cursor_line) {
            continue;
        }
        if (n <= shown && g_menu.current + (n - g_menu.cursor_line) > g_menu.table) {
            menu_render_line(n);
        } else {
            clear_line(menu_line(n));
        }
    }
}

// The date and Ethernet pages move between their value items and wrap among them.
void key_cell(int dir) {
    MenuState& m = g_menu;
    const MenuEntry* first = m.table + 1;
    // Items ahead of the first value are passed over. From an item that is no value, down goes to
    // the first value and up to the last item.
    while (first != m.last && !(first->flags & kMenuValue)) {
        ++first;
    }
    const MenuEntry* was = m.current;
    if (!(m.current->flags & kMenuValue)) {
        m.current = dir > 0 ? first : m.last;
    } else if (dir > 0) {
        m.current = m.current == m.last ? first : m.current + 1;
    } else {
        m.current = m.current == first ? m.last : m.current - 1;
    }
    if (was->flags & kMenuValue) {
        menu_highlight_cell(*was, false);
    }
    // Here cursor_line is the item's index in the table, not a screen line; the highlight is set
    // through menu_highlight_cell for that reason.
    m.cursor_line = static_cast<int16_t>(m.current - (m.table + 1));
    menu_highlight_cell(*m.current, true);
}

// Moves the cursor one item down; the highlighted line stays while the list scrolls.
void key_down() {
    MenuState& m = g_menu;
    if (menu_cell_page(m.page_id)) {
        key_cell(1);
        return;
    }
    // A new press as against a repeat from holding the key. At the last item a held key stops, and
    // only a new press wraps to the first; the VPARA list wraps on both.
    const bool fresh = m.keys.down;
    if (m.current == m.last) {
        if (!fresh && m.page_id != kPageVparaList) {
            return;
        }
        // The VPARA list has one more stop between its ends: the first step past the end hides the
        // cursor, and the next one wraps and shows it again.
        if (m.page_id == kPageVparaList && !m.cursor_hidden) {
            m.cursor_hidden = true;
            menu_highlight(false);
            return;
        }
        m.keys.down_hold = 0;
        menu_highlight(false);
        m.cursor_hidden = false;
        m.current = first_item();
        m.cursor_line = 0;
        m.render_state = 1;
        return;
    }
    // With the cursor hidden the key just brings it back on the item where it was, without moving.
    if (m.cursor_hidden) {
        m.cursor_hidden = false;
        menu_highlight(true);
        return;
    }
    // The highlight must go before cursor_line changes, since menu_highlight acts on the line
    // cursor_line names; redrawing a text does not reset its attributes, so the old line would
    // stay marked.
    menu_highlight(false);
    const bool skip = m.page_id != kPageVparaList && m.page_id != 2345;
    if (m.cursor_line >= 6 && m.current + 1 != m.last) {
        ++m.current;
    } else {
        const MenuEntry* next = m.current + 1;
        while (skip && next != m.last && blank_text(next->text)) {
            ++next;
        }
        const int moved = static_cast<int>(next - m.current);
        m.current = next;
        m.cursor_line = static_cast<int16_t>(m.cursor_line + moved > 7 ? 7 : m.cursor_line + moved);
    }
    render_all_lines();
    menu_highlight(true);
}

void key_up() {
    MenuState& m = g_menu;
    if (menu_cell_page(m.page_id)) {
        key_cell(-1);
        return;
    }
    const bool fresh = m.keys.up;
    if (m.current == first_item()) {
        if (!fresh && m.page_id != kPageVparaList) {
            return;
        }
        if (m.page_id == kPageVparaList && !m.cursor_hidden) {
            m.cursor_hidden = true;
            menu_highlight(false);
            return;
        }
        m.keys.up_hold = 0;
        menu_highlight(false);
        m.cursor_hidden = false;
        m.current = m.last;
        const int index = static_cast<int>(m.last - first_item());
        m.cursor_line = static_cast<int16_t>(index < 7 ? index : 7);
        m.render_state = 1;
        return;
    }
    if (m.cursor_hidden) {
        m.cursor_hidden = false;
        menu_highlight(true);
        return;
    }
    menu_highlight(false);
    const bool skip = m.page_id != kPageVparaList && m.page_id != 2345;
    if (m.cursor_line <= 1 && m.current - 2 != m.table) {
        --m.current;
    } else {
        const MenuEntry* prev = m.current - 1;
        while (skip && prev != first_item() && blank_text(prev->text)) {
            --prev;
        }
        const int moved = static_cast<int>(m.current - prev);
        m.current = prev;
        m.cursor_line = static_cast<int16_t>(m.cursor_line - moved < 0 ? 0 : m.cursor_line - moved);
    }
    render_all_lines();
    menu_highlight(true);
}

// Escape on a page reached by a call or a goto goes back to the page it came from, through
// the operating-page list; a jump without a return block ends on the list.
int key_escape() {
    // Returns 1 when it has left a target for perform_jump, so the page returned to opens in a
    // later pass, and 0 otherwise. A call is undone before a goto when both are flagged; without
    // either, the level below on the stack is shown again.
    MenuState& m = g_menu;
    if (m.page_id == kPageDateTime && m.device.clock_changed) {
        m.device.clock_flag = 1;
        m.device.clock_changed = 0;
    }
    if (m.page_id == 2346) {
        menu_enter(0);
        return 0;
    }
    if (m.depth == 0) {
        return 0;
    }
    if (m.jump_flags & kJumpCalled) {
        if (m.call_return == 0) {
            m.jump_flags &= kJumpCallMask;
            menu_enter(1);
            return 0;
        }
        display_words().call_target = m.call_return;
        m.call_return = 0;
        // Tells perform_jump that this jump is a way back; without it the page being left would be
        // recorded as a new return block and Escape would go to and fro between two pages.
        m.jump_flags |= kJumpReturn;
        menu_enter(1);
        return 1;
    }
    if (m.jump_flags & kJumpGone) {
        if (m.goto_return == 0) {
            m.jump_flags &= kJumpGotoMask;
            menu_enter(1);
            return 0;
        }
        m.goto_target = m.goto_return;
        m.goto_return = 0;
        m.jump_flags |= kJumpReturn;
        menu_enter(1);
        return 1;
    }
    menu_pop();
    m.render_state = 0;
    m.cursor_hidden = false;
    return 0;
}

// The jump on the operating-page list: the list is rebuilt and the target's page opened;
// a return records no return block. A target the list does not hold ends the jump.
void perform_jump() {
    MenuState& m = g_menu;
    DisplayWords& d = display_words();
    // Kept from the first of several jumps, so that menu_run can put the selection back on that
    // line once no jump flag is left.
    if (m.pending_reselect == 0) {
        m.pending_reselect = m.current->id;
    }
    menu_enter(1);
    // A call wins over a goto when both targets are set; the goto target then stays for a later
    // pass.
    const bool call = d.call_target != 0;
    const int16_t target = call ? d.call_target : m.goto_target;
    const MenuEntry* found = nullptr;
    // The match is tested before the end of the table, so the last item can be a target too.
    for (const MenuEntry* e = m.table + 1;; ++e) {
        if ((e->flags & kMenuBlockLine) && e->id == target) {
            found = e;
            break;
        }
        if (e == m.last) {
            break;
        }
    }
    if (found == nullptr) {
        // Both targets must be cleared here, or menu_run would start the same hopeless jump again
        // in each pass on the list.
        d.call_target = 0;
        m.goto_target = m.call_return = m.goto_return = m.jump_flags = 0;
        m.pending_reselect = 0;
        return;
    }
    int16_t& f = m.jump_flags;
    if (!call) {
        if (!(f & kJumpReturn)) {
            m.goto_return = m.selected_block;
            f = static_cast<int16_t>((f & kJumpGotoMask) | kJumpGone);
        } else {
            f &= kJumpGotoMask;
        }
        m.goto_target = 0;
    } else {
        if (!(f & kJumpReturn)) {
            // With kJumpCallInCall and not kJumpCallFromPage the earlier return block is kept: if
            // page 300 calls 301 and that calls 302, Escape on 302 goes to 300, not to 301.
            m.call_return = (f & kJumpCallFromPage) ? m.selected_block : (f & kJumpCallInCall) ? m.call_return : 0;
            f = static_cast<int16_t>((f & kJumpCallMask) | kJumpCalled);
        } else {
            f &= kJumpCallMask;
        }
        d.call_target = 0;
    }
    // The return block has to be taken from selected_block before this, because
    // menu_open_block_page overwrites it with the id of current.
    m.current = found;
    menu_open_block_page();
}

void key_enter() {
    MenuState& m = g_menu;
    const MenuEntry& item = *m.current;
    if (m.page_id == 2346) {
        menu_enter(0);
        return;
    }
    // The end line works as Escape unless it has a handler of its own, and so does Enter on a
    // VPARA list whose cursor is hidden, whatever item current points to.
    if ((item.text == kTextEnd && !(item.flags & kMenuHandler)) ||
        (m.page_id == kPageVparaList && m.cursor_hidden)) {
        key_escape();
        return;
    }
    // An item's handler comes before its value, and the value before its sub-page; a sub-page is
    // pushed first so that Escape finds the way back.
    if (item.flags & kMenuHandler) {
        if (item.handler) {
            item.handler();
        }
        return;
    }
    if (item.flags & kMenuValue) {
        menu_begin_edit();
        return;
    }
    if (item.sub_page) {
        menu_push();
        menu_open_page(item.sub_page);
    }
}

// The title of the page in the device language: its header's text, or the one a status or
// value page makes; null where the title is the block's own (a VPARA's page).
const char* page_title() {
    const MenuState& m = g_menu;
    if (m.table->text != 0) {
        return menu_text(m.table->text);
    }
    if (const char* own = status_page_title(m.page_id)) {
        return own;
    }
    return value_page_title(m.page_id);
}

// One drawing step: 0 clears and draws the title slot, 1 draws every line, 2 puts the
// device state into the title, 3..10 redraw one line each and go back to 2.
void render_step() {
    MenuState& m = g_menu;
    switch (m.render_state) {
    case 0: {
        // Until this step page_id still names the page before, as menu_open_page and menu_pop
        // change the table alone.
        m.page_id = m.table->id;
        clear_line(title_line());
        for (int n = 1; n < kFirstLineSlot + kMenuLines; ++n) {
            clear_line(screen().table_line(kMenuLayout, n));
        }
        if (const char* title = page_title()) {
            put_text(title_line(), title);
        }
        screen().set_layout(kMenuLayout, 1);
        // The copy is what title_message_tick puts back after its last message.
        std::snprintf(m.saved_title.data(), m.saved_title.size(), "%s", title_line().text);
        m.render_state = 1;
        break;
    }
    case 1:
        render_all_lines();
        if (!m.cursor_hidden && !menu_cell_page(m.page_id)) {
            menu_highlight(true);
        }
        screen().set_layout(kMenuLayout, 0);
        m.render_state = 2;
        break;
    case 2:
        if (!((m.page_id >= 2333 && m.page_id <= 2337) || m.page_id == 2346)) {
            title_with_status();
        }
        m.render_state = 3;
        break;
    default: {
        const int n = m.render_state - 3;
        if (menu_cell_page(m.page_id)) {
            const MenuEntry& e = m.table[1 + n];
            if (!m.editing || &e != m.current) {
                menu_render_item(e, menu_slot(e.id));
            }
            m.render_state = static_cast<int16_t>(n + 1 >= cell_items() ? 2 : m.render_state + 1);
            break;
        }
        const int shown = static_cast<int>(m.last - m.current) + m.cursor_line;
        if (!m.editing || n != m.cursor_line) {
            menu_render_line(n);
        }
        m.render_state = static_cast<int16_t>(n >= 7 || n >= shown ? 2 : m.render_state + 1);
        break;
    }
    }
}

bool menu_lock_now() { return menu_locked(); }

} // namespace

MenuState& menu() { return g_menu; }

ScreenLine& menu_title_line() { return title_line(); }
ScreenLine& menu_slot(int n) { return screen().table_line(kMenuLayout, n); }

void menu_set_title(const char* text) {
    put_text(title_line(), text);
    std::snprintf(g_menu.saved_title.data(), g_menu.saved_title.size(), "%s", title_line().text);
    screen().set_layout(kMenuLayout, 1);
}

void menu_clear_lines() {
    for (int n = 1; n < kFirstLineSlot + kMenuLines; ++n) {
        clear_line(screen().table_line(kMenuLayout, n));
    }
    screen().set_layout(kMenuLayout, 0);
    screen().refresh(0);
}

// Counts from 0 without the header; 0 also stands for no page at all.
int menu_item_index() { return g_menu.current && g_menu.table ? static_cast<int>(g_menu.current - (g_menu.table + 1)) : 0; }

void reset_menu() {
    g_menu = MenuState{};
    reset_oppage_state();
}

int menu_text_index(int code) {
    if (code < kTextEnd) {
        return code;
    }
    // Codes from kTextEnd up are offsets from end_text_index, as the table's length varies. If
    // that index is 500, kTextEnd + 2 gives 502, or text 0 when the table has no more than 502
    // texts.
    const int index = build_data().end_text_index + (code - kTextEnd);
    return index < build_data().text_count ? index : 0;
}

const char* menu_text(int code) { return get_text(menu_text_index(code)); }

KeyState menu_key_state() { return key_state_of(g_menu.keys); }

KeyState key_state_of(const MenuKeys& m) {
    KeyState k{};
    k.idle_ticks = m.idle_ticks;
    // The panel's count becomes a yes or no for a short press, so 12 gives true and 30 gives
    // false; escape is passed on as it is.
    k.enter = short_press(m.enter);
    k.escape = m.escape;
    k.up = m.up;
    k.down = m.down;
    k.up_hold = m.up_hold;
    k.down_hold = m.down_hold;
    return k;
}

// key_state_of hands out a copy, so a hold count changed in it has to be written back to take
// effect; the presses are not copied.
void keep_holds(MenuKeys& panel, const KeyState& keys) {
    panel.up_hold = keys.up_hold;
    panel.down_hold = keys.down_hold;
}

bool parameter_locked() {
    const DisplayWords& d = display_words();
    // Either source is enough to lock: the device's own flag bit or the input byte handed on by
    // the status block. The next two work alike with bits 1 and 2 and inputs 1 and 2.
    return (d.lock_flags & 1) != 0 || d.page_inputs[0] != 0;
}

bool configuration_locked() {
    const DisplayWords& d = display_words();
    return (d.lock_flags & 2) != 0 || d.page_inputs[1] != 0;
}

bool menu_locked() {
    const DisplayWords& d = display_words();
    return (d.lock_flags & 4) != 0 || d.page_inputs[2] != 0;
}

void menu_highlight(bool on) {
    MenuState& m = g_menu;
    // A cursor line outside the menu lines would address a slot that is not a menu line.
    if (m.cursor_line < 0 || m.cursor_line >= kMenuLines) {
        return;
    }
    ScreenLine& l = menu_line(m.cursor_line);
    if (l.attributes) {
        const int n = l.size - 1 < kMenuLineCells ? l.size - 1 : kMenuLineCells;
        std::memset(l.attributes, on ? 5 : 0, static_cast<size_t>(n));
    }
    l.dirty = 1;
}

void menu_render_line(int n) {
    MenuState& m = g_menu;
    ScreenLine& l = menu_line(n);
    const MenuEntry* item = m.current + (n - m.cursor_line);
    if (item <= m.table || item > m.last) {
        clear_line(l);
        return;
    }
    if ((item->flags & kMenuValue) || item->label != 0 || menu_cell_page(m.page_id)) {
        menu_render_item(*item, l);
        return;
    }
    // status_page_line has the first say on items without value or label; when it returns true, it
    // has dealt with the line.
    if (status_page_line(*item, l)) {
        return;
    }
    char text[64] = {};
    if (item->flags & kMenuBlockLine) {
        // One byte more than copy_text_field writes, so a name of full 16 characters still ends in
        // a zero.
        char name[17] = {};
        copy_text_field(item->id, 1, name);
        if (m.page_id == kPageOperatingList) {
            std::snprintf(text, sizeof text, "%.*s", 16, name);
        } else {
            std::snprintf(text, sizeof text, "%-.16s %9d", name, item->id);
        }
    } else if (item->text != 0) {
        std::snprintf(text, sizeof text, "%s", menu_text(item->text));
    }
    put_text(l, text);
}

// A page the menu leaves takes its edit with it, unwritten: the value's line and its
// descriptor go with the page (a mode change shows the main page, a download may rewrite
// the value), so an Enter on the next page must not confirm it.
void menu_open_page(const MenuEntry* table) {
    MenuState& m = g_menu;
    m.editing = false;
    m.render_state = 0;
    m.cursor_line = 0;
    // This reads page_id, not the table's id, so a caller that opens a page with a different
    // cursor rule has to set page_id first.
    m.cursor_hidden = m.page_id == kPageVparaList;
    m.table = table;
    m.current = table + 1;
    const MenuEntry* last = table + 1;
    // Each table needs at least one item and one flagged kMenuLast, otherwise this walk runs past
    // its end.
    while (!(last->flags & kMenuLast)) {
        ++last;
    }
    m.last = last;
    // These pages open with the cursor on their last item, as does the main page while the menu is
    // locked; menu_enter(1) moves it back to the first.
    if (table->id == 2322 || table->id == 2325 || (table->id == kPageMain && menu_lock_now())) {
        m.current = last;
        const int index = static_cast<int>(last - (table + 1));
        m.cursor_line = static_cast<int16_t>(index < 7 ? index : 7);
    }
}

int menu_push() {
    MenuState& m = g_menu;
    // A full stack is left unchanged and 0 returned.
    if (m.depth >= kMenuStackDepth) {
        return 0;
    }
    m.stack[m.depth++] = {m.table, m.current, m.last, m.cursor_line, m.list_kind};
    return 1;
}

// Restores the table and the cursor but draws nothing: a caller that stays on the level sets
// render_state to 0, which also brings page_id back in line. On an empty stack nothing changes and
// 0 is returned.
int menu_pop() {
    MenuState& m = g_menu;
    if (m.depth == 0) {
        return 0;
    }
    const MenuLevel& level = m.stack[--m.depth];
    m.editing = false; // as menu_open_page
    m.table = level.table;
    m.current = level.current;
    m.last = level.last;
    m.cursor_line = level.cursor_line;
    m.list_kind = level.list_kind;
    return 1;
}

// Mode 0 shows the main page and ends any jump. Mode 1 keeps the jump flags and lets
// menu_build_page fill the page from its first item, which is how jumps, refreshes and returns
// reach the operating-page list.
void menu_enter(int mode) {
    MenuState& m = g_menu;
    m.page_id = kPageMain;
    m.editing = false;
    m.title_layout = kMenuLayout;
    m.depth = 0;
    m.refresh_tick = 0;
    m.refresh_request = false;
    segment_editor_clear();
    if (mode == 0) {
        m.jump_flags = 0;
    }
    // Taken over here so that menu_run does not see the mode as changed and open the page a second
    // time. The lock is noted in mode 2 alone, where menu_run compares it outside a mode change.
    m.remembered_mode = m.device.requested_mode;
    if (m.device.requested_mode == 2) {
        m.remembered_lock = menu_locked();
    }
    // The watched words belong to the list being left; with the count at 0 menu_run reads none of
    // them.
    m.watch.watch_count = 0;
    m.watch.watch[0] = 0;
    m.watch_next = 0;
    menu_open_page(menu_locked() ? settings_table() : main_menu_table());
    if (mode == 1) {
        m.cursor_line = 0;
        m.current = m.table + 1;
        menu_build_page();
    }
}

void menu_start() {
    MenuState& m = g_menu;
    m.table = main_menu_table();
    m.current = m.table + 1;
    m.page_id = kPageMain;
    // Old targets and return blocks are dropped, so the first page opens without a jump left over
    // from earlier.
    display_words().call_target = 0;
    m.call_return = 0;
    m.jump_flags = 0;
    m.pending_reselect = 0;
    m.selected_block = 0;
    menu_build_page();
    // A list whose selected and last item is just an end or blank line has no page to open, so the
    // list itself is shown.
    const bool empty = m.current == m.last && (m.current->text == kTextEnd || m.current->text == kTextBlank);
    if (empty) {
        menu_enter(1);
        return;
    }
    menu_open_block_page();
}

void menu_open_block_page() {
    MenuState& m = g_menu;
    m.selected_block = m.current->id;
    OppageHead* record = oppage_head(m.selected_block);
    // A line of the operating-page list whose block hid (or went) since the list was built
    // opens nothing: the list is built anew, as its refresh would.
    if (m.page_id == kPageOperatingList && (record == nullptr || record->hidden != 0)) {
        menu_enter(1);
        return;
    }
    // A VPARA's page is a list the menu draws itself and keeps the display for; other types are
    // handed to the operating-page loop, which takes over with the next pass.
    if (record != nullptr && record->type == kTypeVpara) {
        m.page_id = kPageVparaList;
        m.owner = DisplayOwner::kMenu;
        char title[17] = {};
        std::memcpy(title, record->title, 16);
        menu_set_title(title);
        defer_page_callback(&menu_show_text_items);
        return;
    }
    m.page_id = kPageBlockOpen;
    m.render_state = 0;
    m.owner = DisplayOwner::kOperatingPage;
    display_words().page_in_view = m.selected_block;
    if (block_type(m.selected_block) == kTypeVuser) {
        if (VuserRecord* user = vuser_record(m.selected_block)) {
            user->opened = 1;
        }
    }
    (m.oppage_select ? m.oppage_select : &oppage_select)(m.selected_block, record);
}

void defer_page_callback(MenuHandlerFn callback) {
    MenuState& m = g_menu;
    // While a callback is waiting or running, another one is called at once: the main loop clears
    // the flag after the callback and a newly stored one would be lost. So menu_start, itself
    // deferred, opens a VPARA page and its items are shown straight away.
    if (m.deferring) {
        callback();
        return;
    }
    m.deferring = true;
    m.deferred = callback;
}

// The title-bar zones: the left one starts the operating pages, the middle one opens the
// date page, the right one the alarm page when an alarm asks for it. True when a page opened.
bool touch_zones() {
    MenuState& m = g_menu;
    MenuDeviceInputs& d = m.device;
    const DisplayWords& w = display_words();
    // While the selection list is in use, the title bar takes no touch. The zones are 0 to 95, 225
    // to 287 and from 289 on, in the top 32 rows.
    const bool list_idle = w.selection[0] == 0 && w.selection[1] == 0 && w.selection[2] == 0 && w.selection[3] == 0;
    if (d.touch_state != 2 || !list_idle || d.touch_y >= 32) {
        return false;
    }
    if (d.touch_x < 96) {
        if (state().device.run_state != kRunOnline) {
            return false;
        }
        menu_enter(0);
        m.owner = DisplayOwner::kMenu;
        defer_page_callback(&menu_start);
        return true;
    }
    if (d.touch_x > 224 && d.touch_x < 288) {
        if ((d.clock_flag == 1 || d.clock_lock == 0) && m.page_id != kPageDateTime) {
            menu_date_time();
            return true;
        }
        return false;
    }
    if (d.touch_x > 288 && d.alarm_request) {
        // The request is used up by the touch even if none of the blocks 41 to 46 exists;
        // otherwise the first that does is opened.
        d.alarm_request = false;
        for (int b = 41; b <= 46; ++b) {
            if (block_type(b) != 0) {
                m.selected_block = static_cast<int16_t>(b);
                m.page_id = kPageBlockOpen;
                m.owner = DisplayOwner::kOperatingPage;
                display_words().page_in_view = m.selected_block;
                (m.oppage_select ? m.oppage_select : &oppage_select)(b, oppage_head(b));
                return true;
            }
        }
    }
    return false;
}

int menu_run() {
    MenuState& m = g_menu;
    if (m.table == nullptr) {
        menu_enter(0);
    }
    if (touch_zones()) {
        return 0;
    }
    // The jumps are over and the list is shown again: the block the first one started from becomes
    // the selected one before the list is rebuilt.
    if (m.page_id == kPageOperatingList && m.pending_reselect != 0 && m.jump_flags == 0) {
        m.selected_block = m.pending_reselect;
        m.pending_reselect = 0;
        menu_enter(1);
    }
    // Pages of the storage services go when the USB stick comes or goes.
    const int low = m.page_id & 0xFF;
    if (low >= 7 && low <= 42 && m.device.usb_present != m.usb_seen) {
        menu_enter(0);
        m.owner = DisplayOwner::kMenu;
    }
    m.usb_seen = m.device.usb_present;
    // A change of the asked mode shows the main page that fits the lock.
    if (m.device.requested_mode != m.remembered_mode) {
        m.remembered_mode = m.device.requested_mode;
        m.remembered_lock = menu_locked();
        const MenuEntry* main = menu_locked() ? settings_table() : main_menu_table();
        if (m.table != main) {
            // The saved levels lead back from the page being left, so they are dropped with it.
            m.depth = 0;
            // The main page's own id before it opens: left from a VPARA's page, it would
            // otherwise take that page's hidden cursor, while Enter acts on its first line.
            m.page_id = main->id;
            menu_open_page(main);
            return 0;
        }
    }
    // The device asks for its date to be set.
    if (m.device.page_request == 20 && (m.device.clock_flags & 0x10) && m.page_id != kPageDateTime) {
        menu_device_settings();
        menu_date_time();
        return 0;
    }
    // An idle main page goes back to the operating pages on a device that starts with them.
    if (m.device.start_word == 40 && m.keys.idle_ticks >= 40 && (menu_locked() || m.cursor_line == 0) &&
        m.page_id == kPageMain && m.device.requested_mode == 2) {
        defer_page_callback(&menu_start);
        return 0;
    }
    // The operating-page list follows the hidden bytes of the records it watched.
    if (m.page_id == kPageOperatingList && m.device.requested_mode == 2 && m.watch.watch_count > 0) {
        if (m.watch_next >= m.watch.watch_count) {
            m.watch_next = 0;
        }
        // One record is looked at per pass, in turn: with 12 watched, a change is noticed within
        // 12 passes. It just sets the request, and the rebuild waits for the tick below.
        const int k = m.watch_next++;
        const auto* head = reinterpret_cast<const OppageHead*>(&state().data_pool[m.watch.watch[k]]);
        if (head->hidden != m.watch.watched_hidden[k]) {
            m.refresh_request = true;
        }
    }
    if (m.page_id != kPageBlockOpen && m.page_id != kPageVparaList && m.device.requested_mode == 2 &&
        menu_locked() != m.remembered_lock) {
        m.remembered_lock = menu_locked();
        m.refresh_request = true;
    }
    // Requests are acted on at each 50th pass at most, so several changes together cost one
    // rebuild; menu_enter sets the count back to 0.
    if (++m.refresh_tick >= 50) {
        m.refresh_tick = 0;
        if (m.refresh_request) {
            m.refresh_request = false;
            menu_enter(1);
            return 0;
        }
    }
    if (m.page_id == kPageVparaList) {
        const OppageHead* head = oppage_head(m.selected_block);
        if (head != nullptr && head->hidden != 0) {
            menu_enter(1);
            return 0;
        }
        // From here on Enter leaves the page instead of acting on an item, until a cursor key
        // shows the cursor again.
        if (m.keys.idle_ticks >= 600 && !m.cursor_hidden) {
            m.cursor_hidden = true;
            menu_highlight(false);
        }
    }
    if (m.page_id == kPageVparaList || m.page_id == kPageOperatingList) {
        title_message_tick();
    }
    status_pages_tick();
    render_step();
    if (m.rebuild_status) {
        m.rebuild_status = false;
        menu_pop();
        m.render_state = 0;
        m.cursor_hidden = false;
        status_io_rebuild();
        screen().set_layout(kMenuLayout, 0);
    }
    int result = 0;
    // Keys count once the page has been drawn in full; a press during the first two steps is
    // dropped, as presses are cleared at the end of the pass.
    if (m.render_state >= 2) {
        const MenuKeys& k = m.keys;
        const bool page20 = m.page_id == kPageVparaList;
        // A held key repeats from a count of 8, on the VPARA list at every fourth count, so at 8,
        // 12 and 16. idle_ticks must be 0, meaning a count without a key down does not move the
        // cursor.
        const bool down = (k.down || (k.down_hold >= kHoldRepeat && (!page20 || k.down_hold % 4 == 0))) &&
                          k.idle_ticks == 0;
        const bool up = (k.up || (k.up_hold >= kHoldRepeat && (!page20 || k.up_hold % 4 == 0))) && k.idle_ticks == 0;
        // One branch runs per pass, and an edit comes first: while it lasts, neither jumps nor
        // cursor keys reach the page.
        if (m.editing) {
            menu_edit_tick();
        } else if (m.page_id == kPageOperatingList && (display_words().call_target != 0 || m.goto_target != 0)) {
            perform_jump();
        } else if (page20 && display_words().call_target != 0) {
            // A call block asks for another page: the menu leaves the parameter page for the list.
            m.jump_flags |= (m.jump_flags & kJumpCalled) ? kJumpCallInCall : kJumpCallFromPage;
            menu_pop();
            menu_enter(1);
            m.page_id = kPageOperatingList;
        } else if (down) {
            key_down();
        } else if (up) {
            key_up();
        } else if (short_press(k.escape) && mode_reached() &&
                   !(m.page_id == kPageOperatingList && menu_locked())) {
            result = key_escape();
        } else if (short_press(k.enter) && mode_reached()) {
            key_enter();
        }
    }
    // Tested again because a key handled above may have given the display to an operating page,
    // whose item ids are not the menu's to publish.
    if (m.owner == DisplayOwner::kMenu && m.current) {
        m.current_item_id = m.current->id;
        m.current_value_block = (m.current->flags & kMenuValue) ? menu_value_block(*m.current) : 0;
    }
    return result;
}

void title_message_tick() {
    MenuState& m = g_menu;
    if (++m.message_calls < kMessageCalls) {
        return;
    }
    m.message_calls = 0;
    const InfoRecord* info = block_type(kInfoBlock) == kTypeInfo ? info_record(kInfoBlock) : nullptr;
    if (info == nullptr) {
        return;
    }
    // The search goes on behind the message shown last. With states 2 and 5 set, the title shows
    // text 2, then text 5, then the saved title, and starts over from 0.
    int n = m.message_next;
    while (info->head.hidden == 0 && n < 12 && info->state[n] == 0) {
        ++n;
    }
    ScreenLine& title = screen().table_line(m.title_layout, kTitleSlot);
    if (info->head.hidden == 0 && n < 12) {
        char text[32];
        std::snprintf(text, sizeof text, "\xA0\xA0\xA0\xA0 %-16.16s", info->text[n]);
        put_text(title, text);
        m.message_next = static_cast<int16_t>(n + 1);
    } else {
        put_text(title, m.saved_title.data());
        m.message_next = 0;
    }
}

void menu_language_changed() {
    MenuState& m = g_menu;
    // A page still being drawn draws in the new language from its next step on.
    if (m.owner != DisplayOwner::kMenu || m.table == nullptr || m.render_state < 2) {
        return;
    }
    if (const char* title = page_title()) {
        std::snprintf(m.saved_title.data(), m.saved_title.size(), "%s", title);
        // While a message is showing, just the saved title changes, and title_message_tick puts it
        // up in the new language afterwards.
        if (m.message_next == 0) {
            put_text(title_line(), m.saved_title.data());
            title_with_status();
        }
    }
    render_all_lines();
}

int menu_main_loop_pass() {
    MenuState& m = g_menu;
    int result = 0;
    if (m.owner == DisplayOwner::kMenu) {
        result = menu_run();
    } else if (oppage_loop() == 1) {
        // The page is left: the menu takes the display and the operating-page list does
        // what the page asked for.
        m.owner = DisplayOwner::kMenu;
        // Mode 1 leaves call_target, goto_target and the jump flags standing, so a jump the page
        // asked for is carried out from the list in the next pass.
        menu_enter(1);
    }
    if (m.deferring) {
        MenuHandlerFn callback = m.deferred;
        m.deferred = nullptr;
        if (callback) {
            callback();
        }
        // Cleared after the call, so that what the callback defers in turn runs inside it.
        m.deferring = false;
    }
    // A press lives for one pass, including the deferred callback; the hold counts and idle_ticks
    // are left, since repeats and timeouts build on them.
    m.keys.down = false;
    m.keys.up = false;
    m.keys.enter = 0;
    m.keys.escape = 0;
    m.keys.key1 = 0;
    screen().refresh(0);
    return result;
}

} // namespace zm::blockserver::display
