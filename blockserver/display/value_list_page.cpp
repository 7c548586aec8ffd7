/*
 * Drives an operator page of six value lines held in a VwertRecord. Opening stores the record in
 * the one shared g_page, writes the title and link cells and builds the field table; the cycle
 * then draws at most one line per tick and waits for the record's updated flag before it starts
 * another round. A key goes through list_line_key, which changes the record, and the changed lines
 * are redrawn at once, followed by a pause of the cycle. The open has to come first, because
 * list_page_line uses the record pointer without a test.
 */
#include "blockserver/display/value_list_page.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "blockserver/display/vwert.h"
#include "platform/embgfx/charset.h"

namespace zm::blockserver::display {
namespace {

constexpr int kLayout = 8;
// Line i has two cells, its value at 2 + i and its whole text at 8 + i, so the link back comes
// behind both groups at 14.
constexpr int kSlotTitle = 0, kSlotNext = 1, kSlotFirstValue = 2, kSlotFirstLine = 8, kSlotPrevious = 14;
constexpr int kLines = 6;
constexpr uint8_t kHidden = 2;

struct PageState {
    VwertRecord* record = nullptr;
    int line = 0;  // the next line to draw; kLines: waiting for the block
    int hold = 0;  // ticks left of the key hold
    // Indexed by cursor field: 0 stays empty, 1 is the link forward, 2..7 the lines and 8 the link
    // back.
    PageField fields[kLines + 3]{};
};
PageState g_page;

uint8_t kind_of(int i) { return g_page.record->modes[i]; }
// The kinds whose value is a short of the digital edit records; analog, time and bit-pattern
// lines edit a float of the analog ones (a bit pattern within the entries of its TEXT blocks).
bool digital_kind(uint8_t k) {
    return k != kLineAnalog && k != kLineTime && k != kLineText;
}

uint8_t line_state(const VwertRecord& r, int i) {
    return digital_kind(r.modes[i]) ? r.digital_edit[i].display : r.analog_edit[i].display;
}

uint8_t field_kind(uint8_t line_kind) {
    switch (line_kind) {
    case kLineAnalog: return kFieldFloat;
    case kLineDigital: return kFieldShort;
    case kLineTime: return kEditHms;
    case kLineRadio: return 102;
    case kLineToggle: return 101;
    case kLinePushButton: return 100;
    case kLineText: return kFieldText;
    default: return kFieldLink;
    }
}

// Sets the shown value along with the entry, because list_page_line draws from digital; without it
// the redraw right after a key would still show the old state.
void set_digital(VwertRecord& r, int i, int16_t v) {
    r.digital_edit[i].value = v;
    r.digital_edit[i].done = 1;
    r.digital[i] = v;
}

} // namespace

void list_page_line(int i) {
    const VwertRecord& r = *g_page.record;
    char text[64] = {}, value[32] = {};
    const uint8_t k = r.modes[i];
    if (line_state(r, i) != kHidden) {
        // One byte more than is copied keeps a closing zero when the name fills all 8 or the unit
        // all 6 characters.
        char name[9] = {}, unit[7] = {};
        std::memcpy(name, r.name[i], 8);
        std::memcpy(unit, r.unit[i], 6);
        switch (k) {
        case kLineAnalog:
            format_float(value, r.analog[i], r.analog_edit[i].decimals, 1, 8);
            std::snprintf(text, sizeof text, "%-s = %8s %s", name, value, unit);
            break;
        case kLineTime:
            format_hms(value, r.analog[i], 8);
            std::snprintf(text, sizeof text, "%-s = %8s %s", name, value, unit);
            break;
        case kLineText: {
            int16_t blocks[10];
            std::memcpy(blocks, r.text_blocks[i], sizeof blocks);
            format_text_block_entry(text, r.analog[i], blocks, 10, text_block_source(), 16);
            break;
        }
        default: {
            char shown[17] = {};
            std::memcpy(shown, r.digital[i] != 0 ? r.unit[i] : r.name[i], 16);
            if (k == kLineRadio) {
                std::snprintf(text, sizeof text, "%s %c", shown, r.digital[i] != 0 ? '\xA4' : '\xA5');
            } else if (k == kLineMenu) {
                std::snprintf(text, sizeof text, "%s \xA0\xA0", shown);
            } else {
                std::snprintf(text, sizeof text, "%s", shown);
            }
            break;
        }
        }
    }
    put_cell(kLayout, kSlotFirstLine + i, text);
}

void list_page_open(DeviceDisplay& d, OppageHead* record) {
    // The fresh state sets line to 0, so the first cycle after an open draws without waiting for
    // an update.
    g_page = PageState{reinterpret_cast<VwertRecord*>(record)};
    const VwertRecord& r = *g_page.record;
    clear_cells(kLayout);
    char text[24] = {};
    std::memcpy(text, r.head.title, 16);
    put_cell(kLayout, kSlotTitle, text);
    put_cell(kLayout, kSlotNext, r.next_page != 0 ? "\xB0\xB1" : "");
    put_cell(kLayout, kSlotPrevious, r.prev_page != 0 ? "\xB2\xB3" : "");
    g_page.fields[1] = {kSlotNext, 0, kFieldSubPage};
    g_page.fields[kLines + 2] = {kSlotPrevious, 0, kFieldSubPage};
    for (int i = 0; i < kLines; ++i) {
        const bool digital = digital_kind(r.modes[i]);
        const auto offset = static_cast<uint32_t>(digital ? offsetof(VwertRecord, digital_edit) + i * sizeof(DigitalEdit)
                                                          : offsetof(VwertRecord, analog_edit) + i * sizeof(AnalogEdit));
        // A bit pattern's entries take the whole line, as its value shows there.
        const bool line = digital || r.modes[i] == kLineText;
        g_page.fields[i + 2] = {static_cast<int16_t>(line ? kSlotFirstLine + i : kSlotFirstValue + i), offset,
                                field_kind(r.modes[i])};
    }
    d.screen().set_layout(kLayout, 0);
}

void list_page_cycle(DeviceDisplay&, const char* edited) {
    if (g_page.record == nullptr) {
        return;
    }
    if (g_page.hold > 0) {
        --g_page.hold;
        return;
    }
    VwertRecord& r = *g_page.record;
    if (g_page.line >= kLines) {
        if (r.head.updated == 0) {
            return;
        }
        g_page.line = 0;
    }
    if (g_page.line == 0) {
        // Cleared before the first line is drawn, so an update that arrives during the round
        // starts another one.
        r.head.updated = 0;
    }
    const int i = g_page.line++;
    const ScreenLine& l = device_display().screen().table_line(kLayout, kSlotFirstLine + i);
    const ScreenLine& v = device_display().screen().table_line(kLayout, kSlotFirstValue + i);
    // Compared by address: a line whose text or value cell is being edited loses its turn, so the
    // redraw cannot overwrite the entry.
    if (edited == nullptr || (edited != l.text && edited != v.text)) {
        list_page_line(i);
    }
}

int list_line_key(VwertRecord& r, int i, bool first, bool held) {
    if (i < 0 || i >= kLines || display_words().selection[0] != 0 || line_state(r, i) != 0) {
        return 0;
    }
    int changed = 1 << i;
    switch (r.modes[i]) {
    case kLineRadio:
        if (!first) {
            return 0;
        }
        set_digital(r, i, 1);
        // Only the radio lines next to it, without another kind between, belong to its group.
        for (int j = i - 1; j >= 0 && r.modes[j] == kLineRadio; --j) {
            set_digital(r, j, 0);
            changed |= 1 << j;
        }
        for (int j = i + 1; j < kLines && r.modes[j] == kLineRadio; ++j) {
            set_digital(r, j, 0);
            changed |= 1 << j;
        }
        return changed;
    case kLineToggle:
        if (!first) {
            return 0;
        }
        set_digital(r, i, r.digital[i] != 0 ? 0 : 1);
        return changed;
    case kLinePushButton:
        if (first) {
            set_digital(r, i, 1);
        } else if (!held) {
            set_digital(r, i, 0);
        } else {
            return 0;
        }
        return changed;
    default:
        return 0;
    }
}

void list_page_key(DeviceDisplay&, int n, bool first, bool held) {
    const int changed = g_page.record != nullptr ? list_line_key(*g_page.record, n - 1, first, held) : 0;
    if (changed == 0) {
        return;
    }
    for (int i = 0; i < kLines; ++i) {
        if (changed & (1 << i)) {
            list_page_line(i);
        }
    }
    g_page.hold = kListKeyHold;
}

// The direction must not be 0, or a field that is not selectable would be tested forever. From 8
// going up without a previous page, c becomes 9 and the result is 0.
int list_page_skip(const OppageHead* record, int cursor, int direction) {
    const auto& r = *reinterpret_cast<const VwertRecord*>(record);
    for (int c = cursor; c >= 0 && c <= kLines + 2; c += direction) {
        if (c == 0) {
            return 0;
        }
        const bool ok = c == 1 ? r.next_page != 0 : c == kLines + 2 ? r.prev_page != 0 : line_state(r, c - 2) == 0;
        if (ok) {
            return c;
        }
    }
    return 0;
}

// A menu line keeps its block number in digital, the same value that picks which of its two texts
// is shown.
int list_page_link(int i) {
    if (g_page.record == nullptr || i < 0 || i >= kLines || kind_of(i) != kLineMenu || line_state(*g_page.record, i) != 0) {
        return 0;
    }
    return g_page.record->digital[i];
}

PageFields list_fields() { return {g_page.fields, kLines + 2}; }

} // namespace zm::blockserver::display
