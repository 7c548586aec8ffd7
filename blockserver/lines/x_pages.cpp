// The X line's operating pages: number texts, the rows and their layouts, the field cursor,
// the editor and the page loop; the page kinds themselves are in x_block_pages.cpp.
#include "blockserver/lines/x_pages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vpara.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/lines/f_editor.h"
#include "blockserver/lines/x_page_parts.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::xline {

using display::OppageHead;
using namespace parts;

// ---------------------------------------------------------------------------------------
// Number texts.

int xline_format_float(char* out, float value, int decimals, int align) {
    if (value == kOffFloat) {
        std::strcpy(out, align == -1 ? "----  " : align == 1 ? "  ----" : "----");
        return static_cast<int>(std::strlen(out)) + 1;
    }
    if (value < -99999.0f) {
        std::strcpy(out, "-99999");
        return 7;
    }
    if (value > 999999.0f) {
        std::strcpy(out, "999999");
        return 7;
    }
    const int d = std::clamp(decimals, 0, 3);
    char text[64];
    if (align == -1) platform::snprintf_c(text, sizeof text, "%-6.*f", d, static_cast<double>(value));
    else if (align == 1) platform::snprintf_c(text, sizeof text, "%6.*f", d, static_cast<double>(value));
    else platform::snprintf_c(text, sizeof text, "%.*f", d, static_cast<double>(value));
    text[6] = 0;
    if (std::strlen(text) == 6 && text[5] == '.') {
        // A point in the last place says nothing: blank it, or move the text behind a blank.
        if (align == -1) text[5] = ' ';
        else if (align == 1) {
            std::memmove(text + 1, text, 5);
            text[0] = ' ';
        } else text[5] = 0;
    }
    std::strcpy(out, text);
    return static_cast<int>(std::strlen(out)) + 1;
}

void xline_format_fixed(char* out, size_t size, int width, int32_t value, int decimals) {
    if (size == 0) return;
    if (value == kOffValue) {
        std::snprintf(out, size, "%s", "  ----");
        return;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%*ld", width, static_cast<long>(value));
    const int len = static_cast<int>(std::strlen(text));
    if (decimals <= 0) {
        std::snprintf(out, size, "%s", text);
        return;
    }
    // The last d + 1 places become digits; a sign among them moves in front of them.
    const int first = std::max(0, len - decimals - 1);
    bool negative = false;
    for (int i = first; i < len; ++i) {
        if (text[i] == '-') negative = true;
        if (text[i] == '-' || text[i] == ' ') text[i] = '0';
    }
    if (negative && first > 0) text[first - 1] = '-';
    if (len == width && text[0] == ' ') {
        std::memmove(text, text + 1, static_cast<size_t>(len - decimals - 1));
        text[len - decimals - 1] = '.';
    }
    std::snprintf(out, size, "%s", text);
}

int xline_key_idle(XKeys& k) {
    k.enter = k.enter_latch;
    k.key1 = k.key1_latch;
    k.enter_latch = k.key1_latch = 0;
    if (k.idle == 0) {
        k.down_hold = k.up_hold = 0;
        k.idle = 1;
    } else if (k.idle < 65000) {
        ++k.idle;
    }
    return k.idle;
}

// ---------------------------------------------------------------------------------------
// Page kinds.

namespace {
bool is_controller_type(int t) { return t == kContr || t == kContrPlus || t == kPidma; }
} // namespace

int xline_page_type(int type, int orientation) {
    if (is_controller_type(type)) return kXController;
    if (type >= 1000 && is_controller_type(type - 1000)) return kXController2;
    switch (type) {
    case kAprog: return kXAprog;
    case kDprog: return kXDprog;
    case display::kTypeVbar: return orientation ? kXBarUpright : kXBarAcross;
    case display::kTypeVtrend: return kXTrend;
    case display::kTypeVwert: return kXValues;
    case display::kTypeVpara: return kXParamList;
    case kQmAiPlus:
    case kRinp:
    case kAinp1:
    case kAinp6: return kXCalibration;
    default: return -1;
    }
}

// ---------------------------------------------------------------------------------------
// The screen.

namespace {

constexpr MonoStyle kText{0, 0, 1, 0, 0};
constexpr MonoStyle kDigits{0, 0, 2, 0, 0};
constexpr MonoStyle kBarAcross{0, 0, 1, 0, 2};
constexpr MonoStyle kBarUpright{0, 0, 1, 0, 12};
constexpr uint8_t kAttrNormal = 0, kAttrInverse = 5;

std::unique_ptr<XScreen> g_screen;

// The highlighted field: its own item drawn over the row, inverse.
struct Cursor {
    uint8_t text[kMaxTextChars + 1] = {};
    uint8_t attribute = kAttrInverse;
    int16_t changed = 0;
    MonoRect rect;
} g_cursor;

// Frame pieces of the trend page: drawn inverse without text.
struct Frame {
    uint8_t text[1] = {};
    uint8_t attribute = kAttrInverse;
    int16_t changed = 1;
    MonoRect rect;
};
std::array<Frame, 2> g_frames{};

MonoItem row_item(XScreen::Row& r, const MonoStyle* style = &kText) {
    return MonoItem{r.text, nullptr, style, &r.rect, &r.attribute, &r.changed};
}

void set_rect(MonoRect& r, int x, int y, int w, int h) { r = MonoRect{int16_t(x), int16_t(y), int16_t(w), int16_t(h), 0, 0}; }

// The layout of a page type: which rows, bars and frame pieces it has, where.
int build_layout(XScreen& s, int page_type) {
    auto& items = s.layouts[static_cast<size_t>(page_type)];
    items.fill(MonoItem{});
    int n = 0;
    for (int r = 0; r < kXRows; ++r) set_rect(s.rows[static_cast<size_t>(r)].rect, 0, 8 * r, kXWidth, 8);
    auto add_rows = [&](std::initializer_list<int> rows, const MonoStyle* style = &kText) {
        for (int r : rows) items[static_cast<size_t>(n++)] = row_item(s.rows[static_cast<size_t>(r)], style);
    };
    auto add_bar = [&](int k, const MonoStyle* style, int x, int y, int w, int h) {
        XScreen::Bar& b = s.bars[static_cast<size_t>(k)];
        set_rect(b.rect, x, y, w, h);
        b.attribute = kAttrInverse;
        b.changed = 1;
        items[static_cast<size_t>(n++)] = MonoItem{b.text, b.value, style, &b.rect, &b.attribute, &b.changed};
    };
    switch (page_type) {
    case kXController:
        add_rows({0, 1, 2, 3, 4, 5});
        add_bar(0, &kBarAcross, 1, 52, 126, 6);
        break;
    case kXBarAcross:
        add_rows({0, 1, 2, 4, 5});
        add_bar(0, &kBarAcross, 1, 25, 126, 6);
        add_bar(1, &kBarAcross, 1, 49, 126, 6);
        break;
    case kXBarUpright:
        add_rows({0});
        for (int r = 1; r < kXRows; ++r) set_rect(s.rows[static_cast<size_t>(r)].rect, 32, 8 * r, kXWidth - 32, 8);
        add_rows({1, 2, 4, 5});
        add_bar(0, &kBarUpright, 4, 10, 10, 52);
        add_bar(1, &kBarUpright, 18, 10, 10, 52);
        break;
    case kXTrend:
        add_rows({0, 7});
        set_rect(s.rows[1].rect, 103, 12, kXWidth - 103, 6);
        set_rect(s.rows[6].rect, 103, 47, kXWidth - 103, 6);
        add_rows({1, 6}, &kDigits);
        set_rect(g_frames[0].rect, 0, 12, 1, 42);
        set_rect(g_frames[1].rect, 0, 53, 101, 1);
        for (Frame& f : g_frames) {
            f.changed = 1;
            items[static_cast<size_t>(n++)] = MonoItem{f.text, nullptr, &kText, &f.rect, &f.attribute, &f.changed};
        }
        break;
    case kXDprog:
        add_rows({0, 1, 2, 3, 4});
        add_rows({6, 7}, &kDigits);
        break;
    default:
        add_rows({0, 1, 2, 3, 4, 5, 6, 7});
        break;
    }
    items[static_cast<size_t>(n++)] = MonoItem{g_cursor.text, nullptr, &kText, &g_cursor.rect, &g_cursor.attribute,
                                               &g_cursor.changed};
    return n;
}

} // namespace

namespace parts {

// Shows a page type on the display: its layout set up, cleared and drawn.
void show_layout(XScreen& s, int page_type) {
    const int layout = page_type >= 0 && page_type <= 8 ? page_type : kXText;
    for (auto& r : s.rows) {
        std::memset(r.text, 0, sizeof r.text);
        r.attribute = kAttrNormal;
        r.changed = 1;
    }
    for (auto& b : s.bars) b = XScreen::Bar{};
    g_cursor = Cursor{};
    build_layout(s, layout);
    for (int t = 0; t < 9; ++t) s.display.layouts[t] = s.layouts[static_cast<size_t>(t)].data();
    s.display.trend_source = &s.trend_ring;
    xline_page_setup(s.display, layout, 0);
}

} // namespace parts

XScreen& xscreen() {
    if (!g_screen) reset_xscreen();
    return *g_screen;
}

void reset_xscreen() {
    display::segment_editor_clear();
    g_screen = std::make_unique<XScreen>();
    fline::reset_f_editor();
    g_cursor = Cursor{};
    show_layout(*g_screen, kXText);
}

void xline_set_row(int n, const char* text) {
    XScreen::Row& r = xscreen().rows[static_cast<size_t>(n)];
    // The display clips a text at its edge; narrow fonts fit more than 21 characters.
    char cut[kMaxTextChars + 1] = {};
    std::snprintf(cut, sizeof cut, "%s", text);
    if (std::strcmp(reinterpret_cast<char*>(r.text), cut) == 0) return;
    std::memset(r.text, 0, sizeof r.text);
    std::memcpy(r.text, cut, std::strlen(cut));
    r.changed = 1;
    // The highlight lies over the row: draw it again after the row.
    if (g_cursor.rect.width > 0 && g_cursor.rect.y >= r.rect.y && g_cursor.rect.y < r.rect.y + r.rect.height)
        g_cursor.changed = 1;
}

std::string xline_row_text(int n) {
    std::string t(reinterpret_cast<const char*>(xscreen().rows[static_cast<size_t>(n)].text));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

void xline_refresh() { xline_display_refresh(xscreen().display, 0); }

// ---------------------------------------------------------------------------------------
// The field cursor.

namespace parts {

const XField* field(int n) {
    XScreen& s = xscreen();
    return n > 0 && n < static_cast<int>(s.fields.size()) ? &s.fields[static_cast<size_t>(n)] : nullptr;
}

} // namespace parts

namespace {

// The row cells of a field, as the display draws them.
void field_rect(const XField& f, MonoRect& r) {
    const MonoRect& row = xscreen().rows[static_cast<size_t>(f.row)].rect;
    set_rect(r, row.x + 6 * f.col, row.y, 6 * f.width, row.height);
}

void copy_cells(const XField& f, uint8_t* out) {
    const XScreen::Row& row = xscreen().rows[static_cast<size_t>(f.row)];
    std::memset(out, 0, kMaxTextChars + 1);
    for (int k = 0; k < f.width; ++k) {
        const uint8_t c = row.text[f.col + k];
        out[k] = c ? c : ' ';
        if (!c) break;
    }
}

void unhighlight() {
    XScreen& s = xscreen();
    if (g_cursor.rect.width > 0) {
        for (auto& r : s.rows)
            if (g_cursor.rect.y >= r.rect.y && g_cursor.rect.y < r.rect.y + r.rect.height) r.changed = 1;
    }
    g_cursor.rect.width = 0;
    g_cursor.text[0] = 0;
}

void highlight(int n, uint8_t attribute = kAttrInverse) {
    unhighlight();
    const XField* f = field(n);
    if (!f) return;
    field_rect(*f, g_cursor.rect);
    copy_cells(*f, g_cursor.text);
    g_cursor.attribute = attribute;
    g_cursor.changed = 1;
}

} // namespace

int xline_highlighted_row() {
    return g_cursor.rect.width > 0 ? g_cursor.rect.y / 8 : -1;
}

// ---------------------------------------------------------------------------------------
// Editing.

namespace {

constexpr float kMinSecMost = 59999.0f;

float float_bound(const FloatLimitRecord& r, bool max, int16_t block) {
    if (max) return r.max_fn ? r.max_fn(block) : r.max;
    return r.min_fn ? r.min_fn(block) : r.min;
}

} // namespace

void xline_editor_begin(const XField& f, int block) {
    XScreen& s = xscreen();
    display::EditItem item;
    item.kind = f.kind;
    item.value = f.value;
    item.decimals = f.decimals;
    item.float_min = f.min;
    item.float_max = f.max;
    item.short_min = f.short_min;
    item.short_max = f.short_max;
    item.write_flag = f.done;
    if (f.kind == display::kEditShort && f.short_limit) {
        // An enumerated value steps through the record's choice callbacks (the editor takes 0..255).
        display::take_short_limits(item, *f.short_limit, f.limit_block);
    }
    // The style comes from the stored maximum; the limits from the readers.
    float marker = f.max;
    if (f.limit_type != 0 && f.limit_index >= 0) {
        const CatalogueRow& row = catalogue_row(f.limit_type);
        if (row.limits.floats) {
            const FloatLimitRecord& r = row.limits.floats[f.limit_index];
            marker = r.max;
            item.float_min = float_bound(r, false, f.limit_block);
            item.float_max = float_bound(r, true, f.limit_block);
        }
    }
    if (f.kind == display::kEditFloat && marker == display::kMaxMinSec) {
        item.kind = display::kEditMinSec;
        // Without a reader the marker is all there is: six cells hold at most 999:59.
        if (item.float_max == display::kMaxMinSec) item.float_max = kMinSecMost;
    } else if (f.kind == display::kEditFloat && marker == display::kMaxDigitSwitch) {
        item.float_max = display::kMaxDigitSwitch;
    }
    item.off_allowed = item.float_min == kOffFloat;
    if (f.job_block != 0) {
        item.write = catalogue_row(display::block_type(f.job_block)).write_param;
        item.code = f.code;
        item.write_flag = nullptr;
    }
    s.edit_cells.fill(0);
    s.edit_attributes.fill(0);
    fline::fline_editor_start(item, static_cast<int16_t>(f.job_block != 0 ? f.job_block : block), s.edit_cells.data(),
                              s.edit_attributes.data(), f.width, &s.edit_dirty, f.text_base);
    if (f.text_off && f.text_on)
        fline::f_editor().set_target(s.edit_cells.data(), reinterpret_cast<char*>(s.edit_attributes.data()), f.width,
                                     &s.edit_dirty, 0, f.text_off, f.text_on);
}

// ---------------------------------------------------------------------------------------
// The loop.

namespace {

// The editor's cells and blink shown in the field.
void show_edit(XScreen& s) {
    const XField* f = field(s.cursor);
    if (!f) return;
    field_rect(*f, g_cursor.rect);
    // A value-page line is edited in its own line record, anything else in the field's cells.
    const bool in_line = s.list_kind >= 0 && f->list_item >= 0;
    const char* cells = in_line ? s.edit_line.text + f->col : s.edit_cells.data();
    std::memset(g_cursor.text, 0, sizeof g_cursor.text);
    for (int k = 0; k < f->width && cells[k]; ++k) g_cursor.text[k] = static_cast<uint8_t>(cells[k]);
    const uint8_t a = in_line ? s.edit_line.attributes[f->col] : s.edit_attributes[0];
    g_cursor.attribute = a ? a : kAttrInverse;
    g_cursor.changed = 1;
}

// Where a field's value lies in the page's record; kRecordSpan when elsewhere.
constexpr uint32_t kRecordSpan = 0x10000;
uint32_t offset_in(const OppageHead* head, const void* value) {
    const auto at = reinterpret_cast<uintptr_t>(value), start = reinterpret_cast<uintptr_t>(head);
    return at >= start && at - start < kRecordSpan ? static_cast<uint32_t>(at - start) : kRecordSpan;
}

bool repeat_step(int hold) { return hold == 1 || (hold >= 8 && hold % 4 == 0); }

OppageHead* head_of(XScreen& s) { return display::oppage_head(s.block); }

bool controller_sub_locked(int block) {
    blocks::ControllerPage p;
    return blocks::controller_page(block, &p) && p.o_hide != 0;
}

// One editor tick on the front keys: the first tick of a press moves, and the hold counters
// the editor slowed go back to the panel.
int editor_key(XKeys& k) {
    display::MenuKeys ks;
    // A tick with a key active is not idle for the editor.
    ks.idle_ticks = (k.enter || k.up_hold || k.down_hold) ? 0 : k.idle;
    ks.enter = k.enter;
    ks.up = k.up_hold == 1;
    ks.down = k.down_hold == 1;
    ks.up_hold = k.up_hold;
    ks.down_hold = k.down_hold;
    const int ended = fline::fline_editor_key(ks);
    k.up_hold = ks.up_hold;
    k.down_hold = ks.down_hold;
    return ended;
}

// The programmer's segment editor on the rows: each a label and a value of 12 cells, the
// row highlighted as a whole; a value is edited in a copy of its row, shown after each tick.
int g_segment_row = 0;
const display::SegmentSurface kSegmentSurface = [] {
    display::SegmentSurface f;
    f.show = [](const char*) { show_layout(xscreen(), kXText); };
    f.put = [](int line, const char* text) {
        if (line < 0 || line >= kXRows) return;
        xline_set_row(line, text);
    };
    f.highlight = [](int line, bool on) {
        if (line < 0 || line >= kXRows) return;
        XScreen::Row& r = xscreen().rows[static_cast<size_t>(line)];
        r.attribute = on ? kAttrInverse : kAttrNormal;
        r.changed = 1;
    };
    f.edit = [](const display::EditItem& item, int16_t instance, int line, int column, int width, int16_t text_base) {
        XScreen& s = xscreen();
        if (line < 0 || line >= kXRows || column < 0 || column + width > fline::kLineCells) return;
        g_segment_row = line;
        std::memset(&s.edit_line, 0, sizeof s.edit_line);
        std::snprintf(s.edit_line.text, sizeof s.edit_line.text, "%s", xline_row_text(line).c_str());
        fline::fline_editor_start(item, instance, s.edit_line.text + column, s.edit_line.attributes + column, width,
                                  &s.edit_line.changed, text_base);
    };
    f.edit_key = [](display::KeyState&) {
        XScreen& s = xscreen();
        const int ended = editor_key(s.keys);
        xline_set_row(g_segment_row, s.edit_line.text);
        return ended;
    };
    f.value_cells = 12;
    return f;
}();

} // namespace

int xline_oppage_loop() {
    XScreen& s = xscreen();
    XKeys& k = s.keys;
    OppageHead* head = head_of(s);
    // 1. Key 1 flips the page toggle; the post-edit hold runs out. Held 30 ticks or more on a
    // programmer's page it opens the segment editor instead.
    const bool programmer = s.page_type == kXAprog || s.page_type == kXDprog;
    if (k.key1 >= display::kSegmentEditorHold && programmer && head && head->locked == 0 &&
        !display::segment_editor_active()) {
        unhighlight();
        s.cursor = 0;
        display::segment_editor_open_on(kSegmentSurface, head);
    } else if (k.key1 != 0 && head && head->locked == 0) {
        head->toggle = head->toggle ? 0 : 1;
    }
    if (s.post_edit_hold > 0 && --s.post_edit_hold == 0) s.edited = -1;
    // 2. Editing.
    if (s.editing) {
        if (const XField* f = field(s.cursor); f && head) {
            display::output_field_keys(reinterpret_cast<uint8_t*>(head), offset_in(head, f->value),
                                       k.up_hold > 0, k.down_hold > 0);
        }
        const int ended = editor_key(k);
        show_edit(s);
        if (ended) {
            const XField* f = field(s.cursor);
            if (f && s.list_kind >= 0 && f->list_item >= 0 && f->kind == display::kEditFloat) {
                // The edited text stands in the line at once, from its ninth character on.
                std::string t = xline_row_text(f->row);
                t.resize(8, ' ');
                t += s.edit_line.text + 8;
                xline_set_row(f->row, t.c_str());
            }
            highlight(s.cursor, kAttrInverse);
            s.editing = false;
            s.post_edit_hold = 15;
            s.edited = s.cursor;
            cycle(s);
        }
        xline_refresh();
        return 0;
    }
    // 3. The cursor hides after 600 idle ticks.
    if (k.idle >= display::kEditTimeout && s.cursor != 0) {
        unhighlight();
        s.cursor = 0;
    }
    // 4. The segment editor, while open, takes the tick; leaving it shows the page again.
    if (display::segment_editor_active()) {
        display::KeyState ks{};
        ks.idle_ticks = k.idle;
        ks.enter = k.enter >= 1 && k.enter <= 29;
        ks.up = k.up_hold == 1;
        ks.down = k.down_hold == 1;
        ks.up_hold = k.up_hold;
        ks.down_hold = k.down_hold;
        if (display::segment_editor_step(ks) != 0) {
            display::segment_editor_clear();
            open_page(s, s.block, s.type, s.page_type);
            return 0;
        }
        xline_refresh();
        return 0;
    }
    // The second page's lock byte: leave from a sub-page opener, else back to the base page.
    if (s.page_type == kXController2 && controller_sub_locked(s.block)) {
        const XField* f = field(s.cursor);
        if (f && f->kind == 0) {
            unhighlight();
            s.on_page = false;
            return 1;
        }
        const int base = s.base_type;
        s.base_type = 0;
        open_page(s, s.block, base, kXController);
        return 0;
    }
    const int count = static_cast<int>(s.fields.size()) - 1;
    // 5. Enter.
    if (k.enter >= 1 && k.enter <= 29) {
        if (s.cursor != 0) {
            const XField& f = s.fields[static_cast<size_t>(s.cursor)];
            if (f.kind == 0) {
                if (s.page_type == kXController && !controller_sub_locked(s.block)) {
                    s.base_type = s.type;
                    open_page(s, s.block, s.type + 1000, kXController2);
                    return 0;
                }
            } else if (f.value && !(head && head->locked) && !(f.state && *f.state != 0)) {
                if (s.list_kind >= 0 && f.list_item >= 0) {
                    // The F line's editor on the list line, its value cells and choice texts.
                    std::memset(&s.edit_line, 0, sizeof s.edit_line);
                    std::snprintf(s.edit_line.text, sizeof s.edit_line.text, "%s", xline_row_text(f.row).c_str());
                    if (!fline::fline_editor_begin(s.list_items[static_cast<size_t>(f.list_item)], value_list(s),
                                                   s.edit_line, fline::kPageBlockParams)) {
                        cycle(s);
                        xline_refresh();
                        return 0;
                    }
                } else {
                    xline_editor_begin(f, s.block);
                    if (head && display::output_field_keys_only(reinterpret_cast<const uint8_t*>(head),
                                                                offset_in(head, f.value))) {
                        // The field keeps showing the value under the keys.
                        display::editor_keys_only(fline::f_editor());
                        copy_cells(f, reinterpret_cast<uint8_t*>(s.edit_cells.data()));
                    }
                }
                unhighlight();
                s.editing = true;
                s.post_edit_hold = 0;
                show_edit(s);
            }
        } else if (s.fields[0].kind == 0) {
            unhighlight();
            s.on_page = false;
            return 1;
        } else if (s.base_type != 0) {
            const int base = s.base_type;
            s.base_type = 0;
            open_page(s, s.block, base, kXController);
            return 0;
        }
    } else if (count > 0 && repeat_step(k.up_hold)) {
        // 6. Up goes first, then Down; no skipping.
        s.cursor = static_cast<int16_t>(s.cursor == 0 ? count : s.cursor - 1);
        value_scroll(s);
        if (s.cursor == 0) unhighlight();
        else highlight(s.cursor);
    } else if (count > 0 && repeat_step(k.down_hold)) {
        s.cursor = static_cast<int16_t>(s.cursor >= count ? 0 : s.cursor + 1);
        value_scroll(s);
        if (s.cursor == 0) unhighlight();
        else highlight(s.cursor);
    }
    // 7. The cycle handler.
    cycle(s);
    if (s.cursor != 0 && !s.editing) {
        // The highlighted cells follow the values under them.
        const XField* f = field(s.cursor);
        if (f) {
            uint8_t cells[kMaxTextChars + 1];
            copy_cells(*f, cells);
            if (std::memcmp(cells, g_cursor.text, sizeof cells) != 0) {
                std::memcpy(g_cursor.text, cells, sizeof cells);
                g_cursor.changed = 1;
            }
        }
    }
    xline_refresh();
    return 0;
}

} // namespace zm::blockserver::xline
