/*
 * Runs a scrolling list editor over the values of a programmer's chain of data blocks, one tick at
 * a time. All state sits in g_ed: opening resets it, the first step draws the list, and later
 * steps move the cursor, feed an edit or report that the operator leaves. A screen line becomes a
 * value number, the number a block and parameter, and that place yields text, limits and write
 * code. Drawing and key entry go through the surface's function pointers, so one logic serves
 * several displays.
 */
#include "blockserver/display/segment_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "blockserver/blocks/frame/frame.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/page_cells.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::display {
namespace {

using blocks::ProgrammerPage;

constexpr int kLayout = 7;
constexpr int kFirstLine = 37;
// A line is 6 label cells, 3 for " = " and 17 for the value, 26 in all; the value starts at column
// 9 and its edited part at column 10.
constexpr int kValueColumn = 10, kHighlightCells = 26;
// Larger value numbers are refused by place_of, which also bounds the counting in last_value.
constexpr int kLastIndex = 9998;
constexpr int16_t kTextError = 5317;
constexpr int kShortPress = 30, kHoldRepeat = 8;
// These upper limits double as format markers: value_text compares a parameter's max with them for
// exact equality.
constexpr float kMaxPattern = 34534.0f, kMaxMinSecValue = 34535.0f;
constexpr int kChainLimit = 200; // data blocks along one chain

// kEnd and kError are not values: enter on them leaves the editor and a fresh down press returns
// to the top.
enum class ItemKind : uint8_t { kEmpty, kRecipe, kValue, kEnd, kError };

// Where one value of the program lives.
struct ValuePlace {
    int block = 0; // data block (the programmer itself for the start value)
    int16_t code = 0;
    bool is_short = false;
    int index = 0;   // its float or short parameter number (0-based)
    int segment = 0; // 1-based; 0 the start value
    int k = 0;       // 0 type, 1 rate or time, 2 setpoint or pattern
};

struct Item {
    ItemKind kind = ItemKind::kEmpty;
    // Value number as place_of takes it: -1 the start setpoint, 0 upward the segments' values in
    // order; not used for kRecipe.
    int v = 0;
};

struct EditorState {
    // Borrowed from the caller and read by byte offset during the session, so it must stay valid
    // that long.
    uint8_t* record = nullptr;
    int16_t block = 0;
    bool digital = false;
    bool active = false, leave = false, requested = false;
    bool editing = false;
    int window = 0, cursor = 0;
    // Ticks left until a delayed repaint from line redraw_from; 0 means none is pending.
    int redraw = 0, redraw_from = 0;
    bool restart = false;
    // The value editor is given a pointer to one of these copies, so they live here and not on the
    // stack of begin_edit.
    float staged = 0;
    int16_t staged_short = 0;
    uint8_t written = 0;
    FieldEdit recipe{};
    const SegmentSurface* surface = nullptr;
    int value_cells = 17;
};
EditorState g_ed;

// The chain of data blocks from the programmer's DBlock input.
int chain_block(int n) {
    blocks::Unit u(g_ed.block);
    int d = blocks::saturate_trunc<int16_t>(u.ain(2));
    // n = 0 yields the first block. The limit ends the walk even where the links form a ring, and
    // a chain that is too short leaves d at 0.
    for (int i = 0; i < n && d != 0 && i < kChainLimit; ++i) {
        d = blocks::read_summary(d).next;
    }
    return blocks::is_data_block(blocks::block_type(d)) ? d : 0;
}

// The first block of the chain decides for the whole program whether its segments carry a type
// value.
bool typed() { return !g_ed.digital && blocks::block_type(chain_block(0)) == blocks::kTypeAprgd2; }
int per_segment() { return typed() ? 3 : 2; }

// The place of value v; false when the program has no such value.
bool place_of(int v, ValuePlace* p) {
    // The start setpoint is the first float of the programmer block itself, so it exists even when
    // no data block is connected.
    if (v == -1) {
        *p = ValuePlace{g_ed.block, 1000, false, 0, 0, 2};
        return true;
    }
    if (v < 0 || v > kLastIndex) {
        return false;
    }
    const int per = per_segment();
    const int seg = v / per;
    const int d = chain_block(seg / blocks::kSegmentsPerBlock);
    if (d == 0) {
        return false;
    }
    // Only this segment's own time is tested below, not the times before it; last_value finds the
    // program's end because it counts up from value 0 and stops at the first failure.
    const int pair = seg % blocks::kSegmentsPerBlock;
    // Every segment before it must be in use: the program ends at the first time that is off.
    if (blocks::pair_time(d, pair) == blocks::kOffTime) {
        return false;
    }
    // Without types k starts at 1: v = 7 is the setpoint (k = 2) of segment index 3, shown as 4.
    // With types v = 7 is the rate or time (k = 1) of segment index 2, shown as 3.
    const int k = typed() ? v % 3 : (v % 2 == 0 ? 1 : 2);
    *p = ValuePlace{d, 0, k == 0, 0, seg + 1, k};
    if (k == 0) {
        p->index = pair;
        p->code = static_cast<int16_t>(1250 + pair);
    } else {
        // The floats alternate between time and setpoint: pair 2 has index 4 and code 1004 for k =
        // 1, index 5 and code 1005 for k = 2.
        p->index = 2 * pair + (k == 1 ? 0 : 1);
        p->code = static_cast<int16_t>(1000 + p->index);
    }
    return true;
}

// The index of the last value of the program, -1 when it has no segment.
int last_value() {
    // Starting at -1 makes last_value() + 1 the number of the end line in an empty program too,
    // namely 0.
    int v = -1;
    ValuePlace p;
    while (v + 1 <= kLastIndex && place_of(v + 1, &p)) {
        ++v;
    }
    return v;
}

// Null for an invalid block; decimals_of and value_text then fall back to 0 decimals and a max of
// 0.
const FloatLimitRecord* float_limits(const ValuePlace& p) {
    const blocks::Unit u(p.block);
    return u.valid() ? u.row().float_param_record(p.index) : nullptr;
}

// The text of choice 0 of a data block's short parameter: the type's texts run through its
// pins and values in order, each value's choices after a count entry behind its own text.
int16_t type_texts(const ValuePlace& p) {
    const blocks::Unit u(p.block);
    const CatalogueRow& row = u.row();
    const int16_t type = blocks::block_type(p.block);
    int t = build_data().type_name_index[type & 0xFF];
    const int before = row.analog_inputs + row.digital_inputs + row.analog_outputs + row.digital_outputs +
                       row.float_params + p.index;
    // The loop takes one step more than there are texts ahead, since it starts from the type's own
    // entry and not from the first pin text.
    for (int i = 0; i <= before; ++i) {
        t = text_after(t);
    }
    // The parameter's own text is at t, the count at t + 1 and choice 0 at t + 2.
    return static_cast<int16_t>(t + 2);
}

// Setpoints show the programmer's decimals; times and rates those of their limits.
int decimals_of(const ValuePlace& p) {
    if (p.k == 2 && !g_ed.digital) {
        int16_t dp = 0;
        std::memcpy(&dp, g_ed.record + offsetof(ProgrammerPage, dp), sizeof dp);
        // Clamped because the number comes unchecked from the record: a dp of 5 shows 3 decimals.
        return std::clamp<int>(dp, 0, 3);
    }
    const FloatLimitRecord* lim = float_limits(p);
    return lim != nullptr ? std::clamp<int>(lim->decimals, 0, 3) : 0;
}

// index counts from 0, while fp and sp number their parameters from 1.
float float_value(const ValuePlace& p) { return blocks::Unit(p.block).fp(p.index + 1); }
int16_t short_value(const ValuePlace& p) { return blocks::Unit(p.block).sp(p.index + 1); }

Item item_at(int line) {
    if (line == 0) {
        return {ItemKind::kRecipe, 0};
    }
    const int v = g_ed.window + line - 2;
    ValuePlace p;
    if (place_of(v, &p)) {
        return {ItemKind::kValue, v};
    }
    if (v == last_value() + 1) {
        return {chain_block(0) == 0 && v == 0 ? ItemKind::kError : ItemKind::kEnd, v};
    }
    return {ItemKind::kEmpty, v};
}

ScreenLine& line_cells(int line) { return device_display().screen().table_line(kLayout, kFirstLine + line); }

// The colour screen's layout 7.
const SegmentSurface kColourSurface = [] {
    SegmentSurface s;
    s.show = [](const char* title) {
        clear_cells(kLayout);
        put_cell(kLayout, 0, title);
        device_display().screen().set_layout(kLayout, 0);
    };
    s.put = [](int line, const char* text) {
        ScreenLine& l = line_cells(line);
        std::memset(l.attributes, 0, static_cast<size_t>(l.size));
        put_cell(kLayout, kFirstLine + line, text);
    };
    s.highlight = [](int line, bool on) {
        ScreenLine& l = line_cells(line);
        // Limited by the line's own length less its last cell, for lines shorter than the
        // highlight.
        std::memset(l.attributes, on ? kAttrInverse : 0, static_cast<size_t>(std::min<int>(kHighlightCells, l.size - 1)));
        l.dirty = 1;
    };
    s.edit = [](const EditItem& item, int16_t instance, int line, int column, int width, int16_t text_base) {
        ValueEditor& e = device_display().editor;
        ScreenLine& l = line_cells(line);
        menu().current_item_id = item.code;
        // The editor works directly on this line's text and attribute cells and gets the dirty
        // flag with them, so typed characters need no render call.
        e.set_target(l.text + column, l.attributes + column, width, &l.dirty, text_base);
        e.begin(item, instance);
    };
    s.edit_key = [](KeyState& keys) { return device_display().editor.key(keys); };
    return s;
}();

// out needs room for width + 1 characters, as the terminator comes on top of the cells.
void value_text(const ValuePlace& p, char* out, int width) {
    if (p.is_short) {
        const int16_t t = short_value(p);
        if (typed()) {
            std::snprintf(out, static_cast<size_t>(width + 1), "%*s", width, get_text(type_texts(p) + t));
        } else {
            std::snprintf(out, static_cast<size_t>(width + 1), "%d", t);
        }
        return;
    }
    const float v = float_value(p);
    const FloatLimitRecord* lim = float_limits(p);
    const float max = lim != nullptr ? lim->max : 0.0f;
    const int decimals = decimals_of(p);
    // A pattern shows six digits with leading zeros, 101 as 000101. A digital setpoint is one
    // whatever its limit record says, so this test comes before the time formats.
    if (max == kMaxPattern || (g_ed.digital && p.k == 2)) {
        platform::snprintf_c(out, static_cast<size_t>(width + 1), "%06.0f", static_cast<double>(v));
    } else if (max == kMaxMinSecValue || max == kMaxMinSec) {
        format_min_sec(out, v, width);
    } else {
        format_float(out, v, decimals, 1, width);
    }
}

void render(int line) {
    const Item it = item_at(line);
    char label[16] = {}, value[32] = {}, text[48] = {};
    switch (it.kind) {
    case ItemKind::kEmpty: g_ed.surface->put(line, ""); return;
    case ItemKind::kEnd: g_ed.surface->put(line, menu_text(kTextEnd)); return;
    case ItemKind::kError: g_ed.surface->put(line, menu_text(kTextError)); return;
    case ItemKind::kRecipe: {
        // The entry the line edits, which the block keeps at the program it runs: an entry
        // shows as soon as it is made, and falls back only where the block refuses it.
        float program = 0;
        std::memcpy(&program, g_ed.record + offsetof(ProgrammerPage, program_entry), sizeof program);
        std::snprintf(label, sizeof label, "RecEdt");
        format_float(value, program, 0, 1, g_ed.value_cells);
        break;
    }
    case ItemKind::kValue: {
        ValuePlace p;
        // The result needs no test: item_at gave kValue only because place_of had accepted this
        // same number.
        place_of(it.v, &p);
        const char* names[3] = {"Typ", nullptr, g_ed.digital ? "D" : "Wp"};
        // For k = 1 the float index is twice the pair number, so index 4 leads back to pair 2 and
        // its type.
        const bool rate = typed() && p.k == 1 && blocks::is_rate(blocks::pair_type(p.block, p.index / 2));
        const char* name = p.k == 1 ? (rate ? "Rt" : "Tp") : names[p.k];
        std::snprintf(label, sizeof label, "%s %d", name, p.segment);
        value_text(p, value, g_ed.value_cells);
        break;
    }
    }
    // Cutting and padding the label to 6 cells keeps the value at the column where begin_edit puts
    // the editor.
    std::snprintf(text, sizeof text, "%-6.6s = %*s", label, g_ed.value_cells, value);
    g_ed.surface->put(line, text);
}

void render_from(int first) {
    for (int line = first; line < kSegmentLines; ++line) {
        render(line);
    }
}

void highlight(bool on) { g_ed.surface->highlight(g_ed.cursor, on); }

void restart() {
    g_ed.restart = false;
    g_ed.cursor = 0;
    g_ed.window = 0;
    render_from(0);
    highlight(true);
}

void jump_to_end() {
    const int last = last_value();
    g_ed.window = std::max(0, last - 5);
    g_ed.cursor = std::clamp(last - g_ed.window + 2, 1, kSegmentLines - 1);
    render_from(0);
    highlight(true);
}

bool editable(const Item& it) {
    // The page lock refuses every line; progno_fixed refuses only the program number.
    if (g_ed.record[offsetof(OppageHead, locked)] != 0) {
        return false;
    }
    if (it.kind == ItemKind::kRecipe) {
        return g_ed.record[offsetof(ProgrammerPage, progno_fixed)] == 0;
    }
    return it.kind == ItemKind::kValue;
}

// Describes the value under the cursor to the surface's editor, with its limits, write function
// and code. The end of the edit is noticed later, in segment_editor_step.
void begin_edit(const Item& it) {
    EditItem item;
    int16_t instance = g_ed.block;
    int16_t text_base = 0;
    if (it.kind == ItemKind::kRecipe) {
        const PageField f{0, static_cast<uint32_t>(offsetof(ProgrammerPage, program_entry)), kFieldRequest, 0, 0,
                          static_cast<uint32_t>(offsetof(ProgrammerPage, program_request)),
                          static_cast<uint32_t>(offsetof(ProgrammerPage, program_min))};
        page_field_item(g_ed.record, f, &g_ed.recipe, &item);
    } else {
        ValuePlace p;
        place_of(it.v, &p);
        const blocks::Unit u(p.block);
        item.write = u.row().write_param;
        item.code = p.code;
        instance = static_cast<int16_t>(p.block);
        if (p.is_short) {
            const ShortLimitRecord& lim = *u.row().short_param_record(p.index);
            g_ed.staged_short = short_value(p);
            item.kind = kEditShort;
            item.value = &g_ed.staged_short;
            // A limit function, where the record has one, takes precedence over the fixed limit
            // and is asked for this block.
            item.short_min = lim.min_fn ? lim.min_fn(instance) : lim.min;
            item.short_max = lim.max_fn ? lim.max_fn(instance) : lim.max;
            item.next_choice = lim.next_fn;
            text_base = typed() ? type_texts(p) : 0;
        } else {
            const FloatLimitRecord& lim = *float_limits(p);
            g_ed.staged = float_value(p);
            item.kind = kEditFloat;
            item.value = &g_ed.staged;
            item.float_min = lim.min_fn ? lim.min_fn(instance) : lim.min;
            item.float_max = lim.max_fn ? lim.max_fn(instance) : lim.max;
            // The value keeps showing its decimals while it is edited.
            item.decimals = decimals_of(p);
            // Only a segment's rate or time can be switched off, and an off time is what ends the
            // program in place_of.
            item.off_allowed = p.k == 1;
        }
    }
    // The editor takes the value's cells but the first.
    g_ed.surface->edit(item, instance, g_ed.cursor, kValueColumn, g_ed.value_cells - 1, text_base);
    g_ed.editing = true;
    highlight(false);
}

// A count of 0 is no press, 1 to 29 a short one, and 30 or more a hold, which does not leave the
// editor.
bool short_press(int count) { return count >= 1 && count < kShortPress; }

} // namespace

void segment_editor_open(DeviceDisplay&, OppageHead* record) { segment_editor_open_on(kColourSurface, record); }

// Keeps the addresses of surface and record, so both must outlive the session. The lines are not
// drawn here: the restart flag leaves that to the first step.
void segment_editor_open_on(const SegmentSurface& surface, OppageHead* record) {
    g_ed = EditorState{};
    g_ed.record = reinterpret_cast<uint8_t*>(record);
    g_ed.surface = &surface;
    // The lower bound of 2 leaves the editor one cell, as it gets value_cells - 1.
    g_ed.value_cells = std::clamp(surface.value_cells, 2, 17); // within the line buffers
    g_ed.block = static_cast<int16_t>(record_block(record));
    g_ed.digital = record->type == blocks::kTypeDprog;
    g_ed.active = true;
    g_ed.restart = true;
    // One byte more than is copied, so the title stays terminated even when all 16 are used.
    char title[17] = {};
    std::memcpy(title, record->title, 16);
    surface.show(title);
}

int segment_editor_step(DeviceDisplay&, KeyState& keys) { return segment_editor_step(keys); }

int segment_editor_step(KeyState& keys) {
    if (!g_ed.active || g_ed.surface == nullptr) {
        return 0;
    }
    // The tick that draws the list handles no keys.
    if (g_ed.restart) {
        restart();
        return 0;
    }
    // Set to 2 when an edit ends, the counter drops to 1 on the next tick, and the repaint comes
    // on the one after.
    if (g_ed.redraw > 0 && --g_ed.redraw == 0) {
        render_from(g_ed.redraw_from);
        if (!g_ed.editing) {
            highlight(true);
        }
    }
    if (g_ed.editing) {
        if (g_ed.surface->edit_key(keys) != 0) {
            g_ed.editing = false;
            page_field_commit(g_ed.recipe);
            // Draws from the block or record and not from the staged copy, so a value not taken
            // over shows its old state again.
            render(g_ed.cursor);
            highlight(true);
            if (g_ed.cursor >= 1) {
                // A changed segment type changes the lines behind it once the block took it.
                g_ed.redraw = 2;
                g_ed.redraw_from = g_ed.cursor;
            }
        }
        return 0;
    }
    if (short_press(keys.escape)) {
        g_ed.leave = true;
        return 1;
    }
    const Item current = item_at(g_ed.cursor);
    if (keys.enter) {
        if (editable(current)) {
            // A locked value or program number ignores enter; a line with nothing to edit takes it
            // as leaving.
            begin_edit(current);
        } else if (current.kind != ItemKind::kValue && current.kind != ItemKind::kRecipe) {
            g_ed.leave = true;
            return 1;
        }
        return 0;
    }
    // A held key moves the cursor from a hold count of 8 on, and only in ticks where idle_ticks is
    // 0.
    const bool down = keys.down || (keys.down_hold >= kHoldRepeat && keys.idle_ticks == 0);
    const bool up = keys.up || (keys.up_hold >= kHoldRepeat && keys.idle_ticks == 0);
    if (down) {
        if (current.kind == ItemKind::kEnd || current.kind == ItemKind::kError) {
            // Only a fresh press wraps to the top, so a held key comes to rest on the end line.
            if (keys.down) {
                highlight(false);
                restart();
            }
            return 0;
        }
        highlight(false);
        if (g_ed.cursor == kSegmentLines - 1 && item_at(kSegmentLines).kind != ItemKind::kEmpty) {
            ++g_ed.window;
            render_from(1);
        } else if (item_at(g_ed.cursor + 1).kind != ItemKind::kEmpty && g_ed.cursor < kSegmentLines - 1) {
            ++g_ed.cursor;
        }
        highlight(true);
    } else if (up) {
        highlight(false);
        // Wrapping to the last value also needs a fresh press; a held key stops at the program
        // line.
        if (g_ed.cursor == 0 && keys.up) {
            jump_to_end();
            return 0;
        }
        if (g_ed.cursor <= 1 && g_ed.window > 0) {
            --g_ed.window;
            render_from(1);
        } else if (g_ed.cursor > 0) {
            --g_ed.cursor;
        }
        highlight(true);
    }
    return 0;
}

// Leaving sets only the leave flag; active stays set until segment_editor_clear, hence both are
// tested.
bool segment_editor_active() { return g_ed.active && !g_ed.leave; }
void segment_editor_request() { g_ed.requested = true; }
bool segment_editor_requested() { return g_ed.requested; }

void segment_editor_clear() {
    g_ed.active = false;
    g_ed.leave = false;
    g_ed.requested = false;
    g_ed.editing = false;
}

int segment_editor_cursor() { return g_ed.cursor; }
int segment_editor_window() { return g_ed.window; }
bool segment_editor_editing() {
    return g_ed.active && g_ed.editing;
}

} // namespace zm::blockserver::display
