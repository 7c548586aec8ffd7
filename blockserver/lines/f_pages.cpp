#include "blockserver/lines/f_pages.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "blockserver/display/controller_pages.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/valarm.h"
#include "blockserver/display/value_format.h"
#include "blockserver/display/value_list_page.h"
#include "blockserver/display/vwert.h"
#include "blockserver/lines/f_alarms.h"
#include "blockserver/lines/f_editor.h"
#include "blockserver/lines/f_menu.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::fline {

namespace {

constexpr int kHoldRepeat = 8;
constexpr int16_t kPostEditTicks = 15;
constexpr int kIdleTimeout = 600;
constexpr int kCallIdleTicks = 10;
constexpr int16_t kJumpGone = 0x02;
constexpr int16_t kJumpReturn = 0x04;
constexpr int16_t kJumpGotoFromList = 0x20;
constexpr int16_t kJumpGotoMask = 0xd9;
constexpr uint8_t kFieldBlockNumber = 7;

struct KindEntry {
    int16_t type = 0;
    const FPageKind* base = nullptr;
    const FPageKind* sub = nullptr;
};
std::array<KindEntry, 32> g_kinds{};
bool g_block_pages = false; // the block types' own kinds are registered
FOppageState g_page;

bool short_press(int count) { return count >= 1 && count <= 29; }

uint8_t* record_bytes() { return reinterpret_cast<uint8_t*>(g_page.base); }

// Where a field's state byte lies, by its kind.
int state_offset(uint8_t kind) {
    switch (kind) {
    case 0: return 0;
    case 2: return 10;
    case 3: case 11: case 13: case 103: return 13;
    case 6: case 100: case 101: case 102: case 104: return 6;
    case 8: return 12; // a choice whose rule ids take four bytes each
    default: return 0;
    }
}

void highlight(int field, bool on) {
    if (field <= 0 || !g_page.kind) return;
    if (g_page.kind->highlight) {
        g_page.kind->highlight(field, on);
        return;
    }
    if (field > kShownLines) return;
    LineRecord& l = f_screen().lines[static_cast<size_t>(field - 1)];
    std::memset(l.attributes, on ? kCellCursor : kCellPlain, sizeof l.attributes);
    l.changed = 1;
}

void run_cycle() {
    if (g_page.kind && g_page.kind->cycle) g_page.kind->cycle();
}

void return_step() {
    // Leaving a page reached by a goto goes back to the page the goto came from.
    FOppageState& p = g_page;
    if (p.jump_flags & kJumpGone) {
        if (p.goto_return != 0) {
            p.jump_flags |= kJumpReturn;
            p.goto_target = p.goto_return;
            p.goto_return = 0;
        } else {
            p.jump_flags &= kJumpGotoMask;
        }
    }
    display::display_words().page_in_view = 0;
}

// After a page was left: the page a goto or its return names, when it has one.
bool follow_jump() {
    FOppageState& p = g_page;
    int16_t target = 0;
    if (p.jump_flags & kJumpGotoFromList) {
        p.jump_flags = static_cast<int16_t>((p.jump_flags & ~kJumpGotoFromList) | kJumpGone);
        p.goto_return = p.block;
        target = p.goto_target;
    } else if (p.jump_flags & kJumpReturn) {
        p.jump_flags &= kJumpGotoMask;
        target = p.goto_target;
    } else {
        return false;
    }
    p.goto_target = 0;
    display::OppageHead* head = target > 0 ? display::oppage_head(target) : nullptr;
    if (!head) {
        p.jump_flags &= kJumpGotoMask;
        p.goto_return = 0;
        return false;
    }
    fline_oppage_select(target, head);
    return true;
}

void show_kind(const FPageKind* kind) {
    g_page.kind = kind;
    g_page.cursor = 0;
    g_page.editing = false;
    g_page.edited = -1;
    f_menu().owns_display = false;
    if (kind && kind->open) kind->open();
}

// ---- the value list page of VWERT ----

display::VwertRecord* vwert() { return reinterpret_cast<display::VwertRecord*>(g_page.base); }

// The line text of value line i (0..5).
std::string vwert_line(int i) {
    const display::VwertRecord* r = vwert();
    char name[17] = {}, unit[17] = {}, value[24] = {}, out[64] = {};
    std::memcpy(name, r->name[i], 16);
    std::memcpy(unit, r->unit[i], 16);
    const uint8_t mode = r->modes[i];
    // Analog, time and bit-pattern lines have their value and state in the analog records.
    const bool analog =
        mode == display::kLineAnalog || mode == display::kLineTime || mode == display::kLineText;
    const uint8_t show = analog ? r->analog_edit[i].display : r->digital_edit[i].display;
    if (show == 2) return "";
    if (mode == display::kLineText) {
        // The entry of its TEXT blocks that its value names, in the value's ten cells.
        int16_t blocks[10];
        std::memcpy(blocks, r->text_blocks[i], sizeof blocks);
        display::format_text_block_entry(value, r->analog[i], blocks, 10, display::text_block_source(), 10);
        value[10] = 0;
    } else if (mode == display::kLineAnalog) {
        display::format_float(value, r->analog[i], r->analog_edit[i].decimals & 3, 1, 10);
        value[10] = 0;
    } else if (mode == display::kLineTime) {
        display::format_min_sec(value, r->analog[i], 10);
        value[10] = 0;
    } else if (mode == display::kLineMenu) {
        std::snprintf(value, sizeof value, "%10s", "->");
    } else {
        std::snprintf(value, sizeof value, "%10s", f_text(r->digital[i] != 0 ? kTextOn : kTextOff));
    }
    std::snprintf(out, sizeof out, "%-8.8s%10.10s %-6.6s", name, value, unit);
    return out;
}

void set_line(int n, const std::string& text) {
    LineRecord& l = f_screen().lines[static_cast<size_t>(n)];
    const size_t len = text.size() < kLineCells ? text.size() : kLineCells;
    if (std::strncmp(l.text, text.c_str(), kLineCells) == 0 && l.text[len] == 0) return;
    std::memset(l.text, 0, sizeof l.text);
    std::memcpy(l.text, text.data(), len);
    l.changed = 1;
}

void vwert_draw_links() {
    const display::VwertRecord* r = vwert();
    char t[32] = {};
    platform::snprintf_c(t, sizeof t, r->next_page ? "\x18 %03d" : "", r->next_page);
    set_line(0, t);
    platform::snprintf_c(t, sizeof t, r->prev_page ? "\x19 %03d" : "", r->prev_page);
    set_line(7, t);
}

void vwert_cycle() {
    for (int i = 0; i < 6; ++i) {
        // The line being edited, and for a while the one just edited, keep what the editor shows.
        if (g_page.edited == i + 2 && (g_page.editing || g_page.post_edit_hold > 0)) continue;
        set_line(i + 1, vwert_line(i));
    }
    vwert_draw_links();
}

void vwert_open() {
    f_clear_lines();
    f_page_setup(8, 0);
    f_set_title(std::string(g_page.base->title, strnlen(g_page.base->title, 16)).c_str());
    vwert_cycle();
}

bool vwert_edit(int field) {
    display::VwertRecord* r = vwert();
    const int i = field - 2;
    if (i < 0 || i > 5) return false;
    LineRecord& l = f_screen().lines[static_cast<size_t>(field - 1)];
    display::EditItem e{};
    const uint8_t mode = r->modes[i];
    if (mode == display::kLineAnalog || mode == display::kLineTime || mode == display::kLineText) {
        display::AnalogEdit& a = r->analog_edit[i];
        e.kind = mode == display::kLineTime   ? display::kEditMinSec
                 : mode == display::kLineText ? display::kEditTextEntry
                                              : display::kEditFloat;
        e.value = &a.value;
        e.float_min = a.min;
        e.float_max = a.max;
        e.decimals = a.decimals & 3;
        e.write_flag = &a.done;
    } else if (mode == display::kLineDigital) {
        display::DigitalEdit& d = r->digital_edit[i];
        e.kind = display::kEditShort;
        e.value = &d.value;
        e.short_min = 0;
        e.short_max = 1;
        e.write_flag = &d.done;
    } else {
        return false;
    }
    std::memset(l.attributes, 0, sizeof l.attributes);
    if (!fline_editor_start(e, g_page.block, l.text + 8, l.attributes + 8, 10, &l.changed))
        return false;
    if (mode == display::kLineText) {
        // The entries of the line's TEXT blocks; the record is packed, the editor keeps a copy.
        static int16_t blocks[10];
        std::memcpy(blocks, r->text_blocks[i], sizeof blocks);
        f_editor().set_text_blocks(blocks, 10, &display::text_block_source());
    }
    if (mode == display::kLineDigital) {
        // Under edit a digital line shows the words the line shows, its unit behind them.
        static char off[17], on[17];
        char unit[7] = {};
        std::memcpy(unit, r->unit[i], 6);
        std::snprintf(off, sizeof off, "%10.10s %-5.5s", f_text(kTextOff), unit);
        std::snprintf(on, sizeof on, "%10.10s %-5.5s", f_text(kTextOn), unit);
        f_editor().set_target(l.text + 8, reinterpret_cast<char*>(l.attributes + 8), 10, &l.changed, 0, off,
                              on);
    }
    return true;
}

// Key 1 on a value line: its radio, toggle and push-button lines change with it, a push
// button while the key is held.
void vwert_key1(int field) {
    const display::MenuKeys& k = f_menu().keys;
    if (display::list_line_key(*vwert(), field - 1, k.key1_hold == 1, k.key1_hold != 0) != 0)
        vwert_cycle();
}

// The kinds of the VWERT lines as fields: 2..7 the lines, 1 and 8 the links.
std::array<FField, 9> g_vwert_fields{};
FPageKind g_vwert_kind{
    8, g_vwert_fields.data(), 8, vwert_open, vwert_cycle, nullptr, vwert_key1, vwert_edit, nullptr};

bool list_line_selectable(int field) {
    const display::VwertRecord* r = vwert();
    if (field == 1) return r->next_page != 0;
    if (field == 8) return r->prev_page != 0;
    const int i = field - 2;
    const bool analog = r->modes[i] == display::kLineAnalog || r->modes[i] == display::kLineTime ||
                        r->modes[i] == display::kLineText;
    return (analog ? r->analog_edit[i].display : r->digital_edit[i].display) == 0;
}

int list_skip(int from, int dir) {
    for (int f = from, n = 0; n <= 9; ++n, f += dir) {
        if (f < 0) f = 8;
        if (f > 8) f = 0;
        if (f == 0 || list_line_selectable(f)) return f;
    }
    return 0;
}

// ---- the alarm list ----

void alarm_open() {
    // Opened from an alarm block's line, the list takes that block's head; opened on its
    // own, the record keeps the one it has.
    f_alarm_record().base_block = display::block_type(g_page.block) == display::kTypeValarm ? g_page.block : 0;
    // Every opening starts on the first line, as the colour line's list does.
    FAlarmList& list = f_alarm_list();
    list.cursor = list.top = list.refresh = 0;
    alarm_list_build();
    alarm_list_show();
}
FPageKind g_alarm_kind{9, nullptr, 0, alarm_open, alarm_list_refresh, alarm_list_keys, nullptr, nullptr, nullptr};

int field_count() { return g_page.kind ? g_page.kind->count : 0; }

} // namespace

FOppageState& f_oppage() { return g_page; }

void reset_f_pages() {
    g_page = FOppageState{};
    g_kinds = {};
    g_block_pages = false;
    display::segment_editor_clear();
}

void fline_set_page_kind(int16_t type, const FPageKind* base, const FPageKind* sub) {
    for (KindEntry& k : g_kinds) {
        if (k.type == type || k.type == 0) {
            k = KindEntry{type, base, sub};
            return;
        }
    }
}

void fline_oppage_select(int16_t block, display::OppageHead* record, bool sub) {
    if (!g_block_pages) {
        g_block_pages = true;
        fline_register_block_pages();
    }
    if (!sub) {
        const int16_t type = record ? record->type : display::block_type(block);
        g_page.base_kind = nullptr;
        g_page.sub_kind = nullptr;
        if (type == display::kTypeVwert) g_page.base_kind = &g_vwert_kind;
        // Every alarm block's page is the one list of all their alarms.
        if (type == display::kTypeValarm) g_page.base_kind = &g_alarm_kind;
        for (const KindEntry& k : g_kinds) {
            if (k.type == type && k.type != 0) {
                g_page.base_kind = k.base;
                g_page.sub_kind = k.sub;
            }
        }
        g_page.base = record;
        g_page.block = block;
        g_page.block_record = display::oppage_head(block);
        g_page.block_type = display::block_type(block);
    }
    display::display_words().page_in_view = block;
    show_kind(sub ? g_page.sub_kind : g_page.base_kind);
}

void fline_open_block(int16_t block) {
    display::OppageHead* r = display::oppage_head(block);
    if (r) fline_oppage_select(block, r);
}

void fline_alarm_page_open() {
    g_page.base = &f_alarm_record().head;
    g_page.block = 0;
    g_page.base_kind = &g_alarm_kind;
    g_page.sub_kind = nullptr;
    show_kind(&g_alarm_kind);
}

void fline_cursor_skip() {
    const FPageKind* kind = g_page.kind;
    if (!kind || !kind->fields || !g_page.base) return;
    const display::MenuKeys& k = f_menu().keys;
    const int dir = k.up_hold != 0 ? -1 : 1;
    const uint8_t* rec = record_bytes();
    for (int n = 0; n <= kind->count && g_page.cursor != 0; ++n) {
        const FField& f = kind->fields[g_page.cursor];
        if (f.kind == 0 && f.offset == 0) break;
        if (rec[f.offset + static_cast<uint32_t>(state_offset(f.kind))] == 0) break;
        int next = g_page.cursor + dir;
        if (next < 0) next = kind->count;
        if (next > kind->count) next = 0;
        g_page.cursor = static_cast<int16_t>(next);
    }
}

namespace {

// True when the block of the page no longer has the record or type it had when the page
// opened: the block went, or its number belongs to another block now. The alarm list opened
// on its own has no block.
bool record_replaced() {
    const FOppageState& p = g_page;
    return p.block != 0 &&
           (display::oppage_head(p.block) != p.block_record || display::block_type(p.block) != p.block_type);
}

} // namespace

int fline_oppage_loop() {
    FOppageState& p = g_page;
    if (!p.kind) return 1;
    // A block that hides takes its page with it, an edit under way too; so does one whose
    // record is no longer the page's, before anything reads it.
    if (p.base != nullptr && (record_replaced() || p.base->hidden != 0)) {
        p.editing = false;
        return_step();
        return 1;
    }
    display::MenuKeys& k = f_menu().keys;
    // No touch panel on the F line: the tick begins with the title rotation.
    f_title_message_tick();
    // Key 1 let go flips the page toggle, unless it opened the segment editor.
    if (k.key1 != 0 && p.base && !p.base->locked && !display::segment_editor_active()) p.base->toggle ^= 1;
    if (p.post_edit_hold > 0 && --p.post_edit_hold == 0) p.edited = -1;
    // The segment editor, while open, takes the tick; leaving it shows the profile again.
    if (display::segment_editor_active()) {
        display::KeyState ks = display::key_state_of(k);
        if (display::segment_editor_step(ks) != 0) {
            display::segment_editor_clear();
            fline_oppage_select(p.block, p.base);
        }
        return 0;
    }
    if (p.editing) {
        if (p.kind->fields && p.edited > 0 && p.edited <= p.kind->count) {
            const bool held = k.idle_ticks == 0;
            display::output_field_keys(record_bytes(), p.kind->fields[p.edited].offset, held && k.up_hold > 0,
                                       held && k.down_hold > 0);
        }
        if (fline_editor_key(k) != 0) {
            if (p.kind->commit) p.kind->commit();
            p.editing = false;
            p.post_edit_hold = kPostEditTicks;
            highlight(p.cursor, true);
        }
        run_cycle();
        return 0;
    }
    display::DisplayWords& d = display::display_words();
    if (d.call_target != 0 && k.idle_ticks > kCallIdleTicks) return 1;
    if (k.idle_ticks >= kIdleTimeout && p.cursor != 0) {
        highlight(p.cursor, false);
        p.cursor = 0;
    }
    if (p.kind->keys) {
        if (p.kind->keys() != 0) {
            return_step();
            return 1;
        }
        run_cycle();
        return 0;
    }
    const bool enter = short_press(k.enter);
    if (enter && p.cursor == 0) {
        // No Escape key: Enter without a field leaves a sub-page for its base, else the page.
        if (p.kind->fields && p.kind->fields[0].kind == 1) {
            fline_oppage_select(p.block, p.base);
            return 0;
        }
        return_step();
        return 1;
    }
    const bool list = p.kind->layout == 8 && p.kind == &g_vwert_kind;
    if (enter) {
        if (list && (p.cursor == 1 || p.cursor == field_count())) {
            const display::VwertRecord* r = vwert();
            const int16_t link = p.cursor == 1 ? r->next_page : r->prev_page;
            const int16_t target = link != 0 ? link : p.block;
            display::OppageHead* head = display::oppage_head(target);
            fline_oppage_select(target, head ? head : p.base);
            return 0;
        }
        if (list && vwert()->modes[p.cursor - 2] == kFieldBlockNumber) {
            if (!(p.jump_flags & kJumpGone)) {
                p.jump_flags |= kJumpGotoFromList;
                p.goto_target = vwert()->digital[p.cursor - 2];
                return 1;
            }
        } else if (!list && p.kind->fields && p.kind->fields[p.cursor].kind == 0) {
            const FField& f = p.kind->fields[p.cursor];
            if (record_bytes()[f.offset] == 0 && p.sub_kind) fline_oppage_select(p.block, p.base, true);
            return 0;
        } else if (p.kind->edit && !(p.base && p.base->locked) && p.kind->edit(p.cursor)) {
            p.editing = true;
            p.edited = p.cursor;
            p.post_edit_hold = 0;
            return 0;
        }
    }
    // A press moves the cursor whatever the idle count; a repeat only while the key is held,
    // as its counter decays after the release.
    const bool held = k.idle_ticks == 0;
    const bool down = k.down || (held && k.down_hold >= kHoldRepeat && k.down_hold % 4 == 0);
    const bool up = k.up || (held && k.up_hold >= kHoldRepeat && k.up_hold % 4 == 0);
    if ((up || down) && !enter) {
        const int dir = down ? 1 : -1;
        highlight(p.cursor, false);
        int next = p.cursor + dir;
        if (next < 0) next = field_count();
        if (next > field_count()) next = 0;
        if (list) {
            p.cursor = static_cast<int16_t>(list_skip(next, dir));
        } else if (p.kind->skip) {
            p.cursor = static_cast<int16_t>(p.kind->skip(next, dir));
        } else {
            p.cursor = static_cast<int16_t>(next);
            fline_cursor_skip();
        }
        highlight(p.cursor, true);
    }
    // Key 1 held or just let go on a field: the kind's handler.
    if ((k.key1_hold != 0 || k.key1 != 0) && p.cursor != 0 && p.kind->key1)
        p.kind->key1(p.cursor - 1);
    run_cycle();
    return 0;
}

void f_menu_restart() {
    g_page = FOppageState{};
    display::segment_editor_clear();
    display::display_words().page_in_view = 0;
    reset_f_editor();
    FMenuState& m = f_menu();
    m.editing = false;
    m.selected_block = 0;
    m.deferred = nullptr; // a page built at the end of the tick would land on the main menu
    f_menu_start();
}

void f_main_loop_pass() {
    FMenuState& m = f_menu();
    if (!m.open_block) m.open_block = fline_open_block;
    if (m.owns_display) {
        f_menu_step();
    } else if (fline_oppage_loop() != 0 && !follow_jump()) {
        f_menu_return();
    }
    if (m.deferred) {
        void (*callback)() = m.deferred;
        m.deferred = nullptr;
        callback();
    }
    f_display_tick();
    m.keys.up = m.keys.down = false;
}

} // namespace zm::blockserver::fline
