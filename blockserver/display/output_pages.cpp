/*
 * Fills the cells of three kinds of page from a block's record, a part at a time. An open call
 * comes first: it binds the record in the page's static state, clears the layout, writes the texts
 * that stay and switches the screen over. Each cycle call then does one step of a fixed round and,
 * after the last, waits until the record's updated byte is set again. Cells under edit are passed
 * over, apart from the output value Y. The field tables name the record places that the helpers in
 * page_cells read and write when a field is edited.
 */
#include "blockserver/display/output_pages.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "blockserver/blocks/frame/page_fields.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/display/vbar.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::display {
namespace {

using blocks::PageChoiceField;
using blocks::PageFloatField;

// Compares addresses, not characters: a slot is under edit when the editor works on that slot's
// own text buffer. Two slots showing the same words are therefore never confused, and a null
// pointer means that nothing is edited.
bool is_edited(int layout, int slot, const char* edited) {
    return edited != nullptr && edited == device_display().screen().table_line(layout, slot).text;
}

// The title may fill its 16 bytes without a terminator, so the caller's buffer needs 17.
void copy_title(const OppageHead* head, char* out) {
    std::memcpy(out, head->title, 16);
    out[16] = 0;
}

// ---- Output value page.

constexpr int kOutLayout = 7;
constexpr int kLineX0 = 37, kLineX100 = 38, kLineX = 39, kLineFail = 40, kLineY = 41;
constexpr int kSlotY = 33, kSlotManual = 34, kSlotChannel = 35, kSlotCommand = 36;
constexpr int16_t kTextCommand = 5354, kTextChannel = 5363;

// Where the analog inputs keep their page values (byte offsets in their records).
struct InputOffsets {
    // The 0 for none is tested for y and channel alone; the other places are read for whatever
    // type is open and must be real.
    uint16_t x0, x100, measured, y, command, failure, channel; // 0: none
};
constexpr InputOffsets kInputOffsets{22, 37, 52, 67, 82, 94, 0};
constexpr InputOffsets kResistanceOffsets{22, 37, 52, 67, 82, 94, 99};
// QM_AI+: the correction points in place of the scaling ends, no output.
constexpr InputOffsets kCorrectionOffsets{50, 65, 34, 0, 80, 49, 22};

// Any type other than the two named gets the plain input offsets, as output_fields gives it the
// plain field table. The two choices have to agree, or a field would show one place and edit
// another.
const InputOffsets& offsets_of(int16_t type) {
    return type == kTypeRIn ? kResistanceOffsets : type == kTypeQmAiPlus ? kCorrectionOffsets : kInputOffsets;
}

// Entry 0 is a blank for the cursor resting on no field, so real fields start at 1 and the counts
// handed out by output_fields leave it out. The offsets repeat those of kInputOffsets and must
// change with them.
constexpr PageField kInputFields[] = {
    {},
    {kSlotY, 67, kFieldFloat},
    {kSlotCommand, 82, kFieldChoice, kTextCommand, 7},
};
constexpr PageField kResistanceFields[] = {
    {},
    {kSlotY, 67, kFieldFloat},
    {kSlotCommand, 82, kFieldChoice, kTextCommand, 7},
    {kSlotChannel, 99, kFieldChoice, kTextChannel - 2, 2},
};
// The channel's text base is one below kTextChannel here and two below it for R_IN. The cycle
// derives the same bases again at its step 5, so the editor and the display show the same word for
// a value.
constexpr PageField kCorrectionFields[] = {
    {},
    {kSlotChannel, 22, kFieldChoice, kTextChannel - 1, 5},
    {kSlotCommand, 80, kFieldChoice, kTextCommand, 7},
};

struct OutputState {
    uint8_t* record = nullptr;
    int16_t type = 0;
    int step = 0;
};
// There is one state for this page kind, so opening another record replaces the previous one and
// starts its round anew.
OutputState g_out;

// The label's padding, the equals sign with its blanks and the number take 6 + 3 + 17 = 26 cells.
void value_line(int slot, const char* label, const PageFloatField& f) {
    char value[24] = {}, text[40] = {};
    // Right-aligned in the 17 cells behind the label, so the line keeps to its 26 cells.
    format_float(value, f.value, f.decimals, 1, 17);
    std::snprintf(text, sizeof text, "%-6s = %17s", label, value);
    put_cell(kOutLayout, slot, text);
}

// ---- Bargraph pages.

constexpr int kSlotValue[2] = {1, 6}, kSlotName[2] = {2, 7}, kSlotUnit[2] = {3, 8}, kSlotMin[2] = {4, 9},
              kSlotMax[2] = {5, 10}, kSlotBar[2] = {12, 16}, kSlotStrip[2] = {21, 24};
// Thickness along the scale, in pixels. A bar slot is followed by its two drawn parts (12, then 13
// and 14) and a strip slot by its two marks (21, then 22 and 23), which is why the code below adds
// 1 and 2 to these slots.
constexpr int kMarkWidth = 2;

// Where a bar's marks are placed: its strip less one pixel at either end of the bar. A mark at
// an end of the range stands one pixel past it, and the strip, which clears the old marks, holds
// the whole mark.
LineBox mark_range(const LineBox& strip, bool upright) {
    // For a strip at x 10 and 102 wide the range is 11 with size 100. bar_mark_position then gives
    // 10 for the low end and 110 for the high end, and a mark of two pixels covers 10..11 or
    // 110..111, both inside the strip's 10..111.
    LineBox r = strip;
    if (upright) {
        r.y = static_cast<int16_t>(r.y + 1);
        r.height = static_cast<int16_t>(r.height - 2);
    } else {
        r.x = static_cast<int16_t>(r.x + 1);
        r.width = static_cast<int16_t>(r.width - 2);
    }
    return r;
}

// The two edit records lie one behind the other, so the second field's offset is the first's plus
// one AnalogEdit. Slots 1 and 6 are those of kSlotValue; bar_number relies on this to leave the
// edited number alone.
constexpr PageField kBarFields[] = {
    {},
    {1, offsetof(VbarRecord, edit), kFieldFloat},
    {6, offsetof(VbarRecord, edit) + sizeof(AnalogEdit), kFieldFloat},
};

// The screen table is given pointers to these boxes and styles, so they must stay at a fixed
// address while the layout can be drawn. A local or a moved copy would leave the table pointing at
// dead memory.
struct BarState {
    uint8_t* record = nullptr;
    int layout = 4;
    int step = 0;
    LineBox marks[4]{};
    LineStyle mark_styles[2]{};
};
BarState g_bar;

VbarRecord read_bar() {
    VbarRecord r;
    // A step works on a copy of the record. Anything meant for the block has to be written through
    // g_bar.record, since a change to the copy is lost.
    std::memcpy(static_cast<void*>(&r), g_bar.record, sizeof r);
    return r;
}

void bar_number(const VbarRecord& r, int i, const char* edited) {
    // A display value of 2 leaves the number's cells as bar_page_open cleared them.
    if (r.values[i].display == 2 || is_edited(g_bar.layout, kSlotValue[i], edited)) {
        return;
    }
    char text[16] = {};
    format_float(text, r.values[i].value, r.values[i].decimals, 1, 6);
    put_cell(g_bar.layout, kSlotValue[i], text);
}

void bar_live(const VbarRecord& r, int i) {
    Screen& s = device_display().screen();
    BarPair* bar = s.table_line(g_bar.layout, kSlotBar[i]).bar;
    const auto v = static_cast<int16_t>(per_mille_of_range(r.bars[i].value, r.bars[i].low, r.bars[i].high));
    // The parts are redrawn just when the per mille value changes. The open call stores -1, which
    // no value from 0 to 1000 equals, so the first pass draws the bar.
    if (bar->value != v) {
        bar->value = v;
        s.table_line(g_bar.layout, kSlotBar[i] + 1).dirty = 1;
        s.table_line(g_bar.layout, kSlotBar[i] + 2).dirty = 1;
    }
}

// Moves the two limit marks of bar i. Their boxes belong to g_bar and the table points at them, so
// changing a coordinate moves the mark at its next drawing.
void bar_marks(const VbarRecord& r, int i) {
    Screen& s = device_display().screen();
    const bool upright = g_bar.layout == 3;
    const LineBox strip = mark_range(*s.table_line(g_bar.layout, kSlotStrip[i]).box, upright);
    bool moved = false;
    for (int k = 0; k < 2; ++k) {
        // Bar 0 owns marks 0 and 1, bar 1 owns marks 2 and 3; the record's limits have the same
        // order.
        LineBox& m = g_bar.marks[2 * i + k];
        const float limit = r.marks[2 * i + k];
        const int at = upright ? bar_mark_position(limit, r.bars[i].low, r.bars[i].high, strip.y, strip.height, true)
                               : bar_mark_position(limit, r.bars[i].low, r.bars[i].high, strip.x, strip.width, false);
        // Just the coordinate along the scale changes here; the other one and the size were fixed
        // at opening.
        int16_t& place = upright ? m.y : m.x;
        if (place != at) {
            place = static_cast<int16_t>(at);
            moved = true;
        }
    }
    if (moved) {
        // The strip clears the old marks, ends included, before they are drawn again.
        s.table_line(g_bar.layout, kSlotStrip[i]).dirty = 1;
        // Clearing the strip wipes both marks, so both are drawn again even if one of them stood
        // still.
        s.table_line(g_bar.layout, kSlotStrip[i] + 1).dirty = 1;
        s.table_line(g_bar.layout, kSlotStrip[i] + 2).dirty = 1;
    }
}

// ---- Profile page.

using blocks::ProgrammerPage;
constexpr int kProfileLayout = 2;
constexpr int kSlotSetpoint = 1, kSlotProgram = 2, kSlotSegmentLabel = 3, kSlotSegment = 4, kSlotRange = 5,
              kSlotShown = 6, kSlotRemLabel = 7, kSlotRem = 8, kSlotRunLabel = 9, kSlotRun = 10,
              kSlotTotalLabel = 11, kSlotTotal = 12, kSlotAuto = 13, kSlotHalt = 14, kSlotProfileCommand = 15,
              kSlotMarks = 16, kSlotPvLabel = 17, kSlotPv = 18;
constexpr int16_t kTextProfileCommand = 5311, kTextAuto = 5321, kTextHalt = 5323, kTextPv = 5308,
                  kTextSegment = 5309, kTextRem = 5372, kTextRun = 5374, kTextTotal = 5376;
constexpr float kPatternMarker = -31002.0f;

#define PFIELD(member) static_cast<uint32_t>(offsetof(ProgrammerPage, member))
// The program number is the page's only while the programmer rests in reset and takes no
// number from its input; the manual setpoint only in manual mode, which the switch may set
// only where the block allows it; each preset entry only with its kind of preset. The preset
// time is the net time: its field stands on the net time's cells.
constexpr PageField kProfileFields[] = {
    {},
    {kSlotShown, PFIELD(reresolve_request), kFieldRequestByte, 0, 2, PFIELD(reresolve_request)},
    {kSlotProgram, PFIELD(program_entry), kFieldRequest, 0, 0, PFIELD(program_request), PFIELD(program_min),
     0, PFIELD(progno_fixed), 0},
    {kSlotSetpoint, PFIELD(manual_value), kFieldRequest, 0, 0, PFIELD(manual_value_request),
     PFIELD(manual_min), 0, PFIELD(manual), 1},
    {kSlotSegment, PFIELD(preset_segment), kFieldRequest, 0, 0, PFIELD(preset_segment_request),
     PFIELD(preset_min), 0, PFIELD(preset_kind), 2},
    {kSlotRun, PFIELD(preset_time), kFieldRequest, 0, 0, PFIELD(preset_time_request), PFIELD(preset_min), 0,
     PFIELD(preset_kind), 1},
    {kSlotAuto, PFIELD(manual_switch), kFieldRequestByte, kTextAuto, 2, PFIELD(manual_switch_request), 0, 0,
     PFIELD(manual_not_allowed), 0},
    {kSlotProfileCommand, PFIELD(command), kFieldRequestByte, kTextProfileCommand, 10, PFIELD(command), 0,
     PFIELD(choice_prev)},
};

// The table entry names choice_prev alone, and field_rules reads the next rule's id two bytes
// behind it. Parting the members would make it pick up some other value as a rule.
static_assert(offsetof(ProgrammerPage, choice_next) == offsetof(ProgrammerPage, choice_prev) + 2,
              "the command field's two rule ids stand side by side");

// next_pending spans the time between profile_page_next, which asks the block for the next
// programmer, and the cycle call that finds the request byte back at 0.
struct ProfileState {
    uint8_t* record = nullptr;
    int step = 0;
    bool next_pending = false;
};
ProfileState g_profile;

ProgrammerPage read_profile() {
    ProgrammerPage p;
    std::memcpy(static_cast<void*>(&p), g_profile.record, sizeof p);
    return p;
}

void put_min_sec(int slot, float seconds, const char* edited) {
    if (is_edited(kProfileLayout, slot, edited)) {
        return;
    }
    char text[16] = {};
    // A time that is off leaves the text empty, and writing that empty text still erases the time
    // shown before.
    if (seconds != kOffFloat) {
        // Right-aligned in the cells the slot holds, its last second too.
        const ScreenLine& l = device_display().screen().table_line(kProfileLayout, slot);
        format_min_sec(text, seconds, l.size - 1);
    }
    put_cell(kProfileLayout, slot, text);
}

} // namespace

// ---- Output value page.

void output_page_open(DeviceDisplay& d, OppageHead* record) {
    g_out = OutputState{reinterpret_cast<uint8_t*>(record), record->type, 0};
    clear_cells(kOutLayout);
    char title[17];
    copy_title(record, title);
    put_cell(kOutLayout, 0, title);
    // QM_AI+ has offset 0 for y, so its line gets no label either.
    if (g_out.type != kTypeQmAiPlus) {
        char text[40];
        std::snprintf(text, sizeof text, "%-6s = %17s", "Y", "");
        put_cell(kOutLayout, kLineY, text);
    }
    d.screen().set_layout(kOutLayout, 0);
}

// Does one step per call, 0 to 5, then rests at 6 until the block has calculated again. A new
// value can thus take several calls to appear.
void output_page_cycle(DeviceDisplay&, const char* edited) {
    uint8_t* r = g_out.record;
    if (r == nullptr) {
        return;
    }
    const InputOffsets& o = offsets_of(g_out.type);
    char text[40] = {};
    const auto show_y = [&] {
        const PageFloatField y = read_at<PageFloatField>(r, o.y);
        char value[24] = {};
        format_float(value, y.value, y.decimals, 1, 9);
        std::snprintf(text, sizeof text, "%9s", value);
        put_cell(kOutLayout, kSlotY, text);
    };
    // The output field under the keys shows the input "Y" every tick: the actuator's place.
    if (o.y != 0 && is_edited(kOutLayout, kSlotY, edited)) {
        show_y();
    }
    switch (g_out.step) {
    case 0:
        // The byte is cleared before the round reads its first value. If the block calculates
        // while the round is under way, the byte is set again and another round follows; clearing
        // it at the end would lose that update.
        r[offsetof(OppageHead, updated)] = 0;
        value_line(kLineX0, "x0", read_at<PageFloatField>(r, o.x0));
        break;
    case 1: value_line(kLineX100, "x100", read_at<PageFloatField>(r, o.x100)); break;
    case 2: value_line(kLineX, "X", read_at<PageFloatField>(r, o.measured)); break;
    case 3:
        std::snprintf(text, sizeof text, "%-6s = %17s", "fail", r[o.failure] != 0 ? "on" : "off");
        put_cell(kOutLayout, kLineFail, text);
        break;
    case 4:
        // While Y is under edit it has already been written ahead of the switch, so this step
        // leaves it out.
        if (o.y != 0 && !is_edited(kOutLayout, kSlotY, edited)) {
            show_y();
        }
        break;
    case 5: {
        // The empty text erases "Man." once the toggle is back at 0.
        put_cell(kOutLayout, kSlotManual, r[offsetof(OppageHead, toggle)] != 0 ? "Man." : "");
        if (o.channel != 0 && !is_edited(kOutLayout, kSlotChannel, edited)) {
            const int16_t ch = read_at<int16_t>(r, o.channel);
            // Channel 0 is text 5361 on R_IN and text 5362 on QM_AI+, the bases given in their
            // field tables.
            const int16_t base = g_out.type == kTypeRIn ? kTextChannel - 2 : kTextChannel - 1;
            std::snprintf(text, sizeof text, "%6s", menu_text(base + ch));
            put_cell(kOutLayout, kSlotChannel, text);
        }
        if (!is_edited(kOutLayout, kSlotCommand, edited)) {
            std::snprintf(text, sizeof text, "%9s", menu_text(kTextCommand + read_at<int16_t>(r, o.command)));
            put_cell(kOutLayout, kSlotCommand, text);
        }
        break;
    }
    default:
        // Returning before the increment keeps the step here, so the count cannot run on while the
        // block is idle.
        if (r[offsetof(OppageHead, updated)] != 0) {
            g_out.step = 0;
        }
        return;
    }
    ++g_out.step;
}

// The counts leave out the blank entry 0: the resistance table has four entries and three fields.
PageFields output_fields(int16_t type) {
    if (type == kTypeRIn) {
        return {kResistanceFields, 3};
    }
    if (type == kTypeQmAiPlus) {
        return {kCorrectionFields, 2};
    }
    return {kInputFields, 2};
}

// ---- Bargraph pages.

int bar_mark_position(float limit, float min, float max, int origin, int size, bool upright) {
    // The first coordinate past the display, so a mark placed there is not seen.
    const int off = upright ? 240 : 320;
    // An empty (or reversed) range has no place for a mark, nor has a range without end; a
    // mark that is no number has none, as one outside the range.
    const double v = limit, lo = min, hi = max;
    // Each comparison is written so that a limit or range end that is no number fails it. The
    // doubles also keep hi - lo finite for ends such as -3e38 and 3e38, whose difference overflows
    // a float.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || !(v >= lo && v <= hi)) {
        return off;
    }
    // With origin 11, size 100 and limit 25 in 0..100, part is 25: across gives 11 + 25 - 0.9 =
    // 35.1, cut to 35, and upright gives 11 + 100 - 25 - 0.9 = 85.1, cut to 85. Taking off 0.9
    // puts a whole-numbered place one pixel back, so the two-pixel mark straddles it. Upright
    // subtracts because y grows downward.
    const double part = size * (v - lo) / (hi - lo);
    return upright ? static_cast<int>(origin + size - part - 0.9) : static_cast<int>(origin + part - 0.9);
}

void bar_page_open(DeviceDisplay& d, OppageHead* record) {
    g_bar = BarState{reinterpret_cast<uint8_t*>(record)};
    const VbarRecord r = read_bar();
    g_bar.layout = r.position == 0 ? 4 : 3;
    const int L = g_bar.layout;
    clear_cells(L);
    char text[24];
    copy_title(record, text);
    put_cell(L, 0, text);
    Screen& s = d.screen();
    for (int i = 0; i < 2; ++i) {
        // Names and units are six bytes that need not be terminated. The zero put at text[6]
        // serves the unit as well, because its copy touches just the first six bytes.
        std::memcpy(text, r.texts[2 * i], 6);
        text[6] = 0;
        put_cell(L, kSlotName[i], text);
        std::memcpy(text, r.texts[2 * i + 1], 6);
        put_cell(L, kSlotUnit[i], text);
        // The range labels fill their six cells.
        format_float(text, r.bars[i].low, r.values[i].decimals, -1, 6);
        put_cell(L, kSlotMin[i], text);
        format_float(text, r.bars[i].high, r.values[i].decimals, 1, 6);
        put_cell(L, kSlotMax[i], text);
        int32_t split = per_mille_of_range(r.middle[i], r.bars[i].low, r.bars[i].high);
        // A split above 950 is pushed to the end and a negative one to the start: 960 becomes
        // 1000, -5 becomes 0, and 950 stays.
        split = split > 950 ? 1000 : split < 0 ? 0 : split;
        s.table_line(L, kSlotBar[i]).bar->split = static_cast<int16_t>(split);
        s.table_line(L, kSlotBar[i]).bar->value = -1;
        // The marks start off the display, on the strip beside their bar.
        const LineBox strip = mark_range(*s.table_line(L, kSlotStrip[i]).box, L == 3);
        // A mark shows in its bar's colour on the strip beside the bar.
        g_bar.mark_styles[i] = *s.table_line(L, kSlotStrip[i] + 1).style;
        g_bar.mark_styles[i].b = s.table_line(L, kSlotBar[i] + 1).style->b;
        for (int k = 0; k < 2; ++k) {
            LineBox& m = g_bar.marks[2 * i + k];
            // These are the same off-display places that bar_mark_position returns, so a limit
            // outside the range counts as not moved on the first pass and causes no redraw.
            m = L == 3 ? LineBox{strip.x, 240, strip.width, kMarkWidth} : LineBox{320, strip.y, kMarkWidth, strip.height};
            // From here on the table draws the mark from the box in g_bar, which bar_marks changes
            // in place.
            s.table_line(L, kSlotStrip[i] + 1 + k).box = &m;
            s.table_line(L, kSlotStrip[i] + 1 + k).style = &g_bar.mark_styles[i];
        }
    }
    s.set_layout(L, 0);
}

// Spreads numbers, bars and marks over six calls, so that one call redraws at most one of them.
// The record is copied anew in each call, and a later step therefore shows what the block has
// written since.
void bar_page_cycle(DeviceDisplay&, const char* edited) {
    if (g_bar.record == nullptr) {
        return;
    }
    const VbarRecord r = read_bar();
    switch (g_bar.step) {
    case 0:
        bar_number(r, 0, edited);
        g_bar.record[offsetof(OppageHead, updated)] = 0;
        break;
    case 1: bar_live(r, 0); break;
    case 2: bar_live(r, 1); break;
    case 3: bar_number(r, 1, edited); break;
    case 4: bar_marks(r, 0); break;
    case 5: bar_marks(r, 1); break;
    default:
        if (r.head.updated != 0) {
            g_bar.step = 0;
        }
        return;
    }
    ++g_bar.step;
}

PageFields bar_fields() { return {kBarFields, 2}; }

// The starting field itself is tried first. From 1 going down with field 1 locked and field 2 free
// the result is 2; going up from a locked 1 it is 0. The direction must be +1 or -1, since 0 would
// never leave a locked field.
int bar_page_skip(const OppageHead* record, int cursor, int direction) {
    const auto* r = reinterpret_cast<const uint8_t*>(record);
    for (int c = cursor; c >= 1 && c <= 2; c += direction) {
        if (page_field_state(r, kBarFields[c]) == 0) {
            return c;
        }
    }
    return 0;
}

// ---- Profile page.

void profile_page_open(DeviceDisplay& d, OppageHead* record) {
    // The cycle also comes here to reload the page after a change of programmer. The fresh state
    // sets the step to 0 and drops a pending next request.
    g_profile = ProfileState{reinterpret_cast<uint8_t*>(record)};
    const ProgrammerPage p = read_profile();
    clear_cells(kProfileLayout);
    char text[32];
    copy_title(record, text);
    put_cell(kProfileLayout, 0, text);
    // The times show in hours from 100 minutes on, as the formatter does.
    const bool hours = p.trest >= 6000.0f;
    put_cell(kProfileLayout, kSlotRemLabel, menu_text(kTextRem + (hours ? 0 : 1)));
    put_cell(kProfileLayout, kSlotRunLabel, menu_text(kTextRun + (hours ? 0 : 1)));
    put_cell(kProfileLayout, kSlotTotalLabel, menu_text(kTextTotal + (hours ? 0 : 1)));
    if (p.xval != kOffFloat && p.type == blocks::kTypeAprog) {
        put_cell(kProfileLayout, kSlotPvLabel, menu_text(kTextPv));
    }
    put_cell(kProfileLayout, kSlotSegmentLabel, menu_text(kTextSegment));
    if (p.status == 1) {
        put_cell(kProfileLayout, kSlotMarks, "\xA0\xA0");
    }
    segment_editor_clear();
    d.screen().set_layout(kProfileLayout, 0);
}

void profile_page_cycle(DeviceDisplay& d, const char* edited) {
    uint8_t* r = g_profile.record;
    if (r == nullptr) {
        return;
    }
    // The segment editor goes ahead of the page's own refresh: once it is opened, this call must
    // not write profile cells any more.
    if (segment_editor_requested()) {
        segment_editor_open(d, reinterpret_cast<OppageHead*>(r));
        return;
    }
    const ProgrammerPage p = read_profile();
    // The block clears the request byte when it has taken it up. Reloading earlier would read the
    // old programmer's title and texts again; until then the round goes on as usual.
    if (g_profile.next_pending && p.reresolve_request == 0) {
        g_profile.next_pending = false;
        profile_page_open(d, reinterpret_cast<OppageHead*>(r));
        return;
    }
    const bool pattern = p.type == blocks::kTypeDprog;
    char text[64] = {}, a[24] = {}, b[24] = {};
    switch (g_profile.step) {
    case 0:
        r[offsetof(OppageHead, updated)] = 0;
        if (!is_edited(kProfileLayout, kSlotShown, edited)) {
            // text starts zeroed and is longer than 16 bytes, so the copy is terminated even when
            // the shown text fills its place.
            std::memcpy(text, p.shown_text, 16);
            put_cell(kProfileLayout, kSlotShown, text);
        }
        // The program in its field, as the field edits it: right-aligned in the cells shown.
        if (!is_edited(kProfileLayout, kSlotProgram, edited)) {
            format_float(text, p.program, 0, 1,
                         shown_cells(d.screen().table_line(kProfileLayout, kSlotProgram)));
            put_cell(kProfileLayout, kSlotProgram, text);
        }
        break;
    case 1:
        if (p.xval != kOffFloat && !pattern) {
            format_float(text, p.xval, p.dp, 1, 6);
            put_cell(kProfileLayout, kSlotPv, text);
        }
        std::snprintf(text, sizeof text, "%3d", p.segment);
        if (!is_edited(kProfileLayout, kSlotSegment, edited)) {
            put_cell(kProfileLayout, kSlotSegment, text);
        }
        if (!is_edited(kProfileLayout, kSlotSetpoint, edited)) {
            if (pattern) {
                // A DPROG setpoint is shown as six digits with leading zeros: 101 appears as
                // 000101.
                platform::snprintf_c(text, sizeof text, "%06.0f", static_cast<double>(p.manual_pattern));
            } else {
                format_float(text, p.wp, p.dp, 1, 6);
            }
            put_cell(kProfileLayout, kSlotSetpoint, text);
        }
        break;
    case 2:
        // A pattern has no scaling range, so DPROG passes this step without writing.
        if (!pattern) {
            format_float(a, p.w0, p.dp, -1, 10);
            format_float(b, p.w100, p.dp, -1, 10);
            std::snprintf(text, sizeof text, "%s...%s", a, b);
            put_cell(kProfileLayout, kSlotRange, text);
        }
        break;
    case 3:
        // Time left is rounded up and time run is rounded down, so that 40.3 s run and 59.7 s left
        // show as 40 and 60 and still add up to 100. The off marker is tested first and passed on
        // unrounded, because put_min_sec compares it exactly.
        put_min_sec(kSlotRem, p.segres == kOffFloat ? kOffFloat : std::ceil(p.segres), edited);
        put_min_sec(kSlotRun, std::floor(p.tnetto), edited);
        break;
    case 4: put_min_sec(kSlotTotal, std::ceil(p.trest), edited); break;
    case 5:
        if (!is_edited(kProfileLayout, kSlotAuto, edited)) {
            put_cell(kProfileLayout, kSlotAuto, menu_text(kTextAuto + (p.manual != 0 ? 1 : 0)));
        }
        // This cell belongs to no field, so it is written without asking what is under edit.
        put_cell(kProfileLayout, kSlotHalt, menu_text(kTextHalt + p.run_display));
        if (!is_edited(kProfileLayout, kSlotProfileCommand, edited)) {
            put_cell(kProfileLayout, kSlotProfileCommand, menu_text(kTextProfileCommand + p.command));
        }
        break;
    default:
        if (p.updated != 0) {
            g_profile.step = 0;
        }
        return;
    }
    ++g_profile.step;
}

// Seven fields stand behind the blank entry 0.
PageFields profile_fields() { return {kProfileFields, 7}; }

// Sets the request in the record and leaves the page as it is. The reload happens in a later cycle
// call, after the block has put the byte back to 0.
void profile_page_next(OppageHead* record) {
    reinterpret_cast<uint8_t*>(record)[offsetof(ProgrammerPage, reresolve_request)] = 1;
    g_profile.next_pending = true;
}

} // namespace zm::blockserver::display
