// The F line's operating pages of the blocks: the controller page (layout 1) and its sub-page,
// the output value page of the analog inputs (layout 7), the bargraph page of VBAR (layouts 4
// and 3), the profile page of the programmers (layout 2) and the trend page of VTREND
// (layout 5). Every page is lines of 26 cells in the F screen's line records; a field's value
// stands in cells 7..16 of its line, so the F editor edits it in place. Bars are monochrome
// bar items whose value and origin bytes are refreshed from the block's record.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/blocks/frame/page_fields.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/output_pages.h"
#include "blockserver/display/page_cells.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/trend_page.h"
#include "blockserver/display/value_format.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/lines/f_editor.h"
#include "blockserver/lines/f_menu.h"
#include "blockserver/lines/f_pages.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::fline {
namespace {

using display::PageField;
using display::PageFields;
using display::read_at;

constexpr int kValueColumn = 7, kValueWidth = 10;
constexpr MonoStyle kLineStyle{0, 0, 1, 0, 0};
constexpr uint8_t kFillSet = 4, kFillClear = 0;

// A bar: its outline, the outline's inside cleared, then the bar with its value and origin
// bytes; a bar with limit marks also has a strip beside it, cleared, with the two marks as
// markers on the bar's scale. Each item keeps its own changed flag, as the refresh clears
// it when it draws.
struct Bar {
    uint8_t value[2] = {};
    uint8_t arrow[4] = {};
    uint8_t none[1] = {};
    MonoStyle style{};
    MonoRect outline{}, inside{}, bar{};
    std::array<int16_t, 3> changed{{1, 1, 1}};
    MonoStyle mark_style{};
    MonoRect strip{}; // width 0: no marks
    std::array<std::array<uint8_t, 2>, 2> marks{};
    std::array<MonoRect, 2> mark_rects{};
    std::array<int16_t, 3> mark_changed{{1, 1, 1}};
};

struct Shown {
    uint8_t* record = nullptr;
    PageFields fields{};
    const char* const* labels = nullptr; // per field
    std::array<int8_t, 12> field_lines{}; // screen line of each field
    int layout = 7;
    display::FieldEdit edit{};
    std::array<FField, 12> ffields{};
    std::array<MonoRect, kShownLines + 1> rects{};
    std::array<MonoItem, 24> items{};
    std::array<Bar, 2> bars{};
    int bar_count = 0;
    // The trend graph's ring in display bytes (0..240 over the block's scale), one point a
    // column, and the block ring's write index it has taken the samples up to.
    std::array<uint8_t, 126> trend{};
    int16_t trend_write = 0;
    MonoTrendRing trend_ring{};
    int16_t trend_seen = 0;
    bool trend_reset_shown = false;
    // Plain filled rectangles (the trend's frame rows).
    std::array<MonoRect, 2> frames{};
    std::array<int16_t, 2> frame_changed{};
    int frame_count = 0;
};
Shown g;

FOppageState& page() { return f_oppage(); }
LineRecord& screen_line(int n) { return f_screen().lines[static_cast<size_t>(n)]; }

void set_line(int n, const char* text) {
    if (n < 0 || n >= kShownLines) return;
    LineRecord& l = screen_line(n);
    const size_t len = strnlen(text, kLineCells);
    if (std::strncmp(l.text, text, kLineCells) == 0 && l.text[len] == 0) return;
    std::memset(l.text, 0, sizeof l.text);
    std::memcpy(l.text, text, len);
    l.changed = 1;
}

// The screen line of a field, -1 for none.
int line_of(int field) {
    if (field < 1 || field > g.fields.count || field >= static_cast<int>(g.field_lines.size())) return -1;
    const int n = g.field_lines[static_cast<size_t>(field)];
    return n < kShownLines ? n : -1;
}

// The line a running (or just ended) editing owns: the cycles leave it to the editor.
bool edited_line(int n) {
    const FOppageState& p = page();
    return p.edited > 0 && (p.editing || p.post_edit_hold > 0) && line_of(p.edited) == n;
}

void field_line(int field, const char* value, const char* unit = "") {
    const int n = line_of(field);
    // A field under the keys only keeps showing its value; an edited one shows the editor's.
    if (n < 0 ||
        (edited_line(n) && !display::output_field_keys_only(g.record, g.fields.fields[field].offset)))
        return;
    char t[64];
    std::snprintf(t, sizeof t, "%-6.6s=%10.10s %-4.4s", g.labels ? g.labels[field] : "", value, unit);
    set_line(n, t);
}

void value_line(int n, const char* label, const char* value, const char* unit = "") {
    char t[64];
    std::snprintf(t, sizeof t, "%-6.6s=%10.10s %-4.4s", label, value, unit);
    set_line(n, t);
}

std::string float_text(float v, int decimals) {
    char t[32] = {};
    display::format_float(t, v, decimals, 1, kValueWidth);
    t[kValueWidth] = 0;
    return t;
}

// The page tables name a choice's words by their menu-text codes; a build whose table ends
// before them shows the number.
std::string choice_text(int16_t text, int value) {
    char t[32];
    const int index = text != 0 ? display::menu_text_index(text + value) : 0;
    if (index != 0) std::snprintf(t, sizeof t, "%s", get_text(index));
    else std::snprintf(t, sizeof t, "%d", value);
    return t;
}

// The value of a field as its kind shows it.
std::string field_value(const PageField& f) {
    const uint8_t* r = g.record;
    switch (f.kind) {
    case display::kFieldSubPage: return "->";
    case display::kFieldShort: return choice_text(0, read_at<int16_t>(r, f.offset));
    case display::kFieldChoice:
    case display::kFieldChoiceWide: return choice_text(f.text, read_at<int16_t>(r, f.offset));
    case display::kFieldRequestByte: return choice_text(f.text, r[f.offset]);
    case display::kFieldRequest: return float_text(read_at<float>(r, f.offset), 0);
    default: {
        const auto v = read_at<blocks::PageFloatField>(r, f.offset);
        return float_text(v.value, v.decimals);
    }
    }
}

void draw_fields() {
    for (int f = 1; f <= g.fields.count; ++f) field_line(f, field_value(g.fields.fields[f]).c_str());
}

// ---- the page's items ----

// Lays the title, the lines (narrowed to leave room for the bars) and the bars into the
// table of `layout` and shows the page.
void setup(int layout, int line_width, const MonoRect* line_rects = nullptr,
           const MonoStyle* const* line_styles = nullptr) {
    FScreen& s = f_screen();
    int n = 0;
    for (int i = 0; i <= kShownLines; ++i) {
        MonoRect& r = g.rects[static_cast<size_t>(i)];
        r = i == 0      ? MonoRect{0, 0, 160, 8, 0, 0}
            : line_rects ? line_rects[i - 1]
                         : MonoRect{2, static_cast<int16_t>(8 + 9 * (i - 1)), static_cast<int16_t>(line_width), 9, 0, 0};
        LineRecord& rec = i == 0 ? s.title : s.lines[static_cast<size_t>(i - 1)];
        const MonoStyle* style = i > 0 && line_styles ? line_styles[i - 1] : &kLineStyle;
        g.items[static_cast<size_t>(n++)] = MonoItem{reinterpret_cast<uint8_t*>(rec.text), nullptr, style, &r,
                                                     &s.line_attribute[static_cast<size_t>(i)], &rec.changed};
    }
    for (int k = 0; k < g.frame_count; ++k)
        g.items[static_cast<size_t>(n++)] = MonoItem{g.bars[0].none, nullptr, &kLineStyle, &g.frames[static_cast<size_t>(k)],
                                                     &kFillSet, &g.frame_changed[static_cast<size_t>(k)]};
    for (int b = 0; b < g.bar_count; ++b) {
        Bar& bar = g.bars[static_cast<size_t>(b)];
        bar.changed = {1, 1, 1};
        g.items[static_cast<size_t>(n++)] = MonoItem{bar.none, nullptr, &kLineStyle, &bar.outline, &kFillSet, &bar.changed[0]};
        g.items[static_cast<size_t>(n++)] = MonoItem{bar.none, nullptr, &kLineStyle, &bar.inside, &kFillClear, &bar.changed[1]};
        g.items[static_cast<size_t>(n++)] = MonoItem{bar.arrow, bar.value, &bar.style, &bar.bar, &kFillSet, &bar.changed[2]};
        if (bar.strip.width == 0) continue;
        bar.mark_changed = {1, 1, 1};
        g.items[static_cast<size_t>(n++)] = MonoItem{bar.none, nullptr, &kLineStyle, &bar.strip, &kFillClear, &bar.mark_changed[0]};
        for (size_t k = 0; k < 2; ++k)
            g.items[static_cast<size_t>(n++)] = MonoItem{bar.none, bar.marks[k].data(), &bar.mark_style, &bar.mark_rects[k],
                                                         &kFillSet, &bar.mark_changed[k + 1]};
    }
    g.items[static_cast<size_t>(n)] = MonoItem{};
    static_assert(kShownLines + 1 + 2 + 6 * 2 + 1 <= 24);
    g.layout = layout;
    f_set_title(std::string(page().base->title, strnlen(page().base->title, 16)).c_str());
    // The table holds for this page only: the next page may lay the items out anew.
    f_page_setup_own(layout, g.items.data());
}

// A bar of `extent` pixels across (mode 2) or upright (mode 12) in the box `outline`.
void place_bar(int b, MonoRect outline, int mode) {
    Bar& bar = g.bars[static_cast<size_t>(b)];
    bar = Bar{};
    bar.outline = outline;
    bar.inside = MonoRect{static_cast<int16_t>(outline.x + 1), static_cast<int16_t>(outline.y + 1),
                          static_cast<int16_t>(outline.width - 2), static_cast<int16_t>(outline.height - 2), 0, 0};
    bar.bar = MonoRect{static_cast<int16_t>(outline.x + 2), static_cast<int16_t>(outline.y + 2),
                       static_cast<int16_t>(outline.width - 4), static_cast<int16_t>(outline.height - 4), 0, 0};
    bar.style = MonoStyle{0, 0, 2, 0, static_cast<int16_t>(mode)};
    g.bar_count = b + 1;
}

// Limit marks of bar b on a strip beside it: markers across (mode 1) or upright (mode 11)
// over the same extent as the bar, so a mark stands where the bar would end at its value.
void place_marks(int b, MonoRect strip) {
    Bar& bar = g.bars[static_cast<size_t>(b)];
    bar.strip = strip;
    bar.mark_rects = {strip, strip};
    bar.mark_style = MonoStyle{0, 0, 2, 0, static_cast<int16_t>(strip.width > strip.height ? 1 : 11)};
    // Off the scale until the first cycle places them.
    bar.marks = {{{kBarAbove + 1, 0}, {kBarAbove + 1, 0}}};
}

// Lays the bars out again after one of their bytes changed.
void relayout_bars() {
    MonoPage& p = f_screen().display.page;
    if (p.page_type == g.layout && p.items[0].text) bar_geometry(p, copy_layout(p, g.items.data(), 0));
}

// The bar's bytes from a value on the range low..high, growing from `origin`.
void set_bar(int b, float x, float low, float high, float origin) {
    Bar& bar = g.bars[static_cast<size_t>(b)];
    uint8_t v = bar_position(x, low, high);
    if (v > kBarAbove) v = kBarAbove;
    const uint8_t t = bar_position(origin, low, high);
    if (v == bar.value[0] && t == bar.value[1]) return;
    bar.value[0] = v;
    bar.value[1] = t;
    relayout_bars();
    bar.changed = {1, 1, 1};
}

// The limit marks of bar b on the range low..high; a mark off the scale is not shown.
void set_marks(int b, std::array<float, 2> limits, float low, float high) {
    Bar& bar = g.bars[static_cast<size_t>(b)];
    if (bar.strip.width == 0) return;
    bool moved = false;
    for (size_t k = 0; k < 2; ++k) {
        const uint8_t v = bar_position(limits[k], low, high);
        moved = moved || v != bar.marks[k][0];
        bar.marks[k][0] = v;
    }
    if (!moved) return;
    relayout_bars();
    // The strip clears the old marks before the new ones are drawn.
    bar.mark_changed = {1, 1, 1};
}

// ---- what the kinds share ----

void field_table(PageFields fields, const char* const* labels, int first_line, bool sub) {
    g.fields = fields;
    g.labels = labels;
    g.ffields = {};
    g.ffields[0] = FField{0, static_cast<uint8_t>(sub ? 1 : 0)};
    for (int f = 1; f <= fields.count && f < static_cast<int>(g.ffields.size()); ++f) {
        const PageField& pf = fields.fields[f];
        // A plain choice keeps its state byte where the loop's kind 2 looks.
        const uint8_t kind = pf.kind == display::kFieldChoice ? 2 : pf.kind;
        g.ffields[static_cast<size_t>(f)] = FField{pf.offset, kind};
        g.field_lines[static_cast<size_t>(f)] = static_cast<int8_t>(first_line + f - 1);
    }
}

void begin(FPageKind& kind) {
    g.record = reinterpret_cast<uint8_t*>(page().base);
    g.bar_count = 0;
    g.frame_count = 0;
    f_screen().display.trend_source = nullptr;
    kind.fields = g.ffields.data();
}

bool field_free(int field) {
    const PageField& f = g.fields.fields[field];
    if (f.kind == display::kFieldSubPage && display::controller_sub_page_locked(page().base)) return false;
    return display::page_field_state(g.record, f) == 0;
}

int skip(int from, int dir) {
    const int n = g.fields.count;
    for (int f = from, k = 0; k <= n + 1; ++k, f += dir) {
        if (f < 0) f = n;
        if (f > n) f = 0;
        if (f == 0 || field_free(f)) return f;
    }
    return 0;
}

void highlight(int field, bool on) {
    const int n = line_of(field);
    if (n < 0) return;
    LineRecord& l = screen_line(n);
    std::memset(l.attributes, on ? kCellCursor : kCellPlain, sizeof l.attributes);
    l.changed = 1;
}

bool edit(int field) {
    if (line_of(field) < 0) return false;
    display::EditItem item{};
    if (!display::page_field_item(g.record, g.fields.fields[field], &g.edit, &item)) return false;
    LineRecord& l = screen_line(line_of(field));
    std::memset(l.attributes, 0, sizeof l.attributes);
    const PageField& f = g.fields.fields[field];
    const bool words = f.kind == display::kFieldChoice || f.kind == display::kFieldChoiceWide ||
                       f.kind == display::kFieldRequestByte;
    const auto base = static_cast<int16_t>(words && f.text != 0 ? display::menu_text_index(f.text) : 0);
    if (!fline_editor_start(item, page().block, l.text + kValueColumn, l.attributes + kValueColumn,
                            kValueWidth, &l.changed, base)) {
        return false;
    }
    if (display::output_field_keys_only(g.record, f.offset))
        display::editor_keys_only(f_editor());
    return true;
}

void commit() { display::page_field_commit(g.edit); }

// ---- controller ----

using blocks::ControllerPage;
constexpr const char* kContrLabels[] = {"", "Opt.", "Casc", "W-sel", "W", "Y"};
constexpr const char* kContrPlusLabels[] = {"", "Opt.", "Set", "Casc", "W-sel", "W", "Y"};
constexpr const char* kContrSubLabels[] = {"", "W", "Opt."};
constexpr const char* kContrPlusSubLabels[] = {"", "W", "P-opt", "Opt."};

ControllerPage controller() { return read_at<ControllerPage>(g.record, 0); }

const char* mode_word(int16_t s) {
    if (s & 0x80) return "Y2";
    if (s & 0x100) return "Yhm";
    if (s & 0x02) return "Man.";
    if (s & 0x1000) return "Oerr";
    if (s & 0x800) return "Orun";
    return "";
}

const char* state_word(const ControllerPage& c) {
    if (c.link & blocks::kLinkBadWiring) return "C Err";
    if (c.status & 0x400) return "Coff";
    if (c.status & 0x40) return "XFail";
    if (c.status & 0x200) return "YpFail";
    if ((c.link & blocks::kLinkSlave) && !(c.link & blocks::kLinkClosed)) return "Slave";
    return "";
}

// The record of a linked cascade slave's master; false for any other controller.
bool master_of(const ControllerPage& c, ControllerPage* m) {
    if (!(c.link & blocks::kLinkSlave) || c.master == 0) return false;
    if (c.master + (sizeof *m + 1) / 2 > kPoolArrayWords) return false; // not a record of the pool
    std::memcpy(static_cast<void*>(m), &state().data_pool[c.master], sizeof *m);
    return true;
}

// The controller page. A linked cascade slave shows the master's X and, in brackets, its
// own; its cascade field the state of the cascade; while the cascade is closed its setpoint
// is the master's.
void controller_cycle() {
    const ControllerPage c = controller();
    ControllerPage m{};
    const bool slave = master_of(c, &m);
    const bool closed = slave && (c.link & blocks::kLinkClosed);
    char unit[8] = {}, t[64];
    std::memcpy(unit, slave ? m.unit : c.unit, 4);
    if (slave) {
        char own[16] = {}, master[16] = {};
        display::format_float(master, m.x_view.value, m.x_view.decimals, 1, 8);
        display::format_float(own, c.x_view.value, c.x_view.decimals, 1, 8);
        std::snprintf(t, sizeof t, "X =%8.8s (%8.8s)", master, own);
        set_line(0, t);
    } else {
        value_line(0, "X", float_text(c.x_view.value, c.x_view.decimals).c_str(), unit);
    }
    const char* w = (c.status & 0x20) ? "We" : (c.status & 0x10) ? "W2" : "W";
    const char* ramp = (c.status & 0x04) ? "Stp" : (c.status & 0x01) ? "Grw" : (c.status & 0x08) ? "Trk" : "";
    std::snprintf(t, sizeof t, "%-5s%-3s%-4s%s", mode_word(c.status), w, ramp, state_word(c));
    set_line(1, t);
    const bool plus = c.type == display::kTypeContrPlus;
    const int casc = plus ? 3 : 2, setpoint = plus ? 5 : 4;
    const char* word = "";
    if (c.link & blocks::kLinkSlave) {
        word = (c.link & blocks::kLinkOpen) ? "Casc-Open" : "Cascade";
        if (c.status & 0x400) word = "Coff";
        else if (c.status & 0x40) word = "XFail";
    }
    for (int f = 1; f <= g.fields.count; ++f) {
        if (f == casc) field_line(f, word);
        else if (f == setpoint && closed) field_line(f, float_text(m.w_entry.value, m.w_entry.decimals).c_str());
        else field_line(f, field_value(g.fields.fields[f]).c_str());
    }
    // The bar shows the block's bar value on its own range, from zero.
    set_bar(0, c.bar_value, c.bar_low, c.bar_high, 0.0f);
}

FPageKind g_controller{1, nullptr, 0, nullptr, controller_cycle, nullptr, nullptr, edit, highlight, commit, skip};

void controller_open() {
    begin(g_controller);
    const int16_t type = page().base->type;
    const PageFields f = display::controller_fields(type, false);
    field_table(f, type == display::kTypeContrPlus ? kContrPlusLabels : kContrLabels, 2, false);
    g_controller.count = static_cast<int16_t>(f.count);
    f_clear_lines();
    place_bar(0, MonoRect{138, 9, 20, 70, 0, 0}, 12);
    setup(1, 134);
    controller_cycle();
}

void controller_sub_cycle() {
    const ControllerPage c = controller();
    draw_fields();
    const int n = g.fields.count;
    value_line(n, "Tu+", float_text(c.heat_tu, 1).c_str(), "s");
    value_line(n + 1, "Vmax+", float_text(c.heat_vmax, 2).c_str());
    value_line(n + 2, "Tu-", float_text(c.cool_tu, 1).c_str(), "s");
    value_line(n + 3, "Vmax-", float_text(c.cool_vmax, 2).c_str());
}

FPageKind g_controller_sub{7, nullptr, 0, nullptr, controller_sub_cycle, nullptr, nullptr, edit, highlight, commit, skip};

void controller_sub_open() {
    begin(g_controller_sub);
    const int16_t type = page().base->type;
    const PageFields f = display::controller_fields(type, true);
    field_table(f, type == display::kTypeContrPlus ? kContrPlusSubLabels : kContrSubLabels, 0, true);
    g_controller_sub.count = static_cast<int16_t>(f.count);
    f_clear_lines();
    setup(7, 156);
    controller_sub_cycle();
}

// ---- output value page of the analog inputs ----

// Where the inputs keep their page values (byte offsets in their records; 0 none).
struct InputOffsets {
    uint16_t x0, x100, measured, y, failure;
};
constexpr InputOffsets kInputs{22, 37, 52, 67, 94};
constexpr InputOffsets kCorrections{50, 65, 34, 0, 49};
constexpr const char* kInputLabels[] = {"", "Y", "Cmd", "Chan"};
constexpr const char* kCorrectionLabels[] = {"", "Chan", "Cmd"};

void output_cycle() {
    const uint8_t* r = g.record;
    const InputOffsets& o = page().base->type == display::kTypeQmAiPlus ? kCorrections : kInputs;
    auto shown = [&](int n, const char* label, uint16_t at) {
        const auto v = read_at<blocks::PageFloatField>(r, at);
        value_line(n, label, float_text(v.value, v.decimals).c_str());
    };
    shown(0, "X", o.measured);
    shown(1, "x0", o.x0);
    shown(2, "x100", o.x100);
    char t[64];
    std::snprintf(t, sizeof t, "%-6.6s=%10.10s %s", "fail", r[o.failure] != 0 ? "on" : "off",
                  page().base->toggle != 0 ? "Man." : "");
    set_line(3, t);
    draw_fields();
}

FPageKind g_output{7, nullptr, 0, nullptr, output_cycle, nullptr, nullptr, edit, highlight, commit, skip};

void output_open() {
    begin(g_output);
    const int16_t type = page().base->type;
    const PageFields f = display::output_fields(type);
    field_table(f, type == display::kTypeQmAiPlus ? kCorrectionLabels : kInputLabels, 4, false);
    g_output.count = static_cast<int16_t>(f.count);
    f_clear_lines();
    setup(7, 156);
    output_cycle();
}

// ---- bargraph page of VBAR ----

constexpr const char* kBarLabels[] = {"", "", ""};

display::VbarRecord vbar() { return read_at<display::VbarRecord>(g.record, 0); }

void vbar_cycle() {
    const display::VbarRecord r = vbar();
    const bool upright = g.layout == 3;
    for (int i = 0; i < 2; ++i) {
        const display::BarValue& v = r.values[i];
        char name[8] = {}, unit[8] = {}, lo[16] = {}, hi[16] = {}, t[64];
        std::memcpy(name, r.texts[2 * i], 6);
        std::memcpy(unit, r.texts[2 * i + 1], 4);
        const int field_at = line_of(i + 1);
        if (!edited_line(field_at)) {
            const std::string value = v.display == 2 ? std::string() : float_text(v.value, v.decimals);
            std::snprintf(t, sizeof t, "%-6.6s=%10.10s %-4.4s", name, value.c_str(), upright ? "" : unit);
            set_line(field_at, t);
        }
        display::format_float(lo, r.bars[i].low, v.decimals, -1, 8);
        display::format_float(hi, r.bars[i].high, v.decimals, 1, 8);
        if (upright) std::snprintf(t, sizeof t, "%-4.4s %s..%s", unit, lo, hi);
        else std::snprintf(t, sizeof t, "%-8.8s%18.18s", lo, hi);
        set_line(field_at + (upright ? 1 : 3), t);
        set_bar(i, r.bars[i].value, r.bars[i].low, r.bars[i].high, r.middle[i]);
        set_marks(i, {r.marks[2 * i], r.marks[2 * i + 1]}, r.bars[i].low, r.bars[i].high);
    }
}

FPageKind g_vbar{4, nullptr, 0, nullptr, vbar_cycle, nullptr, nullptr, edit, highlight, commit, nullptr};

int vbar_skip(int from, int dir) {
    // The bargraph pages' own rule: fields 1 and 2 in the key's direction, beyond them none.
    if (from == 0) return 0;
    if (from > 2) from = 2;
    return display::bar_page_skip(page().base, from, dir);
}

void vbar_open() {
    begin(g_vbar);
    g_vbar.skip = vbar_skip;
    const bool upright = vbar().position != 0;
    const PageFields f = display::bar_fields();
    // Across: value line, two bar lines and the range line per value; upright: value and
    // range lines, the bars on the right.
    field_table(f, kBarLabels, 0, false);
    g.field_lines[2] = static_cast<int8_t>(upright ? 3 : 4);
    g_vbar.count = static_cast<int16_t>(f.count);
    f_clear_lines();
    if (upright) {
        // The marks' strips stand left of their bars, in the gaps beside the outlines.
        place_bar(0, MonoRect{118, 9, 18, 70, 0, 0}, 12);
        place_marks(0, MonoRect{114, 11, 3, 66, 0, 0});
        place_bar(1, MonoRect{140, 9, 18, 70, 0, 0}, 12);
        place_marks(1, MonoRect{137, 11, 3, 66, 0, 0});
    } else {
        // The marks' strips run under their bars.
        place_bar(0, MonoRect{2, 18, 156, 14, 0, 0}, 2);
        place_marks(0, MonoRect{4, 32, 152, 3, 0, 0});
        place_bar(1, MonoRect{2, 54, 156, 14, 0, 0}, 2);
        place_marks(1, MonoRect{4, 68, 152, 3, 0, 0});
    }
    g.layout = upright ? 3 : 4;
    setup(g.layout, upright ? 112 : 156);
    vbar_cycle();
}

// ---- profile page of the programmers ----

using blocks::ProgrammerPage;
// The preset time is the net time, shown in its field.
constexpr const char* kProfileLabels[] = {"", "Show", "ProgNo", "W", "Segm", "tRun", "Mode", "Cmd"};

ProgrammerPage profile() { return read_at<ProgrammerPage>(g.record, 0); }

const char* run_word(const ProgrammerPage& p) {
    if (p.run_display == 1) return "Halt";
    switch (p.status) {
    case 2: return "Run";
    case 3: return "End";
    case 4: return "Search";
    case 6: return "Invalid";
    default: return "Stop";
    }
}

// The segment editor on the page's eight lines of 26 cells.
const display::SegmentSurface kSegmentSurface = [] {
    display::SegmentSurface s;
    s.show = [](const char*) {
        g.bar_count = 0;
        g.frame_count = 0;
        f_clear_lines();
        setup(7, 156); // the record's title
    };
    s.put = [](int line, const char* text) {
        if (line < 0 || line >= kShownLines) return;
        set_line(line, text);
        LineRecord& l = screen_line(line);
        std::memset(l.attributes, 0, sizeof l.attributes);
        l.changed = 1;
    };
    s.highlight = [](int line, bool on) {
        if (line < 0 || line >= kShownLines) return;
        LineRecord& l = screen_line(line);
        std::memset(l.attributes, on ? kCellCursor : kCellPlain, sizeof l.attributes);
        l.changed = 1;
    };
    s.edit = [](const display::EditItem& item, int16_t instance, int line, int column, int width, int16_t text_base) {
        if (line < 0 || line >= kShownLines || column < 0 || column + width > kLineCells) return;
        LineRecord& l = screen_line(line);
        fline_editor_start(item, instance, l.text + column, l.attributes + column, width, &l.changed, text_base);
    };
    s.edit_key = [](display::KeyState&) { return fline_editor_key(f_menu().keys); };
    return s;
}();

void profile_cycle() {
    // Key 1 held on the page opens the segment editor; its release then finds the editor
    // open and leaves the page toggle alone.
    if (f_menu().keys.key1_hold == display::kSegmentEditorHold && !page().base->locked &&
        !display::segment_editor_active()) {
        display::segment_editor_open_on(kSegmentSurface, page().base);
        return;
    }
    const ProgrammerPage p = profile();
    char t[64], v[24] = {};
    if (!edited_line(line_of(1))) {
        std::snprintf(t, sizeof t, "%-6.6s=%-16.16s", kProfileLabels[1], p.shown_text);
        set_line(line_of(1), t);
    }
    field_line(2, float_text(p.program, 0).c_str());
    if (p.type == blocks::kTypeDprog) platform::snprintf_c(v, sizeof v, "%06.0f", static_cast<double>(p.manual_pattern));
    field_line(3, p.type == blocks::kTypeDprog ? v : float_text(p.wp, p.dp).c_str());
    std::snprintf(v, sizeof v, "%d", p.segment);
    field_line(4, v);
    v[0] = 0;
    if (p.tnetto != display::kOffFloat)
        display::format_min_sec(v, p.tnetto, kValueWidth);
    field_line(5, v);
    field_line(6, p.manual ? "Man." : "Auto");
    field_line(7, run_word(p));
    if (p.xval != display::kOffFloat && p.type == blocks::kTypeAprog) value_line(7, "X", float_text(p.xval, p.dp).c_str());
    else set_line(7, "");
}

// Enter on the first field moves the page to the next programmer of the chain.
bool profile_edit(int field) {
    if (field == 1) {
        display::profile_page_next(page().base);
        return false;
    }
    return edit(field);
}

FPageKind g_profile{2, nullptr, 0, nullptr, profile_cycle, nullptr, nullptr, profile_edit, highlight, commit, skip};

void profile_open() {
    display::segment_editor_clear();
    begin(g_profile);
    const PageFields f = display::profile_fields();
    field_table(f, kProfileLabels, 0, false);
    g_profile.count = static_cast<int16_t>(f.count);
    f_clear_lines();
    setup(2, 156);
    profile_cycle();
}

// ---- trend page of VTREND ----

// The graph takes columns 0..125, rows 9..68: the newest of its 126 points in column 125.
// The controls and the range's ends stand right of it; below it the time of the left edge,
// the value and the time of the right edge, the times in the small numeric font.
constexpr int kGraphPoints = 126;
constexpr MonoRect kTrendLines[kShownLines] = {
    {128, 9, 32, 9, 0, 0},  {128, 18, 32, 9, 0, 0}, {128, 27, 32, 9, 0, 0}, {128, 36, 32, 9, 0, 0},
    {128, 61, 32, 9, 0, 0}, {0, 73, 44, 7, 0, 0},   {46, 71, 54, 9, 0, 0},  {102, 73, 58, 7, 0, 0},
};
constexpr MonoStyle kTimeStyle{0, 0, 2, 0, 0}, kTimeRightStyle{0, 1, 2, 0, 0};
constexpr const MonoStyle* kTrendStyles[kShownLines] = {&kLineStyle, &kLineStyle, &kLineStyle, &kLineStyle,
                                                        &kLineStyle, &kTimeStyle, &kLineStyle, &kTimeRightStyle};
constexpr int kFastHold = 6, kFastStep = 25;
enum : int16_t { kNavigation = 0, kOffset = 1, kZoom = 2 };

display::VtrendRecord trend_record() { return read_at<display::VtrendRecord>(g.record, 0); }
int16_t trend_field(int i) {
    return read_at<int16_t>(g.record, offsetof(display::VtrendRecord, page_fields) + 2 * static_cast<size_t>(i));
}
void set_trend_field(int i, int v) {
    const auto x = static_cast<int16_t>(v);
    std::memcpy(g.record + offsetof(display::VtrendRecord, page_fields) + 2 * static_cast<size_t>(i), &x, 2);
}

// The block's ring first, then the rings of the VTRENDs cascaded behind it.
display::TrendCascade trend_rings() { return display::trend_cascade(page().block); }

// The view goes back at most to the end of the last ring reached.
int limited_offset(int offset, const display::TrendCascade& c) {
    const int last = display::kTrendPoints * (c.count > 0 ? c.count : 1) - 1;
    return offset < 0 ? 0 : offset > last ? last : offset;
}

// A ring's per-mille point as the graph's byte (0..240 over the scale).
uint8_t graph_byte(int16_t per_mille) {
    const int b = per_mille * 240 / 1000;
    return static_cast<uint8_t>(b < 0 ? 0 : b > 240 ? 240 : b);
}

void trend_labels() {
    const display::VtrendRecord r = trend_record();
    const int zoom = trend_field(kZoom);
    float lo = r.x0, hi = r.x100;
    if (zoom > 0) {
        lo = r.x0 + (r.x100 - r.x0) * static_cast<float>(zoom - 1) / 8;
        hi = lo + 2 * (r.x100 - r.x0) / 8;
    }
    char t[32] = {}, right[32] = {};
    set_line(0, "<>");
    set_line(1, zoom > 0 ? "Z on" : "Z off");
    std::snprintf(t, sizeof t, "Z %d", zoom > 0 ? zoom : -zoom);
    set_line(2, t);
    display::format_float(t, hi, r.decimals, 1, 5);
    set_line(3, t);
    display::format_float(t, lo, r.decimals, 1, 5);
    set_line(4, t);
    display::trend_time_labels(r, trend_field(kOffset), kGraphPoints, t, right, sizeof t);
    set_line(5, t);
    set_line(7, right);
    // The selected control shows inverse, the one in use blinks.
    const int st = trend_field(kNavigation);
    const int line = st == 1 || st == 2 ? 0 : st == 3 ? 1 : st == 4 || st == 5 ? 2 : -1;
    for (int n = 0; n < 3; ++n) {
        LineRecord& l = screen_line(n);
        const uint8_t a = n != line ? kCellPlain : (st == 2 || st == 4) ? kCellCursorBlink : kCellCursor;
        if (l.attributes[0] != a) {
            std::memset(l.attributes, a, sizeof l.attributes);
            l.changed = 1;
        }
    }
}

// Fills the graph so that its right edge is the sample the offset behind the newest, from
// as many rings of the cascade as that reaches, and draws it whole; where the rings hold no
// older samples the graph stays empty.
void trend_fill() {
    const display::TrendCascade c = trend_rings();
    const int offset = limited_offset(trend_field(kOffset), c);
    set_trend_field(kOffset, offset);
    const int n = std::clamp(c.samples() - offset, 0, kGraphPoints);
    for (int j = 0; j < n; ++j) {
        const display::TrendRing* ring = nullptr;
        int at = 0;
        if (c.at(offset + j, &ring, &at))
            g.trend[static_cast<size_t>(n - 1 - j)] = graph_byte(read_at<int16_t>(
                reinterpret_cast<const uint8_t*>(ring), offsetof(display::TrendRing, positions) + 2 * static_cast<size_t>(at)));
    }
    g.trend_write = static_cast<int16_t>(n > 0 ? n - 1 : 0);
    g.trend_ring.length = static_cast<int16_t>(n);
    g.trend_ring.zoom = static_cast<int16_t>(trend_field(kZoom) > 0 ? trend_field(kZoom) : 0);
    g.trend_seen = c.count > 0 ? c.rings[0]->write_index : int16_t{0};
    FDisplay& d = f_screen().display;
    d.trend = g.trend_ring;
    lcd_fill_rect(d, 0, 9, kGraphPoints, 60, 1);
    trend_draw_full(d);
    d.trend_last_pos = g.trend_write;
}

// The value cell: live the block's value ("Stop" while it is held), scrolled back the
// sample at the right edge.
void trend_value(const display::VtrendRecord& r, const display::TrendCascade& c) {
    char t[32] = {}, v[24] = {};
    const int offset = trend_field(kOffset);
    if (r.reset) {
        set_line(6, "Reset");
        return;
    }
    float x = r.value;
    if (offset != 0) {
        const display::TrendRing* ring = nullptr;
        int at = 0;
        if (!c.at(offset, &ring, &at)) {
            set_line(6, "");
            return;
        }
        x = read_at<float>(reinterpret_cast<const uint8_t*>(ring), offsetof(display::TrendRing, samples) + 4 * static_cast<size_t>(at));
    } else if (r.disable) {
        set_line(6, "Stop");
        return;
    }
    display::format_float(v, x, r.decimals, 1, 7);
    std::snprintf(t, sizeof t, "[%s]", v);
    set_line(6, t);
}

void trend_cycle() {
    const display::VtrendRecord r = trend_record();
    const display::TrendCascade c = trend_rings();
    // A reset of the block draws the page again once.
    if (r.reset && !g.trend_reset_shown) trend_fill();
    g.trend_reset_shown = r.reset != 0;
    if (c.count > 0 && !r.reset) {
        const int16_t write = c.rings[0]->write_index;
        const int fresh = ((write - g.trend_seen) % display::kTrendPoints + display::kTrendPoints) % display::kTrendPoints;
        g.trend_seen = write;
        const int offset = trend_field(kOffset);
        if (fresh > 0 && offset == 0) {
            if (fresh == 1 && g.trend_ring.length == kGraphPoints) {
                // One new sample: the refresh scrolls the graph by one column.
                const display::TrendRing& ring = *c.rings[0];
                g.trend_write = static_cast<int16_t>((g.trend_write + 1) % kGraphPoints);
                g.trend[static_cast<size_t>(g.trend_write)] = graph_byte(read_at<int16_t>(
                    reinterpret_cast<const uint8_t*>(&ring),
                    offsetof(display::TrendRing, positions) +
                        2 * static_cast<size_t>((write - 1 + display::kTrendPoints) % display::kTrendPoints)));
            } else {
                trend_fill();
            }
        } else if (fresh > 0) {
            // Scrolled back, the view stays on its samples: the offset grows with each new one.
            set_trend_field(kOffset, limited_offset(offset + fresh, c));
        }
    }
    trend_value(r, c);
    trend_labels();
}

// The page's key step: 1 leaves the page.
int trend_keys() {
    const display::MenuKeys& k = f_menu().keys;
    int st = trend_field(kNavigation), offset = trend_field(kOffset), zoom = trend_field(kZoom);
    const int before_offset = offset, before_zoom = zoom;
    const bool enter = k.enter >= 1 && k.enter <= 29;
    const bool zoom_on = zoom > 0;
    if (k.idle_ticks >= 600) st = 0;
    // Holding a key past 6 moves fast; the counter that decays after the release moves nothing.
    const bool fast_up = k.idle_ticks == 0 && k.up_hold > kFastHold;
    const bool fast_down = k.idle_ticks == 0 && k.down_hold > kFastHold;
    if (enter) {
        switch (st) {
        case 0: return 1;
        case 1: st = 2; break;
        case 2: st = 1; break;
        case 3: zoom = zoom > 0 ? -zoom : zoom == 0 ? 1 : -zoom; break;
        case 4: st = 5; break;
        case 5: st = 4; break;
        default: st = 0; break;
        }
    } else if (k.up || (fast_up && (st == 2 || st == 4))) {
        if (st == 2) offset += fast_up ? kFastStep : 1;
        else if (st == 4) zoom = zoom < 7 ? zoom + 1 : 7;
        else st = st == 0 ? 1 : st == 1 ? (zoom_on ? 5 : 3) : st == 5 ? 3 : 0;
    } else if (k.down || (fast_down && (st == 2 || st == 4))) {
        if (st == 2) offset -= fast_down ? kFastStep : 1;
        else if (st == 4) zoom = zoom > 1 ? zoom - 1 : 1;
        else st = st == 0 ? 3 : st == 3 ? (zoom_on ? 5 : 1) : st == 5 ? 1 : 0;
    }
    offset = limited_offset(offset, trend_rings());
    set_trend_field(kNavigation, st);
    set_trend_field(kOffset, offset);
    set_trend_field(kZoom, zoom);
    if (offset != before_offset || zoom != before_zoom) trend_fill();
    return 0;
}

FPageKind g_trend{5, nullptr, 0, nullptr, trend_cycle, trend_keys, nullptr, nullptr, nullptr, nullptr, nullptr};

void trend_open() {
    begin(g_trend);
    g.fields = PageFields{};
    g.ffields = {};
    g_trend.count = 0;
    f_clear_lines();
    g.trend = {};
    g.trend_write = 0;
    g.trend_ring = MonoTrendRing{g.trend.data(), &g.trend_write, 0, 0};
    g.trend_reset_shown = false;
    f_screen().display.trend_source = &g.trend_ring;
    g.frames = {MonoRect{0, 8, kGraphPoints, 1, 0, 0}, MonoRect{0, 69, kGraphPoints, 1, 0, 0}};
    g.frame_changed = {1, 1};
    g.frame_count = 2;
    setup(5, 0, kTrendLines, kTrendStyles);
    trend_fill();
    trend_cycle();
}

} // namespace

void fline_register_block_pages() {
    g_controller.open = controller_open;
    g_controller_sub.open = controller_sub_open;
    g_output.open = output_open;
    g_vbar.open = vbar_open;
    for (int16_t t : {display::kTypeContr, display::kTypeContrPlus, display::kTypePidma})
        fline_set_page_kind(t, &g_controller, &g_controller_sub);
    for (int16_t t : {display::kTypeAinp1, display::kTypeAinp6, display::kTypeUniIn, display::kTypeRIn,
                      display::kTypeQmAiPlus})
        fline_set_page_kind(t, &g_output);
    fline_set_page_kind(display::kTypeVbar, &g_vbar);
    g_profile.open = profile_open;
    fline_set_page_kind(blocks::kTypeAprog, &g_profile);
    fline_set_page_kind(blocks::kTypeDprog, &g_profile);
    g_trend.open = trend_open;
    fline_set_page_kind(display::kTypeVtrend, &g_trend);
}

} // namespace zm::blockserver::fline
