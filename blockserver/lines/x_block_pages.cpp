// The X line's page kinds: how each block type's page opens, fills its rows and fields, and
// refreshes one line per cycle.
#include "blockserver/lines/x_pages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "blockserver/blocks/can_remote_io/qm_ai.h"
#include "blockserver/blocks/can_remote_io/qm_ai_page.h"
#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/blocks/device_io/analog_input_page.h"
#include "blockserver/blocks/device_io/analog_inputs.h"
#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/module_io/module_inputs.h"
#include "blockserver/blocks/module_io/resistance_page.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/page_cells.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vpara.h"
#include "blockserver/display/vtrend.h"

#include "blockserver/lines/x_page_parts.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::xline {

using display::OppageHead;
using namespace parts;

// ---------------------------------------------------------------------------------------
// Page handlers.

namespace {

uint8_t* pool_bytes(uint32_t word) { return reinterpret_cast<uint8_t*>(&pool_word(word)); }
uint32_t record_word(int block) { return state().instances[block].page_record; }

void title_row(int block) {
    const OppageHead* h = display::oppage_head(block);
    char title[17] = {};
    if (h) std::memcpy(title, h->title, 16);
    char text[40];
    std::snprintf(text, sizeof text, "%03d: %s", block, title);
    xline_set_row(0, text);
}

std::string cut(const char* text, size_t n) {
    std::string t(text, strnlen(text, n));
    return t;
}

float float_at(const void* p) {
    float v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A float field of a record that the block takes back through its done byte; `at` is the
// byte offset of its AnalogEdit in the data pool.
XField analog_edit_field(uint32_t at, int row, int col) {
    display::AnalogEdit e;
    std::memcpy(&e, pool_bytes(0) + at, sizeof e);
    XField f;
    f.kind = display::kEditFloat;
    f.row = static_cast<int16_t>(row);
    f.col = static_cast<int16_t>(col);
    f.value = pool_bytes(0) + at + offsetof(display::AnalogEdit, value);
    f.min = e.min;
    f.max = e.max;
    f.decimals = e.decimals;
    f.done = pool_bytes(0) + at + offsetof(display::AnalogEdit, done);
    return f;
}

// VWERT lines with a float value; the others hold a short shown as a text.
bool vwert_float_line(uint8_t mode) { return mode == display::kLineAnalog || mode == display::kLineTime; }

// VWERT: up to six value lines.
void vwert_open(XScreen& s) {
    display::VwertRecord* r = display::vwert_record(s.block);
    s.fields.assign(1, XField{});
    if (!r) return;
    for (int i = 0; i < 6; ++i) {
        const uint8_t mode = r->modes[i];
        if (mode == display::kLineAnalog && r->analog_edit[i].display == 0) {
            const uint32_t at = record_word(s.block) * 2 + offsetof(display::VwertRecord, analog_edit) +
                                static_cast<uint32_t>(i) * sizeof(display::AnalogEdit);
            s.fields.push_back(analog_edit_field(at, 1 + i, 8));
        } else if (!vwert_float_line(mode) && mode != display::kLineText && r->digital_edit[i].display == 0) {
            // A digital line steps between its two texts; the block takes it through the done byte.
            XField f;
            f.kind = display::kEditShort;
            f.row = static_cast<int16_t>(1 + i);
            f.width = 16;
            f.value = &r->digital_edit[i].value;
            f.short_max = 1;
            f.done = &r->digital_edit[i].done;
            f.text_off = r->name[i];
            f.text_on = r->unit[i];
            s.fields.push_back(f);
        }
    }
}

void vwert_line(XScreen& s, int i) {
    const display::VwertRecord* r = display::vwert_record(s.block);
    if (!r) return;
    char value[16] = {};
    const uint8_t mode = r->modes[i];
    if (vwert_float_line(mode)) {
        if (r->analog_edit[i].display == 2) {
            xline_set_row(1 + i, "");
            return;
        }
        xline_format_float(value, float_at(&r->analog[i]), r->analog_edit[i].decimals, 1);
    } else {
        if (r->digital_edit[i].display == 2) {
            xline_set_row(1 + i, "");
            return;
        }
        int16_t v = 0;
        std::memcpy(&v, &r->digital[i], sizeof v);
        // A choice line shows its 16-character text; one without text stays blank.
        char shown[40] = {};
        if (mode == display::kLineText) {
            int16_t blocks[10];
            std::memcpy(blocks, r->text_blocks[i], sizeof blocks);
            display::format_text_block_entry(shown, v, blocks, 10, display::text_block_source(), 16);
        } else {
            std::memcpy(shown, v != 0 ? r->unit[i] : r->name[i], 16);
        }
        xline_set_row(1 + i, shown);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%-6s =%6s %-6s", cut(r->name[i], 6).c_str(), value, cut(r->unit[i], 6).c_str());
    xline_set_row(1 + i, text);
}

// VBAR: two values with their bars.
void vbar_open(XScreen& s) {
    const display::VbarRecord* r = display::vbar_record(s.block);
    s.fields.assign(1, XField{});
    if (!r) return;
    const int rows[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        const uint32_t at = record_word(s.block) * 2 + offsetof(display::VbarRecord, edit) +
                            static_cast<uint32_t>(k) * sizeof(display::AnalogEdit);
        if (r->edit[k].display == 0) s.fields.push_back(analog_edit_field(at, rows[k] + 1, 0));
    }
}

// Moves a bar to a new position: the whole bar area is cleared and its geometry laid anew.
void set_bar(XScreen& s, int k, uint8_t position) {
    XScreen::Bar& b = s.bars[static_cast<size_t>(k)];
    if (b.value[0] == position && b.value[1] == 1 && !b.changed) return;
    b.value[0] = position;
    b.value[1] = 1; // the bar runs from the scale's start
    MonoPage& p = s.display.page;
    for (int i = 0; i < kMaxItems && p.items[i].text; ++i) {
        if (p.items[i].value != b.value) continue;
        p.items[i].rect = &b.rect;
        xline_fill_rect(s.display, b.rect.x, b.rect.y, b.rect.width, b.rect.height, 1);
        MonoPage one;
        one.items[0] = p.items[i];
        bar_geometry(one, 1);
        p.bar_rects[i] = *one.items[0].rect;
        p.items[i].rect = &p.bar_rects[i];
    }
    b.changed = 1;
}

void vbar_line(XScreen& s, int line) {
    const display::VbarRecord* r = display::vbar_record(s.block);
    if (!r) return;
    const bool upright = s.page_type == kXBarUpright;
    const int k = line / 2;
    const display::BarValue& v = r->values[k];
    if (line % 2 == 1) {
        const display::BarScale& b = r->bars[k];
        set_bar(s, k, bar_position(float_at(&b.value), float_at(&b.low), float_at(&b.high)));
        return;
    }
    const int row = k == 0 ? 1 : 4;
    char value[16] = {};
    if (v.display == 2) value[0] = 0;
    else xline_format_float(value, float_at(&v.value), v.decimals, upright ? 0 : (k == 0 ? 1 : -1));
    char text[64];
    std::snprintf(text, sizeof text, "%-6s %s %s", cut(r->texts[2 * k], 6).c_str(), value,
                  cut(r->texts[2 * k + 1], 6).c_str());
    xline_set_row(row, text);
    char edit[16] = {};
    if (r->edit[k].display == 0) xline_format_float(edit, float_at(&r->edit[k].value), r->edit[k].decimals, 1);
    xline_set_row(row + 1, edit);
}

// VTREND: the ring's last 100 points, the range ends, the name and the left edge's time.
void trend_fill(XScreen& s) {
    const display::TrendRing* ring = display::vtrend_ring(s.block);
    if (!ring) return;
    for (int i = 0; i < display::kTrendPoints; ++i) {
        const int pm = std::clamp<int>(ring->positions[i], 0, 1000);
        s.trend_values[static_cast<size_t>(i)] = static_cast<uint8_t>(pm * 240 / 1000);
    }
    s.trend_pos = ring->last_written;
    s.trend_ring.values = s.trend_values.data();
    s.trend_ring.write_pos = &s.trend_pos;
    const int16_t count = ring->count;
    s.trend_ring.length = count > 0 ? count : 1;
}

void vtrend_open(XScreen& s) {
    s.fields.assign(1, XField{});
    const display::VtrendRecord* r = display::vtrend_record(s.block);
    if (!r) return;
    char hi[16], lo[16], text[64];
    xline_format_float(hi, float_at(&r->x100), r->decimals, -1);
    xline_format_float(lo, float_at(&r->x0), r->decimals, -1);
    xline_set_row(1, hi);
    xline_set_row(6, lo);
    const int unit = r->unit_code;
    char edge[24] = {};
    if (unit != 0) {
        const char c = unit == 1 ? 'S' : unit == 2 ? 'M' : unit == 3 ? 'H' : '?';
        platform::snprintf_c(edge, sizeof edge, "%.0f %c", -100.0 * float_at(&r->sample), c);
    }
    std::snprintf(text, sizeof text, "%-10s %-6s", edge, cut(r->head.title, 6).c_str());
    xline_set_row(7, text);
    trend_fill(s);
    s.display.trend = s.trend_ring;
    s.display.trend_last_pos = s.trend_pos;
    xline_trend_draw(s.display, true);
}

void vtrend_cycle(XScreen& s) {
    trend_fill(s);
    s.display.trend = s.trend_ring;
}

// DPROG: recipe, segment, times, state and the six tracks.
const char* const kProgStates[] = {"init", "stop", "run", "reset", "search", "end", "error", "error2", "quit", "program"};

// The programmer's time unit (its "Turbo" configuration): 0 hours and minutes, 1 minutes
// and seconds. The page record does not carry it; the block's configuration does.
bool dprog_in_minutes(int block) {
    uint32_t word = 0;
    return short_config_ptr(block, 3, &word) == 1 && pool_word(word) != 0;
}

void dprog_line(XScreen& s, int line) {
    blocks::ProgrammerBlock b;
    if (!blocks::read_programmer(s.block, &b)) return;
    const blocks::ProgrammerPage& p = b.page;
    const bool english = state().language == 1;
    const bool minutes = dprog_in_minutes(s.block);
    char text[64], t[24] = {};
    switch (line) {
    case 0:
        std::snprintf(text, sizeof text, "Rec:%3d  Seg:%3d", blocks::saturate_trunc<int>(p.program),
                      p.segment);
        xline_set_row(1, text);
        break;
    case 1:
        // The formatter fills its field without a closing zero.
        display::format_min_sec(t, std::floor(p.tnetto), 8);
        std::snprintf(text, sizeof text, "%-13s%s",
                      english ? (minutes ? "tRun [min]" : "tRun [h]") : (minutes ? "tNetto [min]" : "tNetto [h]"), t);
        xline_set_row(2, text);
        break;
    case 2:
        std::memset(t, 0, sizeof t);
        display::format_min_sec(t, std::ceil(p.trest), 8);
        std::snprintf(text, sizeof text, "%-13s%s",
                      english ? (minutes ? "tRem [min]" : "tRem [h]") : (minutes ? "tRest [min]" : "tRest [h]"), t);
        xline_set_row(3, text);
        break;
    case 3: {
        const int st = p.status;
        std::snprintf(text, sizeof text, "Status %s", st >= 0 && st < 10 ? kProgStates[st] : "");
        xline_set_row(4, text);
        break;
    }
    default: {
        xline_set_row(6, "6    5    4    3    2    1");
        const int bits = blocks::saturate_trunc<int>(p.manual_pattern);
        std::snprintf(text, sizeof text, "%d    %d    %d    %d    %d    %d", (bits >> 5) & 1, (bits >> 4) & 1,
                      (bits >> 3) & 1, (bits >> 2) & 1, (bits >> 1) & 1, bits & 1);
        xline_set_row(7, text);
        break;
    }
    }
}

} // namespace

void xline_controller_status(uint16_t f, const char* value_text, char* mode, char* value) {
    if (f & 0x80) std::strcpy(mode, "Y2    ");
    else if (f & 0x100) std::strcpy(mode, "Yhm   ");
    else if (f & 0x02) std::strcpy(mode, "Man.  ");
    else {
        std::strcpy(mode, (f & 0x10) ? "W2 " : (f & 0x20) ? "We " : "   ");
        std::strcat(mode, (f & 0x04) ? "Stp" : (f & 0x01) ? "Grw" : (f & 0x08) ? "Trk" : "   ");
    }
    if (f & 0x400) std::strcpy(value, "  COff");
    else if (f & 0x40) std::strcpy(value, " XFail");
    else if (f & 0x200) std::strcpy(value, "YpFail");
    else if (f & 0x182) std::strcpy(value, "     %");
    else std::snprintf(value, 7, "%s", value_text);
}

namespace {

// A float field of the controller's record on `row`, its value from the fifth cell.
XField controller_float(const XScreen& s, int row, const blocks::PageFloat& v, size_t offset) {
    const uint32_t at = record_word(s.block) * 2 + static_cast<uint32_t>(offset);
    XField f;
    f.kind = display::kEditFloat;
    f.row = static_cast<int16_t>(row);
    f.col = 4;
    f.value = pool_bytes(0) + at + offsetof(blocks::PageFloat, value);
    f.min = v.min;
    f.max = v.max;
    f.decimals = v.decimals;
    f.done = pool_bytes(0) + at + offsetof(blocks::PageFloat, done);
    f.state = pool_bytes(0) + at + offsetof(blocks::PageFloat, state);
    return f;
}

void controller_open(XScreen& s) {
    s.fields.assign(1, XField{});
    blocks::ControllerPage p;
    if (!blocks::controller_page(s.block, &p)) return;
    s.fields.push_back(controller_float(s, 3, p.w_entry, offsetof(blocks::ControllerPage, w_entry)));
    // The output, the operator's in manual mode.
    s.fields.push_back(controller_float(s, 4, p.output_view, offsetof(blocks::ControllerPage, output_view)));
    XField more;
    more.kind = 0;
    more.row = 5;
    more.col = 0;
    more.width = 6;
    s.fields.push_back(more);
}

void controller_line(XScreen& s, int line) {
    blocks::ControllerPage p;
    if (!blocks::controller_page(s.block, &p)) return;
    char v[16], text[64];
    switch (line) {
    case 0:
        xline_format_float(v, p.x_view.value, p.x_view.decimals, 1);
        std::snprintf(text, sizeof text, "X   %s %s", v, cut(p.unit, 6).c_str());
        xline_set_row(1, text);
        break;
    case 1:
        xline_format_float(v, p.w_view.value, p.w_view.decimals, 1);
        std::snprintf(text, sizeof text, "W   %s", v);
        xline_set_row(2, text);
        break;
    case 2:
        xline_format_float(v, p.w_entry.value, p.w_entry.decimals, 1);
        std::snprintf(text, sizeof text, "We  %s", v);
        xline_set_row(3, text);
        break;
    case 3:
        xline_format_float(v, p.output_view.value, p.output_view.decimals, 1);
        // Key 1 switches between automatic and manual (the page toggle).
        std::snprintf(text, sizeof text, "Y   %s %%    %s", v, p.auto_manual.value ? "Man." : "Auto");
        xline_set_row(4, text);
        break;
    case 4: {
        // The status fields of X08 and older: the mode and the controlled value's state.
        char mode[8] = "", value[8] = "", x[16] = "";
        xline_format_float(x, p.x_view.value, p.x_view.decimals, 1);
        if (build_data().version <= 8) xline_controller_status(static_cast<uint16_t>(p.status), x, mode, value);
        std::snprintf(text, sizeof text, "%s%-6s %s", state().language == 1 ? "More  " : "Mehr  ", mode, value);
        // The sub-page field leads the row; the status fields follow it.
        xline_set_row(5, text);
        break;
    }
    default:
        set_bar(s, 0, bar_position(p.bar_value, p.bar_low, p.bar_high));
        break;
    }
}

// The controller's second page: the outcome of the tuning and the output.
void controller2_line(XScreen& s, int line) {
    blocks::ControllerPage p;
    if (!blocks::controller_page(s.block, &p)) return;
    char v[16], text[64];
    const float values[4] = {p.heat_tu, p.heat_vmax, p.cool_tu, p.cool_vmax};
    const char* const names[4] = {"Tu H", "Vm H", "Tu C", "Vm C"};
    if (line < 4) {
        xline_format_float(v, values[line], 1, 1);
        std::snprintf(text, sizeof text, "%-5s %s", names[line], v);
        xline_set_row(1 + line, text);
    } else {
        xline_format_float(v, p.y, 1, 1);
        std::snprintf(text, sizeof text, "Y     %s %%", v);
        xline_set_row(5, text);
    }
}

// APROG: its own first value, then the program's segments from its data blocks (two values
// each: time and end value) up to the first end mark, the last of them before the end item.
constexpr int kSegmentRows = 6;

int aprog_first_data_block(int block) {
    blocks::ProgrammerBlock b;
    if (!blocks::read_programmer(block, &b)) return 0;
    const int16_t d = b.records[0].data_block != 0 ? b.records[0].data_block : b.records[1].data_block;
    return blocks::is_data_block(display::block_type(d)) ? d : 0;
}

struct Segment {
    int16_t block;
    int pair;
};

std::vector<Segment> aprog_segments(int block) {
    std::vector<Segment> out;
    int d = aprog_first_data_block(block);
    const int16_t family = d ? display::block_type(d) : 0;
    for (int guard = 0; d != 0 && guard <= kMaxBlockNumber; ++guard) {
        for (int p = 0; p < 10; ++p) {
            if (blocks::pair_time(d, p) == kOffFloat) return out;
            out.push_back({static_cast<int16_t>(d), p});
        }
        const blocks::DataSummary sm = blocks::read_summary(d);
        if (sm.end_of_chain || display::block_type(sm.next) != family) break;
        d = sm.next;
    }
    return out;
}

XField float_param_field(int block, int n, int row, int col) {
    XField f;
    uint32_t word = 0;
    if (float_param_ptr(block, n, &word) != 1) return f;
    f.kind = display::kEditFloat;
    f.row = static_cast<int16_t>(row);
    f.col = static_cast<int16_t>(col);
    f.value = pool_bytes(word);
    const CatalogueRow& r = catalogue_row(display::block_type(block));
    const FloatLimitRecord& lim = *r.float_param_record(n - 1);
    f.decimals = lim.decimals >= 0 && lim.decimals <= 3 ? lim.decimals : 1;
    f.job_block = static_cast<int16_t>(block);
    f.code = static_cast<int16_t>(1000 + n - 1);
    f.limit_block = static_cast<int16_t>(block);
    f.limit_type = display::block_type(block);
    f.limit_index = static_cast<int16_t>(n - 1);
    return f;
}

// The segment on row r (2..7): the last segment stands on row 5, the rows below it show the
// program's end, a negative index is the block's own first value.
int aprog_index(int segments, int row) { return segments - 4 + (row - 2); }

void aprog_open(XScreen& s) {
    s.fields.assign(1, XField{});
    const std::vector<Segment> segs = aprog_segments(s.block);
    const int e = static_cast<int>(segs.size());
    for (int row = 2; row < kXRows; ++row) {
        const int i = aprog_index(e, row);
        if (i == -1) {
            XField f = float_param_field(s.block, 1, row, 9);
            if (f.value) s.fields.push_back(f);
        } else if (i >= 0 && i < e) {
            const Segment& g = segs[static_cast<size_t>(i)];
            XField f = float_param_field(g.block, 2 * g.pair + 2, row, 10);
            if (f.value) s.fields.push_back(f);
        }
    }
}

void aprog_own_line(XScreen& s, int row) {
    char v[16], text[64];
    uint32_t word = 0;
    if (float_param_ptr(s.block, 1, &word) != 1) return;
    xline_format_float(v, pool_float(word), 1, 1);
    std::snprintf(text, sizeof text, "%-9s%s", "W0", v);
    xline_set_row(row, text);
}

void aprog_line(XScreen& s, int line) {
    char v[16], t[16], text[64];
    if (line == 0) return; // row 1 stays free: the list starts on row 2
    const std::vector<Segment> segs = aprog_segments(s.block);
    const int e = static_cast<int>(segs.size());
    const int row = 1 + line;
    const int i = aprog_index(e, row);
    if (i >= 0 && i < e) {
        const Segment& g = segs[static_cast<size_t>(i)];
        const XField tf = float_param_field(g.block, 2 * g.pair + 1, 0, 0);
        const XField vf = float_param_field(g.block, 2 * g.pair + 2, 0, 0);
        xline_format_float(t, blocks::pair_time(g.block, g.pair), tf.decimals, 1);
        xline_format_float(v, blocks::pair_value(g.block, g.pair), vf.decimals, 1);
        std::snprintf(text, sizeof text, "%2d %s %s", i + 1, t, v);
        xline_set_row(row, text);
    } else if (i >= e) {
        xline_set_row(row, state().language == 1 ? "End" : "Ende");
    } else if (i == -1) {
        aprog_own_line(s, row);
    } else {
        xline_set_row(row, ""); // a short program leaves the rows above its start empty
    }
}

// Calibration pages of the analog inputs: the two calibration values, the measured value,
// the channel (R_INP, QM_AI+) and the command that the block carries out through the done
// byte of its choice field.
// The X builds' text tables end before the output pages' texts, so the page holds its own.
constexpr const char* kCommandTexts[2][7] = {
    {"zur\xFC" "ck", "Setz Dif", "Setz   0%", "Setz 100%", "0% fertig", "100% fert", "Kal. ok"},
    {"exit", "Set Dif", "Set   0%", "Set 100%", "0% done", "100% done", "Cal done"}};
constexpr const char* kChannelTexts[2][6] = {{"Kan.A", "Kan.B", "Kan.1", "Kan.2", "Kan.3", "Kan.4"},
                                             {"Chnl.A", "Chnl.B", "Chnl.1", "Chnl.2", "Chnl.3", "Chnl.4"}};
constexpr int16_t kTextCommand = 0, kTextChannel = 3; // first entry of each table, as value 0 .. 6 / 1 .. 4

const char* calibration_text(int16_t base, int16_t value) {
    const int en = state().language == 1 ? 1 : 0;
    if (base == kTextCommand) return value >= 0 && value < 7 ? kCommandTexts[en][value] : "";
    const int i = base - kTextChannel + 2 + value; // R_INP's 0, 1 are A, B; QM_AI+'s 1..4
    return i >= 0 && i < 6 ? kChannelTexts[en][i] : "";
}

struct CalibrationView {
    const blocks::PageFloatField* point1 = nullptr;
    const blocks::PageFloatField* point2 = nullptr;
    const blocks::PageFloatField* measured = nullptr;
    uint32_t command_at = 0; // byte offsets of the choice fields in the pool, 0 none
    uint32_t channel_at = 0;
    int16_t channel_text = 0; // text of channel value 0
    const char* label1 = "x0";
    const char* label2 = "x100";
};

// Byte offsets of the page's values in a record, 0 for a value it lacks.
struct CalibrationOffsets {
    size_t point1, point2, measured, command, channel;
    int16_t channel_text;
    const char* label1;
    const char* label2;
};
constexpr CalibrationOffsets kInputOffsets{offsetof(blocks::InputPage, x0),
                                           offsetof(blocks::InputPage, x100),
                                           offsetof(blocks::InputPage, measured),
                                           offsetof(blocks::InputPage, command),
                                           0, 0, "x0", "x100"};
constexpr CalibrationOffsets kResistanceOffsets{offsetof(blocks::ResistancePage, kal1),
                                                offsetof(blocks::ResistancePage, kal2),
                                                offsetof(blocks::ResistancePage, measured),
                                                offsetof(blocks::ResistancePage, step),
                                                offsetof(blocks::ResistancePage, channel),
                                                kTextChannel - 2, "Kal_1", "Kal_2"};
constexpr CalibrationOffsets kCorrectionOffsets{offsetof(blocks::CorrectionPage, point1),
                                                offsetof(blocks::CorrectionPage, point2),
                                                offsetof(blocks::CorrectionPage, value),
                                                offsetof(blocks::CorrectionPage, command),
                                                offsetof(blocks::CorrectionPage, input),
                                                kTextChannel - 1, "P1", "P2"};

CalibrationView calibration_view(const XScreen& s) {
    CalibrationView v;
    const uint32_t word = record_word(s.block);
    if (word == 0) return v;
    const uint32_t at = word * 2;
    const uint8_t* r = pool_bytes(0) + at;
    const CalibrationOffsets& o =
        s.type == kRinp ? kResistanceOffsets : s.type == kQmAiPlus ? kCorrectionOffsets : kInputOffsets;
    v.point1 = reinterpret_cast<const blocks::PageFloatField*>(r + o.point1);
    v.point2 = reinterpret_cast<const blocks::PageFloatField*>(r + o.point2);
    v.measured = reinterpret_cast<const blocks::PageFloatField*>(r + o.measured);
    v.command_at = at + static_cast<uint32_t>(o.command);
    v.channel_at = o.channel ? at + static_cast<uint32_t>(o.channel) : 0;
    v.channel_text = o.channel_text;
    v.label1 = o.label1;
    v.label2 = o.label2;
    return v;
}

// The limit records of the page's two choice fields: their rules as choice callbacks.
std::array<ShortLimitRecord, 2> g_choice_limits{};

// A choice whose record names no rules steps through its `count` choices.
XField choice_field(uint32_t at, int row, int16_t text_base, ShortLimitRecord& limits, int16_t count) {
    blocks::PageChoiceField c;
    std::memcpy(&c, pool_bytes(0) + at, sizeof c);
    const NextChoiceFn prev = display::page_choice_rule(c.first), next = display::page_choice_rule(c.next);
    limits = prev || next
                 ? ShortLimitRecord{kEnumerated, kEnumerated, nullptr, nullptr, prev, next}
                 : ShortLimitRecord{0, static_cast<int16_t>(count - 1), nullptr, nullptr, nullptr, nullptr};
    XField f;
    f.kind = display::kEditShort;
    f.row = static_cast<int16_t>(row);
    f.col = 7;
    f.width = 9;
    f.value = pool_bytes(0) + at + offsetof(blocks::PageChoiceField, value);
    f.done = pool_bytes(0) + at + offsetof(blocks::PageChoiceField, done);
    f.short_limit = &limits;
    (void)text_base; // the editor shows the choice's number: its texts are the page's own
    return f;
}

void calibration_open(XScreen& s) {
    s.fields.assign(1, XField{});
    const CalibrationView v = calibration_view(s);
    if (!v.point1) return;
    // R_IN shows channel a or b; QM_AI+'s inputs and the commands follow their rules.
    if (v.channel_at)
        s.fields.push_back(choice_field(v.channel_at, 5, v.channel_text, g_choice_limits[1], 2));
    s.fields.push_back(choice_field(v.command_at, 6, kTextCommand, g_choice_limits[0], 7));
}

void calibration_value_line(int row, const char* label, const blocks::PageFloatField* f) {
    blocks::PageFloatField v;
    std::memcpy(&v, f, sizeof v);
    char number[16], text[40];
    xline_format_float(number, v.value, v.decimals <= 3 ? v.decimals : 1, 1);
    std::snprintf(text, sizeof text, "%-6s =%s", label, number);
    xline_set_row(row, text);
}

void calibration_choice_line(int row, const char* label, uint32_t at, int16_t text_base) {
    int16_t value = 0;
    std::memcpy(&value, pool_bytes(0) + at, sizeof value);
    char text[40];
    std::snprintf(text, sizeof text, "%-6s %-9s", label, calibration_text(text_base, value));
    xline_set_row(row, text);
}

// Lines 0..4: the two calibration values, the measured value, the channel, the command.
void calibration_line(XScreen& s, int line) {
    const CalibrationView v = calibration_view(s);
    if (!v.point1) return;
    const XField* f = s.editing ? field(s.cursor) : nullptr;
    switch (line) {
    case 0: calibration_value_line(2, v.label1, v.point1); break;
    case 1: calibration_value_line(3, v.label2, v.point2); break;
    case 2: calibration_value_line(4, "X", v.measured); break;
    case 3:
        // The line under the editor keeps the editor's text.
        if (v.channel_at && !(f && f->row == 5)) calibration_choice_line(5, "Chnl", v.channel_at, v.channel_text);
        break;
    default:
        if (!(f && f->row == 6)) calibration_choice_line(6, "Cmd", v.command_at, kTextCommand);
        break;
    }
}

// VPARA: the parameters the block names, with their units. Parameter codes count floats
// from 1000 and shorts from 1250.
constexpr int16_t kFloatParamCode = 1000, kShortParamCode = 1250;

int vpara_decimals(int target, int16_t code) {
    const CatalogueRow& row = catalogue_row(display::block_type(target));
    const int n = code - kFloatParamCode;
    if (!row.limits.floats || n < 0 || n >= row.float_params) return 2;
    const int d = row.float_param_record(n)->decimals;
    return d >= 0 && d <= 3 ? d : 2;
}

// Each line with a parameter is a field; the editor sends the value to the block that owns
// the parameter as a parameter job, within that block's limits.
void vpara_open(XScreen& s) {
    s.fields.assign(1, XField{});
    const display::VparaRecord* r = display::vpara_record(s.block);
    if (!r) return;
    for (int i = 0; i < 6; ++i) {
        const display::VparaLine& l = r->lines[i];
        int16_t code = 0, size = 0, target = 0;
        uint32_t word = 0;
        std::memcpy(&code, &l.code, sizeof code);
        std::memcpy(&size, &l.size, sizeof size);
        std::memcpy(&word, &l.value_word, sizeof word);
        std::memcpy(&target, &r->block_and_number[i][0], sizeof target);
        const int16_t type = display::block_type(target);
        if (code == 0 || type <= 0 || !catalogue_row(type).write_param) continue;
        const CatalogueRow& row = catalogue_row(type);
        XField f;
        f.row = static_cast<int16_t>(1 + i);
        f.col = 8;
        f.width = 6;
        f.value = pool_bytes(word);
        f.job_block = target;
        f.code = code;
        f.limit_block = target;
        if (size == 4) {
            f.kind = display::kEditFloat;
            f.decimals = vpara_decimals(target, code);
            f.limit_type = type;
            f.limit_index = static_cast<int16_t>(code - kFloatParamCode);
        } else {
            const int n = code - kShortParamCode;
            if (!row.limits.shorts || n < 0 || n >= row.short_params) continue;
            f.kind = display::kEditShort;
            f.short_limit = row.short_param_record(n);
        }
        s.fields.push_back(f);
    }
}

void vpara_line(XScreen& s, int i) {
    const display::VparaRecord* r = display::vpara_record(s.block);
    if (!r) return;
    const display::VparaLine& l = r->lines[i];
    char value[16] = {}, text[64];
    int16_t code = 0, size = 0;
    uint32_t word = 0;
    std::memcpy(&code, &l.code, sizeof code);
    std::memcpy(&size, &l.size, sizeof size);
    std::memcpy(&word, &l.value_word, sizeof word);
    if (code == 0) {
        xline_set_row(1 + i, "");
        return;
    }
    // The line under the editor keeps the editor's text.
    if (s.editing && s.cursor > 0 && s.fields[static_cast<size_t>(s.cursor)].row == 1 + i) return;
    if (size == 4) xline_format_float(value, pool_float(word), vpara_decimals(r->block_and_number[i][0], code), 1);
    else xline_format_float(value, pool_word(word), 0, 1);
    std::snprintf(text, sizeof text, "%-6s =%6s %-6s", cut(r->name[i], 6).c_str(), value, cut(r->unit[i], 6).c_str());
    xline_set_row(1 + i, text);
}

// A block's value page: seven list lines from list_top on, one field per value line.
constexpr int kListRows = 7;


void value_line(XScreen& s, int row) {
    const int i = s.list_top + row;
    if (i >= static_cast<int>(s.list_items.size())) {
        xline_set_row(1 + row, "");
        return;
    }
    // The edited line keeps the editor's text until the block has taken the value.
    if (s.post_edit_hold > 0 && s.edited > 0 && s.fields[static_cast<size_t>(s.edited)].list_item == i) return;
    fline::LineRecord line{};
    fline::format_menu_line(fline::kPageBlockParams, s.list_items[static_cast<size_t>(i)], value_list(s), line);
    xline_set_row(1 + row, line.text);
}

void value_open(XScreen& s) {
    const ItemList* list = value_list(s);
    for (size_t i = 0; i < s.list_items.size(); ++i) {
        const fline::FItem& it = s.list_items[i];
        if (!list || it.descriptor < 0 || it.descriptor >= list->descriptor_count) continue;
        const ValueDescriptor& d = list->descriptors[static_cast<size_t>(it.descriptor)];
        const uint8_t kind = d.kind & 0x7F;
        // Every value line is a field so that the cursor scrolls through them all; only
        // the values a block takes back through a parameter job are edited.
        const bool editable =
            (kind == kDescFloat || kind == kDescShort) && d.write && d.value != 0 && d.value < kPoolArrayWords;
        XField f;
        f.kind = kind != 0 ? kind : 1;
        f.value = editable ? &state().data_pool[d.value] : nullptr;
        f.list_item = static_cast<int16_t>(i);
        // The value cells of the line, as the F line's editor takes them on this page.
        const bool choice = kind == kDescShort && it.text > 0 && get_choice_count(it.text + 1) > 0;
        f.col = 8;
        f.width = choice ? 14 : 11;
        f.row = static_cast<int16_t>(std::min<size_t>(1 + i, kXRows - 1));
        s.fields.push_back(f);
    }
}


// Lines a page refreshes, one per cyclic call.
int line_count(int page_type) {
    switch (page_type) {
    case kXValues:
    case kXParamList: return 6;
    case kXBarAcross:
    case kXBarUpright: return 4;
    case kXDprog: return 5;
    case kXController: return 6;
    case kXController2: return 5;
    case kXAprog: return 1 + kSegmentRows;
    case kXCalibration: return 5;
    default: return 0;
    }
}

int line_count(const XScreen& s) { return s.list_kind >= 0 ? kListRows : line_count(s.page_type); }

void refresh_line(XScreen& s, int line) {
    if (s.list_kind >= 0) {
        value_line(s, line);
        return;
    }
    switch (s.page_type) {
    case kXValues: vwert_line(s, line); break;
    case kXParamList: vpara_line(s, line); break;
    case kXBarAcross:
    case kXBarUpright: vbar_line(s, line); break;
    case kXDprog: dprog_line(s, line); break;
    case kXController: controller_line(s, line); break;
    case kXController2: controller2_line(s, line); break;
    case kXAprog: aprog_line(s, line); break;
    case kXCalibration: calibration_line(s, line); break;
    default: break;
    }
}



} // namespace

namespace parts {

const ItemList* value_list(const XScreen& s) {
    return s.list_kind >= 0 ? &state().lists[static_cast<size_t>(s.list_kind)] : nullptr;
}

// Keeps the current field's line on the screen: the lines scroll when it leaves them.
void value_scroll(XScreen& s) {
    if (s.list_kind < 0 || s.cursor <= 0) return;
    const int i = s.fields[static_cast<size_t>(s.cursor)].list_item;
    int top = s.list_top;
    if (i < top) top = i;
    if (i >= top + kListRows) top = i - kListRows + 1;
    // The last value brings the end line into view with it.
    const int last = static_cast<int>(s.list_items.size()) - 1;
    if (i == last - 1) top = std::max(top, last - kListRows + 1);
    if (top != s.list_top) {
        s.list_top = static_cast<int16_t>(top);
        for (int r = 0; r < kListRows; ++r) value_line(s, r);
    }
    for (size_t n = 1; n < s.fields.size(); ++n)
        s.fields[n].row = static_cast<int16_t>(std::clamp(1 + s.fields[n].list_item - top, 1, kXRows - 1));
}

// The cycle handler: one line per call; after the last the cycle starts again.
void cycle(XScreen& s) {
    if (s.page_type == kXTrend) {
        vtrend_cycle(s);
        return;
    }
    const int n = line_count(s);
    if (n == 0) return;
    refresh_line(s, s.cycle_line);
    s.cycle_line = static_cast<int16_t>((s.cycle_line + 1) % n);
}

void open_page(XScreen& s, int block, int type, int page_type) {
    s.on_page = true;
    s.block = static_cast<int16_t>(block);
    s.type = static_cast<int16_t>(type);
    s.record = display::oppage_head(block);
    s.block_type = display::block_type(block);
    s.page_type = static_cast<int16_t>(page_type);
    s.cursor = 0;
    s.editing = false;
    s.post_edit_hold = 0;
    s.edited = -1;
    s.cycle_line = 0;
    s.fields.assign(1, XField{});
    show_layout(s, page_type);
    title_row(block);
    switch (page_type) {
    case kXValues: vwert_open(s); break;
    case kXBarAcross:
    case kXBarUpright: vbar_open(s); break;
    case kXTrend: vtrend_open(s); break;
    case kXController: controller_open(s); break;
    case kXAprog: aprog_open(s); break;
    case kXController2: s.fields[0].kind = 1; break; // Enter on no field goes back to the base page
    case kXCalibration:
        xline_set_row(1, state().language == 1 ? "Calibration" : "Kalibrierung");
        calibration_open(s);
        break;
    case kXParamList:
        if (s.list_kind >= 0) value_open(s);
        else vpara_open(s);
        break;
    default: break;
    }
    // The page stands at once: every line drawn before the first tick.
    for (int k = 0; k < line_count(s); ++k) refresh_line(s, k);
    xline_refresh();
}

} // namespace parts

void xline_text_page() {
    XScreen& s = xscreen();
    s.list_kind = -1;
    s.on_page = false;
    s.block = 0;
    s.page_type = kXText;
    s.fields.assign(1, XField{});
    s.cursor = 0;
    s.editing = false;
    show_layout(s, kXText);
}

void xline_open_block_page(int block) {
    XScreen& s = xscreen();
    const int type = display::block_type(block);
    int orientation = 0;
    if (type == display::kTypeVbar) {
        if (const display::VbarRecord* r = display::vbar_record(block)) orientation = r->position;
    }
    const int page_type = xline_page_type(type, orientation);
    s.base_type = 0;
    s.list_kind = -1;
    open_page(s, block, type, page_type < 0 ? kXText : page_type);
}

void xline_page_language_changed() {
    XScreen& s = xscreen();
    if (s.list_kind < 0 || s.list_items.empty()) return; // a block's own page keeps the texts it opened with
    fline::FItem& end = s.list_items.back(); // a value page's list ends with its end line
    if (end.flags & kItemLast) end.label = state().language == 1 ? "End" : "Ende";
    const int edited_row = s.editing ? s.fields[static_cast<size_t>(s.cursor)].row : -1;
    for (int r = 0; r < kListRows; ++r) {
        if (1 + r != edited_row) value_line(s, r);
    }
    xline_refresh();
}

void xline_open_value_page(int block, int list_kind) {
    XScreen& s = xscreen();
    int16_t status = 0;
    s.list_kind = -1;
    if (build_item_list(list_kind, block, &status) != 1) return;
    s.list_kind = list_kind;
    s.list_top = 0;
    s.list_items.clear();
    const ItemList& list = state().lists[static_cast<size_t>(list_kind)];
    for (int i = 0; i < list.count; ++i) {
        const MenuItem& mi = list.items[static_cast<size_t>(i)];
        if (mi.flags & kItemListHeader) continue;
        if (mi.descriptor < 0 && mi.text == build_data().end_text_index) break; // an empty list's own end
        s.list_items.push_back(fline::FItem{static_cast<uint16_t>(mi.flags & ~kItemLast), mi.number, mi.text, nullptr,
                                            mi.descriptor});
        if (mi.flags & kItemLast) break;
    }
    s.list_items.push_back(fline::FItem{kItemLast, 0, 0, state().language == 1 ? "End" : "Ende"});
    s.base_type = 0;
    open_page(s, block, display::block_type(block), kXParamList);
    // The block's own text heads its values.
    char name[17] = {}, title[32];
    display::copy_text_field(block, 1, name);
    std::snprintf(title, sizeof title, "%03d: %s", block, name);
    xline_set_row(0, title);
    xline_refresh();
}

} // namespace zm::blockserver::xline
