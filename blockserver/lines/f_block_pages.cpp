// The F line's operating pages of the blocks: the controller page (layout 1) and its sub-page,
// the output value page of the analog inputs (layout 7), the bargraph page of VBAR (layouts 4
// and 3), the profile page of the programmers (layout 2) and the trend page of VTREND
// (layout 5). Every page is lines of 26 cells in the F screen's line records; a field's value
// stands in cells 7..16 of its line, so the F editor edits it in place. Bars are monochrome
// bar items whose value and origin bytes are refreshed from the block's record.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/blocks/frame/page_fields.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/output_pages.h"
#include "blockserver/display/page_cells.h"
#include "blockserver/display/value_format.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/lines/f_editor.h"
#include "blockserver/lines/f_menu.h"
#include "blockserver/lines/f_pages.h"

namespace zm::blockserver::fline {
namespace {

using display::PageField;
using display::PageFields;

template <class T> T read_at(const uint8_t* r, std::size_t offset) {
    T v;
    std::memcpy(static_cast<void*>(&v), r + offset, sizeof v);
    return v;
}

constexpr int kValueColumn = 7, kValueWidth = 10;
constexpr MonoStyle kLineStyle{0, 0, 1, 0, 0};
constexpr uint8_t kFillSet = 4, kFillClear = 0;

// A bar: its outline, the outline's inside cleared, then the bar with its value and origin
// bytes. Each item keeps its own changed flag, as the refresh clears it when it draws.
struct Bar {
    uint8_t value[2] = {};
    uint8_t arrow[4] = {};
    uint8_t none[1] = {};
    MonoStyle style{};
    MonoRect outline{}, inside{}, bar{};
    std::array<int16_t, 3> changed{{1, 1, 1}};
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
    std::array<MonoItem, kShownLines + 1 + 3 * 2 + 1> items{};
    std::array<Bar, 2> bars{};
    int bar_count = 0;
    // The trend ring in display bytes (0..240 over the block's scale).
    std::array<uint8_t, display::kTrendPoints> trend{};
    int16_t trend_write = 0;
    MonoTrendRing trend_ring{};
    int16_t trend_last = -1;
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
    if (n < 0 || edited_line(n)) return;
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

std::string choice_text(int16_t text, int value) {
    char t[32];
    // Builds whose text table ends before the choice texts show the number.
    const std::string none = f_text(0);
    const std::string word = text != 0 ? f_text(text + value) : none;
    if (!word.empty() && word != none) std::snprintf(t, sizeof t, "%s", word.c_str());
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
void setup(int layout, int line_width) {
    FScreen& s = f_screen();
    int n = 0;
    for (int i = 0; i <= kShownLines; ++i) {
        MonoRect& r = g.rects[static_cast<size_t>(i)];
        r = i == 0 ? MonoRect{0, 0, 160, 8, 0, 0}
                   : MonoRect{2, static_cast<int16_t>(8 + 9 * (i - 1)), static_cast<int16_t>(line_width), 9, 0, 0};
        LineRecord& rec = i == 0 ? s.title : s.lines[static_cast<size_t>(i - 1)];
        g.items[static_cast<size_t>(n++)] = MonoItem{reinterpret_cast<uint8_t*>(rec.text), nullptr, &kLineStyle, &r,
                                                     &s.line_attribute[static_cast<size_t>(i)], &rec.changed};
    }
    for (int b = 0; b < g.bar_count; ++b) {
        Bar& bar = g.bars[static_cast<size_t>(b)];
        bar.changed = {1, 1, 1};
        g.items[static_cast<size_t>(n++)] = MonoItem{bar.none, nullptr, &kLineStyle, &bar.outline, &kFillSet, &bar.changed[0]};
        g.items[static_cast<size_t>(n++)] = MonoItem{bar.none, nullptr, &kLineStyle, &bar.inside, &kFillClear, &bar.changed[1]};
        g.items[static_cast<size_t>(n++)] = MonoItem{bar.arrow, bar.value, &bar.style, &bar.bar, &kFillSet, &bar.changed[2]};
    }
    g.items[static_cast<size_t>(n)] = MonoItem{};
    g.layout = layout;
    s.display.layouts[layout] = g.items.data();
    f_set_title(std::string(page().base->title, strnlen(page().base->title, 16)).c_str());
    f_page_setup(layout, 0);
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

// The bar's bytes from a value on the range low..high, growing from `origin`.
void set_bar(int b, float x, float low, float high, float origin) {
    Bar& bar = g.bars[static_cast<size_t>(b)];
    uint8_t v = bar_position(x, low, high);
    if (v > kBarAbove) v = kBarAbove;
    const uint8_t t = bar_position(origin, low, high);
    if (v == bar.value[0] && t == bar.value[1]) return;
    bar.value[0] = v;
    bar.value[1] = t;
    MonoPage& p = f_screen().display.page;
    if (p.page_type == g.layout && p.items[0].text) bar_geometry(p, copy_layout(p, g.items.data(), 0));
    bar.changed = {1, 1, 1};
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
    return fline_editor_start(item, page().block, l.text + kValueColumn, l.attributes + kValueColumn, kValueWidth,
                              &l.changed);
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

void controller_cycle() {
    const ControllerPage c = controller();
    char unit[8] = {}, t[64];
    std::memcpy(unit, c.unit, 4);
    value_line(0, "X", float_text(c.x_view.value, c.x_view.decimals).c_str(), unit);
    const char* w = (c.status & 0x20) ? "We" : (c.status & 0x10) ? "W2" : "W";
    const char* ramp = (c.status & 0x04) ? "Stp" : (c.status & 0x01) ? "Grw" : (c.status & 0x08) ? "Trk" : "";
    std::snprintf(t, sizeof t, "%-5s%-3s%-4s%s", mode_word(c.status), w, ramp, state_word(c));
    set_line(1, t);
    draw_fields();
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
        place_bar(0, MonoRect{118, 9, 18, 70, 0, 0}, 12);
        place_bar(1, MonoRect{140, 9, 18, 70, 0, 0}, 12);
    } else {
        place_bar(0, MonoRect{2, 18, 156, 14, 0, 0}, 2);
        place_bar(1, MonoRect{2, 54, 156, 14, 0, 0}, 2);
    }
    g.layout = upright ? 3 : 4;
    setup(g.layout, upright ? 112 : 156);
    vbar_cycle();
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
}

} // namespace zm::blockserver::fline
