#include "blockserver/display/page_loop.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/display/alarm_page.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/menu_values.h"
#include "blockserver/display/output_pages.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/trend_page.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vuser.h"
#include "blockserver/display/value_list_page.h"
#include "blockserver/display/vwert.h"

namespace zm::blockserver::display {
namespace {

constexpr int kShortPress = 30;
constexpr int kHoldRepeat = 8;
constexpr int16_t kPostEditTicks = 15;
constexpr int kIdleTimeout = 600;
constexpr int kCallIdleTicks = 10;
constexpr uint8_t kFieldBlockNumber = 7; // a value list line whose value is a block number

OppageState g_page;
AlarmPage g_alarm;

// The alarm list and the user page are drawn by their own modules.
void alarm_open() { g_alarm.open(g_page.block); }
void alarm_cycle() { g_alarm.cycle(); }
int alarm_keys() {
    KeyState k = menu_key_state();
    const int leave = g_alarm.keys(k);
    // A repeat step starts the key's count over: the next step comes six ticks on, and a
    // count that decays after the release stays below the repeat.
    keep_holds(menu().keys, k);
    if (leave) {
        device_display().screen().set_layout(7, 0);
    }
    return leave;
}
void user_open() {
    Screen& s = device_display().screen();
    for (int n = 1; n < 45; ++n) {
        ScreenLine& l = s.table_line(10, n);
        if (l.size > 0 && l.attributes) {
            std::memset(l.text, 0, static_cast<size_t>(l.size));
        }
    }
    s.set_layout(10, 0);
}

// The staging value of a field of a page's own table while it is edited.
FieldEdit g_edit;

// The text of the field edited last: its page's cycle leaves those cells alone.
const char* edited_text();

OppageHead* page_base() { return g_page.base; }

void controller_open() { controller_page_open(device_display(), page_base()); }
void controller_cycle() { controller_page_mode(device_display(), edited_text()); }
void controller_sub_open() { controller_page_status(device_display(), page_base()); }
void controller_tuning_cycle() { controller_page_tuning(device_display(), edited_text()); }
void controller_params_cycle() { controller_page_params(device_display(), edited_text()); }
PageFields controller_main_table() { return controller_fields(page_base()->type, false); }
PageFields controller_sub_table() { return controller_fields(page_base()->type, true); }
void list_open() { list_page_open(device_display(), page_base()); }
void list_cycle() { list_page_cycle(device_display(), edited_text()); }
int list_skip(int from, int dir) { return list_page_skip(page_base(), from, dir); }
// Key 1 on a line: radio and toggle lines act on the first tick of the press, a push button
// follows the key until it is released.
void list_key(int n) {
    const MenuKeys& k = menu().keys;
    list_page_key(device_display(), n, k.key1_hold == 1, k.key1_hold != 0);
}
void output_open() { output_page_open(device_display(), page_base()); }
void output_cycle() { output_page_cycle(device_display(), edited_text()); }
PageFields output_table() { return output_fields(page_base()->type); }
void bar_open() { bar_page_open(device_display(), page_base()); }
void bar_cycle() { bar_page_cycle(device_display(), edited_text()); }
int bar_skip(int from, int dir) { return bar_page_skip(page_base(), from, dir); }
void trend_open() { trend_page_open(device_display(), page_base()); }
void trend_cycle() { trend_page_cycle(device_display(), nullptr); }
int trend_keys() { return trend_page_keys(device_display(), menu_key_state()); }
void profile_open() { profile_page_open(device_display(), page_base()); }
void profile_cycle() {
    // Key 1 held on the page asks for the segment editor; its release then finds the editor
    // active and leaves the page toggle alone.
    const MenuKeys& k = menu().keys;
    const DisplayWords& d = display_words();
    if (k.key1_hold == kSegmentEditorHold && page_base()->locked == 0 && d.selection[0] == 0 && !segment_editor_active()) {
        segment_editor_request();
    }
    profile_page_cycle(device_display(), edited_text());
}
// 0 while the segment editor is closed, 1 when it took the tick, 2 when it asks to leave.
int profile_segment_step() {
    if (!segment_editor_active()) {
        return 0;
    }
    KeyState k = menu_key_state();
    const int step = segment_editor_step(device_display(), k);
    keep_holds(menu().keys, k);
    if (step != 0) {
        segment_editor_clear();
        return 2;
    }
    return 1;
}

std::array<PageKindEntry, static_cast<size_t>(PageKind::kCount)> g_kinds = [] {
    std::array<PageKindEntry, static_cast<size_t>(PageKind::kCount)> k{};
    auto at = [&k](PageKind p) -> PageKindEntry& { return k[static_cast<size_t>(p)]; };
    at(PageKind::kUser).layout = 10;
    at(PageKind::kUser).open = &user_open;
    at(PageKind::kAlarm).layout = 9;
    at(PageKind::kAlarm).open = &alarm_open;
    at(PageKind::kAlarm).cycle = &alarm_cycle;
    at(PageKind::kAlarm).keys = &alarm_keys;
    at(PageKind::kOutput) = {.layout = 7, .open = &output_open, .cycle = &output_cycle, .page_fields = &output_table};
    at(PageKind::kTrend) = {.layout = 5, .open = &trend_open, .cycle = &trend_cycle, .keys = &trend_keys};
    at(PageKind::kProfile) = {.layout = 2, .open = &profile_open, .cycle = &profile_cycle,
                              .segment_step = &profile_segment_step, .page_fields = &profile_fields};
    at(PageKind::kController) = {
        .layout = 1, .open = &controller_open, .cycle = &controller_cycle, .page_fields = &controller_main_table};
    at(PageKind::kControllerTuning) = {.layout = 7, .sub_page = true, .sub_lock_at = controller_sub_lock_at(),
                                       .open = &controller_sub_open, .cycle = &controller_tuning_cycle,
                                       .page_fields = &controller_sub_table};
    at(PageKind::kControllerParams) = at(PageKind::kControllerTuning);
    at(PageKind::kControllerParams).cycle = &controller_params_cycle;
    at(PageKind::kValueList) = {.layout = 8, .open = &list_open, .cycle = &list_cycle, .key = &list_key,
                                .skip = &list_skip, .page_fields = &list_fields};
    at(PageKind::kBar) = {
        .layout = 4, .open = &bar_open, .cycle = &bar_cycle, .skip = &bar_skip, .page_fields = &bar_fields};
    at(PageKind::kBar2) = at(PageKind::kBar);
    at(PageKind::kBar2).layout = 3;
    return k;
}();

Screen& screen() { return device_display().screen(); }

bool short_press(int count) { return count >= 1 && count < kShortPress; }

uint8_t* record_bytes() {
    return reinterpret_cast<uint8_t*>(g_page.current ? g_page.current : g_page.base);
}

const OppageField* field(int n) {
    const PageKindEntry* e = g_page.entry;
    return e && e->fields && !e->page_fields && n >= 1 && n <= e->count ? &e->fields[n] : nullptr;
}

bool own_table() { return g_page.entry != nullptr && g_page.entry->page_fields != nullptr; }

const PageField* page_field(int n) {
    if (!own_table()) {
        return nullptr;
    }
    const PageFields t = g_page.entry->page_fields();
    return t.fields && n >= 1 && n <= t.count ? &t.fields[n] : nullptr;
}

int field_count() {
    if (g_page.entry == nullptr) {
        return 0;
    }
    return own_table() ? g_page.entry->page_fields().count : g_page.entry->count;
}

// The cells of field n, whichever table the page has.
ScreenLine* cells_of(int n) {
    if (const PageField* f = page_field(n)) {
        return &screen().table_line(g_page.layout, f->slot);
    }
    const OppageField* f = field(n);
    return f && f->slot >= 0 ? &screen().table_line(g_page.layout, f->slot) : nullptr;
}

ScreenLine* field_line(const OppageField& f) {
    return f.slot >= 0 ? &screen().table_line(g_page.layout, f.slot) : nullptr;
}

int field_width(const OppageField& f, const ScreenLine& l) { return f.width > 0 ? f.width : l.size - 1; }

void highlight(int n, bool on) {
    if (const PageField* pf = page_field(n)) {
        highlight_cell(g_page.layout, pf->slot, on);
        return;
    }
    const OppageField* f = field(n);
    ScreenLine* l = f ? field_line(*f) : nullptr;
    if (l == nullptr || l->attributes == nullptr) {
        return;
    }
    std::memset(l->attributes, on ? 5 : 0, static_cast<size_t>(field_width(*f, *l)));
    l->dirty = 1;
}

// The state byte of a field's value: nonzero when the field is only shown.
uint8_t state_byte(const OppageField& f) {
    const uint8_t* v = record_bytes() + f.offset;
    switch (f.format) {
    case FieldFormat::kFloat: return v[13];
    case FieldFormat::kShort: return v[6];
    case FieldFormat::kChoice: return v[12];
    case FieldFormat::kChoicePacked: return v[10];
    default: return v[0];
    }
}

bool locked() { return g_page.base != nullptr && g_page.base->locked != 0; }

// From a new cursor index the fields that cannot be edited are passed over, wrapping.
int skip_fields(int from, int dir) {
    const PageKindEntry* e = g_page.entry;
    if (e == nullptr || locked()) {
        return 0;
    }
    if (e->skip) {
        return e->skip(from, dir);
    }
    const int count = field_count();
    int n = from;
    for (int tries = 0; tries <= count + 1; ++tries) {
        if (n == 0) {
            return 0;
        }
        const OppageField* f = field(n);
        const PageField* pf = page_field(n);
        if ((f != nullptr && state_byte(*f) == 0) || (pf != nullptr && page_field_state(record_bytes(), *pf) == 0)) {
            return n;
        }
        n += dir;
        if (n < 0) n = count;
        if (n > count) n = 0;
    }
    return 0;
}

// Escape on a page reached by a call or a goto asks the list to go back; true when the page is
// to be left.
void return_step() {
    MenuState& m = menu();
    DisplayWords& d = display_words();
    if (m.jump_flags & kJumpCalled) {
        if (m.call_return != 0) {
            m.jump_flags |= kJumpReturn;
            d.call_target = m.call_return;
            m.call_return = 0;
        } else {
            m.jump_flags &= kJumpCallMask;
        }
    } else if (m.jump_flags & kJumpGone) {
        if (m.goto_return != 0) {
            m.jump_flags |= kJumpReturn;
            m.goto_target = m.goto_return;
            m.goto_return = 0;
        } else {
            m.jump_flags &= kJumpGotoMask;
        }
    }
}

// Prepares the editor for field n over its cells; false when the field is only shown.
bool begin_edit(int n) {
    const OppageField* f = field(n);
    ScreenLine* l = f ? field_line(*f) : nullptr;
    if (f == nullptr || l == nullptr || state_byte(*f) != 0) {
        return false;
    }
    uint8_t* v = record_bytes() + f->offset;
    EditItem e{};
    e.code = static_cast<int16_t>(n);
    switch (f->format) {
    case FieldFormat::kFloat: {
        e.kind = f->kind;
        e.value = v;
        std::memcpy(&e.float_min, v + 4, 4);
        std::memcpy(&e.float_max, v + 8, 4);
        // The field's own decimals: an edited value shows them as the page does.
        e.decimals = v[12];
        e.write_flag = v + 14;
        break;
    }
    case FieldFormat::kShort:
        e.kind = kEditShort;
        e.value = v;
        std::memcpy(&e.short_min, v + 2, 2);
        std::memcpy(&e.short_max, v + 4, 2);
        e.write_flag = v + 7;
        break;
    case FieldFormat::kChoice:
    case FieldFormat::kChoicePacked: {
        const bool packed = f->format == FieldFormat::kChoicePacked;
        uint32_t prev = 0, next = 0;
        std::memcpy(&prev, v + (packed ? 2 : 4), 4);
        std::memcpy(&next, v + (packed ? 6 : 8), 4);
        e.kind = kEditShort;
        e.value = v;
        e.short_min = e.short_max = kEnumerated;
        e.prev_choice = page_choice_rule(prev);
        e.next_choice = page_choice_rule(next);
        e.write_flag = v + (packed ? 11 : 13);
        break;
    }
    default: return false;
    }
    ValueEditor& ed = device_display().editor;
    ed.begin(e, g_page.block);
    ed.set_target(l->text, l->attributes, field_width(*f, *l), &l->dirty, static_cast<int16_t>(menu_text_index(f->text)));
    return true;
}

// The list page's lines whose value key 1 changes (radio, toggle, push button, block link).
bool key_driven(uint8_t kind) { return kind == 100 || kind == 101 || kind == 102 || kind == 104; }

// Starts the editor on field n of the page's own table over a staging value; false when the
// field gives no value to edit.
bool begin_page_edit(int n) {
    const PageField* f = page_field(n);
    ScreenLine* l = cells_of(n);
    if (f == nullptr || l == nullptr || l->size < 2) {
        return false;
    }
    if (g_page.kind == PageKind::kValueList && key_driven(f->kind)) {
        return false;
    }
    EditItem item{};
    if (!page_field_item(record_bytes(), *f, &g_edit, &item)) {
        return false;
    }
    item.code = static_cast<int16_t>(n);
    const VwertRecord* list = g_page.kind == PageKind::kValueList ? vwert_record(g_page.block) : nullptr;
    const int line = n - 2;
    if (list != nullptr && line >= 0 && line < 6 && item.kind == kEditShort) {
        // A digital line's record holds no bounds: it is 0 or 1.
        item.short_min = 0;
        item.short_max = 1;
    }
    ValueEditor& ed = device_display().editor;
    ed.begin(item, g_page.block);
    if (list != nullptr && line >= 0 && line < 6 && item.kind == kEditShort) {
        // A digital line steps between its two texts, the name for 0 and the unit for 1.
        static char off[17], on[17];
        std::memcpy(off, list->name[line], 16);
        std::memcpy(on, list->unit[line], 16);
        ed.set_target(l->text, l->attributes, l->size - 1, &l->dirty, 0, off, on);
    } else {
        if (list != nullptr && line >= 0 && line < 6 && f->kind == kFieldText) {
            // The record is packed: the editor keeps an aligned copy of the line's list.
            static int16_t blocks[10];
            std::memcpy(blocks, list->text_blocks[line], sizeof blocks);
            ed.set_text_blocks(blocks, 10, &text_block_source());
        }
        // The value keeps to the cells the slot's box shows: a wider buffer would push a
        // right-aligned number out of sight.
        const int width = shown_cells(*l);
        ed.set_target(l->text, l->attributes, width, &l->dirty, static_cast<int16_t>(menu_text_index(f->text)));
    }
    if (output_field_keys_only(record_bytes(), f->offset)) {
        editor_keys_only(ed);
    }
    return true;
}

// The value list page's first field goes up to the record's next page, its last down to the
// previous one: the page is opened again for that block.
bool switch_list_page(bool up) {
    OppageState& p = g_page;
    const VwertRecord* r = vwert_record(p.block);
    if (r == nullptr) {
        return false;
    }
    const int target = up ? r->next_page : r->prev_page;
    OppageHead* head = target >= 1 && target <= kMaxBlockNumber ? oppage_head(target) : nullptr;
    if (head == nullptr || target == p.block) {
        return false;
    }
    highlight(p.cursor, false);
    menu().selected_block = static_cast<int16_t>(target);
    display_words().page_in_view = static_cast<int16_t>(target);
    p.block = static_cast<int16_t>(target);
    p.base = p.current = head;
    p.cursor = 0;
    if (p.entry->open) {
        p.entry->open();
    }
    return true;
}

// A line naming another block asks the operating-page list for a goto to that block's page;
// false when it names this block or none.
bool goto_block(int target) {
    if (target == g_page.block || target < 1 || target > kMaxBlockNumber || block_type(target) == 0) {
        return false;
    }
    MenuState& m = menu();
    m.jump_flags |= kJumpGotoFromList;
    m.goto_target = static_cast<int16_t>(target);
    menu_enter(1);
    return true;
}

bool list_page_end(int cursor, bool up, bool down) {
    return g_page.kind == PageKind::kValueList && ((cursor == 1 && up) || (cursor == field_count() && down));
}

void run_cycle() {
    if (g_page.entry && g_page.entry->cycle) {
        g_page.entry->cycle();
    }
}

const char* edited_text() {
    ScreenLine* l = g_page.edited >= 0 ? cells_of(g_page.edited) : nullptr;
    return l ? l->text : nullptr;
}

} // namespace

const PageKindEntry& page_kind_entry(PageKind kind) { return g_kinds[static_cast<size_t>(kind)]; }

void set_page_kind(PageKind kind, const PageKindEntry& entry) { g_kinds[static_cast<size_t>(kind)] = entry; }

PageKind page_kind_of(int type, const OppageHead* record) {
    switch (type) {
    case 180: return PageKind::kUser;
    case 109: return PageKind::kAlarm;
    case 110: case 115: case 129: case 19: case 77: return PageKind::kOutput;
    case 99: return PageKind::kTrend;
    case 24: case 27: return PageKind::kProfile;
    case 90: case 93: case 91: return PageKind::kController;
    case 1090: case 1091: return PageKind::kControllerTuning;
    case 1093: return PageKind::kControllerParams;
    case 96: return PageKind::kValueList;
    case 97: {
        const auto* bar = reinterpret_cast<const VbarRecord*>(record);
        return bar != nullptr && bar->position != 0 ? PageKind::kBar2 : PageKind::kBar;
    }
    default: return PageKind::kNone;
    }
}

OppageState& oppage_state() { return g_page; }

void reset_oppage_state() {
    g_page = OppageState{};
    g_alarm = AlarmPage{};
}

void oppage_select(int block, OppageHead* record) {
    g_page.cursor = 0;
    g_page.editing = false;
    g_page.edited = -1;
    int type = 0;
    if (record == nullptr) {
        if (g_page.base == nullptr) {
            return;
        }
        type = g_page.base->type + 1000;
        g_page.current = nullptr;
    } else {
        g_page.base = g_page.current = record;
        g_page.block = static_cast<int16_t>(block);
        type = record->type;
    }
    const PageKind kind = page_kind_of(type, g_page.base);
    if (kind == PageKind::kNone) {
        const OppageState kept = g_page;
        g_page = OppageState{};
        g_page.base = kept.base;
        g_page.block = kept.block;
        return;
    }
    const PageKindEntry& e = page_kind_entry(kind);
    g_page.kind = kind;
    g_page.entry = &e;
    g_page.layout = e.layout;
    g_page.on_sub_page = e.sub_page;
    g_page.sub_lock = e.sub_page && e.sub_lock_at >= 0 ? reinterpret_cast<uint8_t*>(g_page.base) + e.sub_lock_at : nullptr;
    MenuState& m = menu();
    m.owner = DisplayOwner::kOperatingPage;
    m.message_calls = 0;
    m.message_next = 0;
    m.title_layout = e.layout;
    ScreenLine& title = screen().table_line(e.layout, 0);
    char text[17] = {};
    std::memcpy(text, g_page.base->title, 16);
    if (title.size > 0) {
        std::snprintf(title.text, static_cast<size_t>(title.size), "%s", text);
        title.dirty = 1;
    }
    std::snprintf(m.saved_title.data(), m.saved_title.size(), "%s", title.size > 0 ? title.text : text);
    screen().set_layout(e.layout, 1);
    if (e.open) {
        defer_page_callback(e.open);
    }
}

int oppage_loop() {
    OppageState& p = g_page;
    if (p.entry == nullptr) {
        return 0;
    }
    MenuState& m = menu();
    MenuKeys& k = m.keys;
    DisplayWords& d = display_words();
    const bool list_idle = d.selection[0] == 0 && d.selection[1] == 0 && d.selection[2] == 0 && d.selection[3] == 0;
    // A block that hides (or goes) takes its page with it, an edit under way too: back to the
    // list, built anew without it, or to the page that called it.
    if (const OppageHead* head = oppage_head(p.block); head == nullptr || head->hidden != 0) {
        p.sub_lock = nullptr;
        p.editing = false;
        return_step();
        return 1;
    }
    // 1. The title-bar zones.
    MenuDeviceInputs& in = m.device;
    if (in.touch_state == 2 && list_idle && in.touch_y < 32) {
        if (in.touch_x < 96 && p.block != 100) {
            m.owner = DisplayOwner::kMenu;
            menu_enter(0);
            menu_start();
            return 0;
        }
        if (in.touch_x > 224 && in.touch_x < 288 && (in.clock_flag == 1 || in.clock_lock == 0)) {
            m.jump_flags |= kJumpGone;
            m.goto_return = p.block;
            m.owner = DisplayOwner::kMenu;
            menu_enter(0);
            menu_date_time();
            return 0;
        }
        if (in.touch_x > 288 && in.alarm_request && p.kind != PageKind::kAlarm) {
            for (int b = 41; b <= 46; ++b) {
                if (block_type(b) != 0) {
                    d.call_target = static_cast<int16_t>(b);
                    break;
                }
            }
            in.alarm_request = false;
        }
    }
    // 2. The title rotation.
    title_message_tick();
    // 3. Key 1 flips the record's page toggle.
    if (k.key1 != 0 && !locked() && list_idle && p.base && !segment_editor_active()) {
        p.base->toggle ^= 1;
    }
    // 4. A field just edited keeps its entered value for a while.
    if (p.post_edit_hold > 0 && --p.post_edit_hold == 0) {
        p.edited = -1;
    }
    // 5. Editing.
    if (p.editing) {
        KeyState keys = menu_key_state();
        if (own_table()) {
            const bool held = keys.idle_ticks == 0;
            output_field_keys(g_edit.record, g_edit.field.offset, held && keys.up_hold > 0,
                              held && keys.down_hold > 0);
        }
        const int ended = device_display().editor.key(keys);
        keep_holds(m.keys, keys);
        if (ended != 0) {
            if (own_table()) {
                page_field_commit(g_edit);
                if (p.kind == PageKind::kValueList && p.cursor >= 2 && p.cursor <= 7) {
                    list_page_line(p.cursor - 2);
                }
            }
            highlight(p.cursor, true);
            p.editing = false;
            p.post_edit_hold = kPostEditTicks;
        }
        run_cycle();
        return 0;
    }
    // 6. A call block asks for another page once the keys have rested.
    if (d.call_target != 0 && k.idle_ticks > kCallIdleTicks) {
        m.jump_flags |= (m.jump_flags & kJumpCalled) ? kJumpCallInCall : kJumpCallFromPage;
        return 1;
    }
    // 7. Idle: the highlight goes.
    if (k.idle_ticks >= kIdleTimeout && p.cursor != 0) {
        highlight(p.cursor, false);
        p.cursor = 0;
    }
    // 8. A sub-page whose lock byte became set.
    if (p.sub_lock != nullptr && *p.sub_lock != 0) {
        p.sub_lock = nullptr;
        if (!p.on_sub_page) {
            return 1;
        }
        oppage_select(p.block, p.base);
        return 0;
    }
    // 9. The segment editor runs instead of the rest while it is active.
    if (p.entry->segment_step) {
        const int segment = p.entry->segment_step();
        if (segment == 2) {
            oppage_select(p.block, p.base);
            return 0;
        }
        if (segment == 1) {
            return 0;
        }
    }
    // 10. Pages with keys of their own.
    if (p.entry->keys) {
        if (p.entry->keys() != 0) {
            return_step();
            return 1;
        }
        run_cycle();
        return 0;
    }
    const bool user = p.kind == PageKind::kUser;
    // 11. Escape.
    if (short_press(k.escape)) {
        p.sub_lock = nullptr;
        if (p.on_sub_page) {
            oppage_select(p.block, p.base);
            return 0;
        }
        return_step();
        return 1;
    }
    const bool enter = short_press(k.enter);
    const bool down = (k.down || (k.down_hold >= kHoldRepeat && k.down_hold % 4 == 0)) && k.idle_ticks == 0;
    const bool up = (k.up || (k.up_hold >= kHoldRepeat && k.up_hold % 4 == 0)) && k.idle_ticks == 0;
    // 12. Up and Down move the field cursor, wrapping through "no field".
    if ((up || down) && !enter && !user && list_page_end(p.cursor, up, down)) {
        switch_list_page(up);
    } else if ((up || down) && !enter && !user) {
        const int dir = down ? 1 : -1;
        highlight(p.cursor, false);
        int next = p.cursor + dir;
        if (next < 0) next = field_count();
        if (next > field_count()) next = 0;
        p.cursor = static_cast<int16_t>(skip_fields(next, dir));
        if (p.cursor != 0) {
            highlight(p.cursor, true);
        }
    } else if (enter && !user && p.cursor != 0) {
        // 13. Enter opens the sub-page or edits the field.
        const OppageField* f = field(p.cursor);
        const PageField* pf = page_field(p.cursor);
        if (p.kind == PageKind::kValueList && (p.cursor == 1 || p.cursor == field_count())) {
            switch_list_page(p.cursor == 1);
        } else if (pf != nullptr && p.kind == PageKind::kProfile && p.cursor == 1) {
            profile_page_next(p.base);
            run_cycle();
            return 0;
        } else if (pf != nullptr && p.kind == PageKind::kValueList && pf->kind == kFieldLink) {
            if (const int target = locked() ? 0 : list_page_link(p.cursor - 2); target != 0 && goto_block(target)) {
                return 1;
            }
        } else if (pf != nullptr && pf->kind == kFieldSubPage) {
            if (page_field_state(record_bytes(), *pf) == 0) {
                oppage_select(p.block, nullptr);
                return 0;
            }
        } else if (pf != nullptr) {
            if (!locked() && begin_page_edit(p.cursor)) {
                p.edited = p.cursor;
                p.editing = true;
                p.post_edit_hold = 0;
                highlight(p.cursor, false);
            }
        } else if (f != nullptr && f->kind == kFieldBlockNumber && f->format == FieldFormat::kFloat && !locked()) {
            // A line naming another block goes to that block's page through the list.
            float v = 0;
            std::memcpy(&v, record_bytes() + f->offset, sizeof v);
            if (goto_block(blocks::saturate_trunc<int>(v))) {
                return 1;
            }
        } else if (p.kind == PageKind::kProfile && p.cursor == 1 && f != nullptr) {
            // The profile page's first field asks the block for its next programmer.
            record_bytes()[f->offset + (f->format == FieldFormat::kFloat ? 14 : 7)] = 1;
            run_cycle();
            return 0;
        } else if (f != nullptr && f->kind == 0) {
            if (state_byte(*f) == 0) {
                oppage_select(p.block, nullptr);
                return 0;
            }
        } else if (f != nullptr && !locked() && begin_edit(p.cursor)) {
            p.edited = p.cursor;
            p.editing = true;
            p.post_edit_hold = 0;
            highlight(p.cursor, false);
        }
    }
    // 14. Key 1 held or released on a selected field.
    if ((k.key1_hold != 0 || k.key1 != 0) && p.cursor != 0 && p.entry->key && list_idle) {
        p.entry->key(p.cursor - 1);
    }
    // 16. The kind refreshes its values.
    run_cycle();
    return 0;
}

const char* oppage_field_text(int n) {
    ScreenLine* l = cells_of(n);
    return l ? l->text : "";
}

} // namespace zm::blockserver::display
