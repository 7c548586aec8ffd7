/*
 * Draws the main page and the sub-page of a controller block from its page record, a small part
 * per call. controller_page_open() or controller_page_status() must come first: each binds the
 * record in g_page and restarts the step count. controller_page_mode() then advances the main
 * page, and controller_page_tuning() or controller_page_params() the sub-page. After the last step
 * a page waits until the record's updated mark is set, clears it and begins a new round. The field
 * tables at the end of the flow tell the caller which record members can be edited in which cells.
 */
#include "blockserver/display/controller_pages.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/blocks/frame/frame.h"
#include "blockserver/display/menu_engine.h"

namespace zm::blockserver::display {
namespace {

using blocks::ControllerPage;

constexpr int kMainLayout = 1, kSubLayout = 7;
// Main page slots.
constexpr int kSlotTitle = 0, kSlotView1 = 1, kSlotView2 = 2, kSlotLink = 4, kSlotCascade = 5, kSlotState = 6,
              kSlotSetpointWord = 7, kSlotSet = 8, kSlotMode = 9, kSlotNumber = 10, kSlotOwn = 11, kSlotBar = 13;
// Sub-page slots: the lines, and the value cells that lie on them.
constexpr int kLineXY = 37, kLineW = 38, kLineStatus = 39, kLineOres = 40, kLineTu = 41, kLineVmax = 42;
constexpr int kSlotSetNumber = 1, kSlotSetCount = 2, kSlotTuning = 3, kSlotW = 4, kSlotWeff = 5, kSlotTime = 6;
constexpr int16_t kTextManual = 5492, kTextCascade = 5350, kTextSwitch = 5345, kTextTuning = 5328, kTextOres = 5511, kTextManualEnd = 5525;
// Several bits can be set at once; the order of the tests in mode_word(), state_word() and
// main_step() decides which one is shown.
constexpr int16_t kStatusManual = 0x02, kStatusExternal = 0x20, kStatusW2 = 0x10, kStatusStopped = 0x04,
                  kStatusRamp = 0x01, kStatusTracking = 0x08, kStatusXFail = 0x40, kStatusY2 = 0x80,
                  kStatusYhm = 0x100, kStatusYpFail = 0x200, kStatusOff = 0x400, kStatusTuning = 0x800,
                  kStatusTuningError = 0x1000;
constexpr uint16_t kRescale = 0x40;

// Fields are addressed by byte offset, so one table serves every record with the ControllerPage
// layout.
#define FIELD(member) static_cast<uint32_t>(offsetof(ControllerPage, member))

// CONTR and PIDMA; CONTR+ has the parameter set as its field 2.
constexpr PageField kMainFields[] = {
    {},
    {kSlotLink, FIELD(o_hide), kFieldSubPage},
    {kSlotCascade, FIELD(auto_manual), kFieldChoiceWide, kTextCascade, 2},
    {kSlotSetpointWord, FIELD(sp_switch), kFieldChoiceWide, kTextSwitch, 5},
    {kSlotView2, FIELD(w_entry), kFieldFloat},
    {kSlotNumber, FIELD(output_view), kFieldFloat},
};
// Entry 0 is empty in each table, so fields count from 1 and the counts in controller_fields()
// leave it out.
constexpr PageField kPlusFields[] = {
    {},
    {kSlotLink, FIELD(o_hide), kFieldSubPage},
    {kSlotSet, FIELD(set_field), kFieldShort},
    {kSlotCascade, FIELD(auto_manual), kFieldChoiceWide, kTextCascade, 2},
    {kSlotSetpointWord, FIELD(sp_switch), kFieldChoiceWide, kTextSwitch, 5},
    {kSlotView2, FIELD(w_entry), kFieldFloat},
    {kSlotNumber, FIELD(output_view), kFieldFloat},
};
// The tuning choices start at the same text number that tuning_text() counts from, so the editor
// and the display share their words.
constexpr PageField kSubFields[] = {
    {},
    {kSlotW, FIELD(w_entry), kFieldFloat},
    {kSlotTuning, FIELD(tuning), kFieldChoiceWide, kTextTuning, 9},
};
constexpr PageField kPlusSubFields[] = {
    {},
    {kSlotW, FIELD(w_entry), kFieldFloat},
    {kSlotSetNumber, FIELD(popt_field), kFieldShort},
    {kSlotTuning, FIELD(tuning), kFieldChoiceWide, kTextTuning, 9},
};

// Progress of the page being drawn. There is one for both pages, so opening either ends the round
// of the other.
struct PageState {
    // Null until a page has been opened; the step functions return early then. The record is not
    // copied here and must outlive the page.
    uint8_t* record = nullptr;
    int step = 0;
    // Manual mode as last seen; a difference from the record's status triggers a new bar scale.
    bool output_view = false;
    bool rescale = false;
};
PageState g_page;

// Gives a step its own copy of the record. Changes to the copy do not reach the block; they have
// to go through store().
ControllerPage read(const uint8_t* at) {
    ControllerPage p;
    std::memcpy(static_cast<void*>(&p), at, sizeof p);
    return p;
}

// Writes sizeof(T) bytes, so T must have the width of the member at that offset; callers name it
// explicitly where the expression would be promoted to int.
template <class T> void store(std::size_t offset, T v) { std::memcpy(g_page.record + offset, &v, sizeof v); }

// The record's master value is an index into the data pool, with 0 for none. When this returns
// false, *m is left as it was.
bool master_of(const ControllerPage& pg, ControllerPage* m) {
    if ((pg.link & blocks::kLinkSlave) == 0 || pg.master == 0) {
        return false;
    }
    *m = read(reinterpret_cast<const uint8_t*>(&state().data_pool[pg.master]));
    return true;
}

void put_float(int layout, int slot, float v, int decimals, const char* edited) {
    ScreenLine& l = device_display().screen().table_line(layout, slot);
    // Compares addresses, not contents: edited points at the text of the cell under edit, which
    // must not be overwritten while the user types.
    if (edited != nullptr && edited == l.text) {
        return;
    }
    char text[32] = {};
    format_float(text, v, decimals, 1, l.size - 1);
    put_cell(layout, slot, text);
}

// The first match wins, so a tuning error stays hidden while manual mode is on. The words are
// padded to six characters, which lets a shorter one cover a longer one.
const char* mode_word(int16_t s) {
    if (s & kStatusY2) return "Y2    ";
    if (s & kStatusYhm) return "Yhm   ";
    if (s & kStatusManual) return "Man.  ";
    if (s & kStatusTuningError) return "Oerr  ";
    if (s & kStatusTuning) return "Orun  ";
    return "      ";
}

void state_word(const ControllerPage& pg, char* out) {
    const char* w = "       ";
    if (pg.link & blocks::kLinkBadWiring) w = "C Err  ";
    else if (pg.status & kStatusOff) w = "Coff   ";
    else if (pg.status & kStatusXFail) w = "XFail  ";
    else if (pg.status & kStatusYpFail) w = "YpFail ";
    // Tested last, so a slave whose cascade is not closed shows " Slave" even when a wiring error
    // or a failure was chosen above. The result needs 8 bytes in out.
    if ((pg.link & blocks::kLinkSlave) && !(pg.link & blocks::kLinkClosed)) w = " Slave";
    std::snprintf(out, 8, "%s", w);
}

void main_step(const ControllerPage& pg, const char* edited) {
    ControllerPage master{};
    const bool has_master = master_of(pg, &master);
    const bool closed = has_master && (pg.link & blocks::kLinkClosed) != 0;
    char text[40] = {};
    switch (g_page.step) {
    case 0:
        // Other types, and a set field in state 2, write an empty text and so blank the cell.
        if (pg.type == kTypeContrPlus && pg.set_field.state != 2) {
            std::snprintf(text, sizeof text, "P%d", pg.set_field.value);
        }
        if (edited != device_display().screen().table_line(kMainLayout, kSlotSet).text) {
            put_cell(kMainLayout, kSlotSet, text);
        }
        break;
    case 1: {
        // A slave shows its master's process value here; its own goes to the separate cell in step
        // 4.
        const ControllerPage& v = has_master ? master : pg;
        put_float(kMainLayout, kSlotView1, v.x_view.value, v.x_view.decimals, edited);
        break;
    }
    case 2: {
        // The setpoint, in manual mode too: its field edits it here, and the output shows in
        // the number cell.
        const ControllerPage& v = closed ? master : pg;
        // The master's setpoint replaces the block's own only while the cascade is closed, unlike
        // the process value above, which needs just a master.
        put_float(kMainLayout, kSlotView2, v.w_view.value, v.w_view.decimals, edited);
        break;
    }
    case 3: {
        put_cell(kMainLayout, kSlotMode, mode_word(pg.status));
        // The external setpoint takes precedence over W2, and in the next word stopped over ramp
        // over tracking.
        const char* w = (pg.status & kStatusExternal) ? "We " : (pg.status & kStatusW2) ? "W2 " : "W  ";
        const char* k = (pg.status & kStatusStopped)    ? "Stp "
                        : (pg.status & kStatusRamp)     ? "Grw "
                        : (pg.status & kStatusTracking) ? "Trk "
                                                        : "    ";
        std::snprintf(text, sizeof text, "%s%s", w, k);
        if (edited != device_display().screen().table_line(kMainLayout, kSlotSetpointWord).text) {
            put_cell(kMainLayout, kSlotSetpointWord, text);
        }
        state_word(pg, text);
        put_cell(kMainLayout, kSlotState, text);
        break;
    }
    case 4:
        if ((pg.link & blocks::kLinkSlave) != 0) {
            if (edited != device_display().screen().table_line(kMainLayout, kSlotCascade).text) {
                const char* w = (pg.link & blocks::kLinkOpen) ? "Casc-Open" : "Cascade   ";
                // Off and a failed process value replace the cascade word, with off first.
                if (pg.status & kStatusOff) w = "Coff";
                else if (pg.status & kStatusXFail) w = "XFail";
                put_cell(kMainLayout, kSlotCascade, w);
            }
            put_float(kMainLayout, kSlotOwn, pg.x_view.value, pg.x_view.decimals, edited);
        }
        break;
    case 5: {
        Screen& s = device_display().screen();
        BarPair* bar = s.table_line(kMainLayout, kSlotBar).bar;
        // Done once after opening or a change of manual mode, not in each round.
        if (g_page.rescale) {
            // The bar grows from its zero, or from the end of the range nearest to it.
            const int32_t zero = per_mille_of_range(0.0f, pg.bar_low, pg.bar_high);
            // A range of -50 to 150 puts zero at 250 per mille. A range of 20 to 120 gives -200,
            // which is held at 0, so the bar grows from its low end.
            bar->split = static_cast<int16_t>(zero < 0 ? 0 : zero > 1000 ? 1000 : zero);
            // Setting the layout also selects it, so this is skipped when another page is on the
            // screen.
            if (s.layout() == kMainLayout) {
                s.set_layout(kMainLayout, 0);
            }
            g_page.rescale = false;
            store<uint16_t>(offsetof(ControllerPage, display_flags), pg.display_flags & ~kRescale);
        }
        const auto v = static_cast<int16_t>(per_mille_of_range(pg.bar_value, pg.bar_low, pg.bar_high));
        // The two cells after the bar slot are marked for redrawing only when the value moved by
        // at least one per mille.
        if (v != bar->value) {
            bar->value = v;
            s.table_line(kMainLayout, kSlotBar + 1).dirty = 1;
            s.table_line(kMainLayout, kSlotBar + 2).dirty = 1;
        }
        if (g_page.output_view) {
            put_float(kMainLayout, kSlotNumber, pg.y, 1, edited);
            // In a slave this cell already holds its own process value from step 4, so the OVC
            // mark is left out. Flag 0x20 wins over 0x10.
            if ((pg.link & blocks::kLinkSlave) == 0) {
                const char* ovc = (pg.display_flags & 0x20) ? "  OVC-" : (pg.display_flags & 0x10) ? "  OVC+" : "";
                put_cell(kMainLayout, kSlotOwn, ovc);
            }
        } else {
            put_float(kMainLayout, kSlotNumber, pg.x_view.value, pg.x_view.decimals, edited);
        }
        break;
    }
    default:
        // The step stays here until the block sets updated. Clearing the mark before the restart
        // lets an update that arrives during the new round start another one.
        if (pg.updated != 0) {
            store<uint8_t>(offsetof(ControllerPage, updated), 0);
            g_page.step = 0;
        }
        return;
    }
    ++g_page.step;
}

void tuning_text(int16_t state, char* out, int size) {
    // The state is an offset from the first tuning text: 2 selects 5330. Shorter words are
    // right-aligned to six characters.
    std::snprintf(out, static_cast<size_t>(size), "%6s", menu_text(kTextTuning + state));
}

// The X/Y line and the two values of the W line; false past them.
bool common_sub_step(const ControllerPage& pg, const char* edited) {
    char text[64] = {};
    // Steps 0 to 2 are the same for both sub-pages. On true the caller advances the step and
    // returns, so its own switch starts at 3.
    switch (g_page.step) {
    case 0: {
        char x[16] = {}, y[16] = {};
        format_float(x, pg.x_view.value, pg.x_view.decimals, 1, 6);
        format_float(y, pg.y, 0, 1, 0);
        std::snprintf(text, sizeof text, "X =%6s    Y = %s%4s", x, y,
                      (pg.status & kStatusManual) ? menu_text(kTextManual) : "     ");
        put_cell(kSubLayout, kLineXY, text);
        return true;
    }
    // This cell shows the setpoint as entered and can be edited; the next step shows the one from
    // w_view beside it.
    case 1: put_float(kSubLayout, kSlotW, pg.w_entry.value, pg.w_entry.decimals, edited); return true;
    case 2: put_float(kSubLayout, kSlotWeff, pg.w_view.value, pg.w_view.decimals, edited); return true;
    default: return false;
    }
}

bool sub_page_wait(const ControllerPage& pg) {
    // Same wait as at the end of main_step(), reached when a sub-page has drawn its last step.
    if (pg.updated != 0) {
        store<uint8_t>(offsetof(ControllerPage, updated), 0);
        g_page.step = 0;
    }
    return true;
}

} // namespace

void controller_page_open(DeviceDisplay& d, OppageHead* record) {
    g_page = PageState{reinterpret_cast<uint8_t*>(record)};
    const ControllerPage pg = read(g_page.record);
    // Taken from the record now, so that the first controller_page_mode() call does not see a
    // change of mode.
    g_page.output_view = (pg.status & kStatusManual) != 0;
    g_page.rescale = true;
    clear_cells(kMainLayout);
    char title[17] = {};
    // The title is copied as 16 bytes without relying on a terminator; the 17th byte of the buffer
    // supplies it.
    std::memcpy(title, pg.title, 16);
    put_cell(kMainLayout, kSlotTitle, title);
    store<uint16_t>(offsetof(ControllerPage, display_flags), pg.display_flags | kRescale);
    put_cell(kMainLayout, kSlotLink, "\xA0\xA0");
    d.screen().set_layout(kMainLayout, 0);
}

void controller_page_mode(DeviceDisplay&, const char* edited) {
    if (g_page.record == nullptr) {
        return;
    }
    ControllerPage pg = read(g_page.record);
    // Renewed in the record on each call while the main page is being drawn.
    store<uint16_t>(offsetof(ControllerPage, link), pg.link | blocks::kLinkShown);
    const bool output_view = (pg.status & kStatusManual) != 0;
    // The number cell and the bar change their meaning with manual mode, so the bar's zero is
    // worked out again in step 5, which also clears kRescale in the record.
    if (output_view != g_page.output_view) {
        g_page.output_view = output_view;
        g_page.rescale = true;
        store<uint16_t>(offsetof(ControllerPage, display_flags), pg.display_flags | kRescale);
    }
    main_step(pg, edited);
}

void controller_page_status(DeviceDisplay& d, OppageHead* record) {
    // Replaces the main page's state as well; controller_page_open() has to run again before the
    // main page continues.
    g_page = PageState{reinterpret_cast<uint8_t*>(record)};
    const ControllerPage pg = read(g_page.record);
    clear_cells(kSubLayout);
    char text[40] = {};
    std::memcpy(text, pg.title, 16);
    put_cell(kSubLayout, 0, text);
    // The fixed line is written once here; the value cells lying on it are filled later by the
    // steps.
    put_cell(kSubLayout, kLineW, "W =       Weff =");
    if (pg.type == kTypeContrPlus) {
        // The two set numbers have one-character cells of their own between the brackets.
        put_cell(kSubLayout, kLineStatus, "Popt: ( ) Stat:");
    } else if (pg.type == kTypePidma) {
        put_cell(kSubLayout, kLineStatus, "T =       Status:");
    } else {
        put_cell(kSubLayout, kLineStatus, "          Stat:");
    }
    d.screen().set_layout(kSubLayout, 0);
}

void controller_page_tuning(DeviceDisplay&, const char* edited) {
    if (g_page.record == nullptr) {
        return;
    }
    const ControllerPage pg = read(g_page.record);
    if (common_sub_step(pg, edited)) {
        ++g_page.step;
        return;
    }
    char text[48] = {}, h[16] = {}, c[16] = {};
    const bool plus = pg.type == kTypeContrPlus;
    switch (g_page.step) {
    case 3:
    case 4:
        // For the other types these two steps draw nothing but still take a call each, so the
        // later step numbers hold for all types.
        if (plus) {
            std::snprintf(text, sizeof text, "%d", g_page.step == 3 ? pg.popt_field.value : pg.set_field.value);
            put_cell(kSubLayout, g_page.step == 3 ? kSlotSetNumber : kSlotSetCount, text);
        }
        break;
    case 5:
        // The tuning word is itself an editable field, so it is left alone while being edited.
        if (edited != device_display().screen().table_line(kSubLayout, kSlotTuning).text) {
            tuning_text(pg.tuning.value, text, sizeof text);
            put_cell(kSubLayout, kSlotTuning, text);
        }
        break;
    case 6:
        std::snprintf(text, sizeof text, "Ores  H: %6d  C: %6d", pg.heat_outcome, pg.cool_outcome);
        put_cell(kSubLayout, kLineOres, text);
        break;
    case 7:
        format_float(h, pg.heat_tu, 0, 1, 6);
        format_float(c, pg.cool_tu, 0, 1, 6);
        std::snprintf(text, sizeof text, "Tu    H: %6s  C: %6s", h, c);
        put_cell(kSubLayout, kLineTu, text);
        break;
    case 8:
        format_float(h, pg.heat_vmax, 3, 1, 6);
        format_float(c, pg.cool_vmax, 3, 1, 6);
        std::snprintf(text, sizeof text, "Vmax  H: %6s  C: %6s", h, c);
        put_cell(kSubLayout, kLineVmax, text);
        break;
    default: sub_page_wait(pg); return;
    }
    ++g_page.step;
}

void controller_page_params(DeviceDisplay&, const char* edited) {
    if (g_page.record == nullptr) {
        return;
    }
    const ControllerPage pg = read(g_page.record);
    if (common_sub_step(pg, edited)) {
        ++g_page.step;
        return;
    }
    // PIDMA publishes Kp, Tn, Tv and the phase time in the heating and cooling result places.
    char text[48] = {}, a[16] = {}, b[16] = {};
    switch (g_page.step) {
    case 3:
        // The float is cut to a whole number with saturation, since a plain conversion of a value
        // beyond int would be undefined.
        std::snprintf(text, sizeof text, "%5d", blocks::saturate_trunc<int>(pg.cool_tu));
        put_cell(kSubLayout, kSlotTime, text);
        break;
    case 4:
        if (edited != device_display().screen().table_line(kSubLayout, kSlotTuning).text) {
            tuning_text(pg.tuning.value, text, sizeof text);
            put_cell(kSubLayout, kSlotTuning, text);
        }
        break;
    case 5: {
        const int ores = pg.heat_outcome;
        // Outcomes 0 to 13 map to consecutive texts, so 3 gives 5514. 100 has its own text, and
        // other values are shown as a number.
        if (ores >= 0 && ores <= 13) {
            std::snprintf(text, sizeof text, "Ores = %s", menu_text(kTextOres + ores));
        } else if (ores == 100) {
            std::snprintf(text, sizeof text, "Ores = %s", menu_text(kTextManualEnd));
        } else {
            std::snprintf(text, sizeof text, "Ores = %d:???", ores);
        }
        put_cell(kSubLayout, kLineOres, text);
        break;
    }
    case 6:
        format_float(a, pg.heat_tu, 3, 1, 6);
        std::snprintf(text, sizeof text, "Kp = %6s", a);
        put_cell(kSubLayout, kLineTu, text);
        break;
    case 7:
        format_float(a, pg.heat_vmax, 1, 1, 6);
        // The arguments are crossed on purpose of the record's layout: Tn comes from heat_vmax and
        // Tv from cool_vmax, while Kp above came from heat_tu.
        format_float(b, pg.cool_vmax, 1, 1, 6);
        std::snprintf(text, sizeof text, "Tn = %6s    Tv = %6s", a, b);
        put_cell(kSubLayout, kLineVmax, text);
        break;
    default: sub_page_wait(pg); return;
    }
    ++g_page.step;
}

PageFields controller_fields(int16_t type, bool sub_page) {
    // The count must match the table without its empty entry 0; a field added to a table needs its
    // count raised here.
    if (type == kTypeContrPlus) {
        return sub_page ? PageFields{kPlusSubFields, 3} : PageFields{kPlusFields, 6};
    }
    return sub_page ? PageFields{kSubFields, 2} : PageFields{kMainFields, 5};
}

// The same member that controller_sub_page_locked() tests and that the link field of both main
// tables points at.
int16_t controller_sub_lock_at() { return static_cast<int16_t>(offsetof(ControllerPage, o_hide)); }

bool controller_sub_page_locked(const OppageHead* record) {
    const auto* r = reinterpret_cast<const uint8_t*>(record);
    // Reads the given record directly instead of g_page, so it also works for a record whose page
    // is not open.
    return r[offsetof(ControllerPage, o_hide)] != 0;
}

} // namespace zm::blockserver::display
