/*
 * Gathers the alarms of the VALARM blocks from number 41 on into one scrolling list with a closing
 * end line, and lets the operator acknowledge them. Building the list copies the block states into
 * a record and fixes which alarm stands on which line; showing it sets up the page and draws the
 * visible part. The refresh copies the states again but leaves the line order alone, so alarms
 * don't move under the cursor until the list is rebuilt. Key handling moves the cursor, passes
 * acknowledgements to the blocks and reports when the end line is chosen. Build must run before
 * show, as drawing relies on the line table.
 */
#include "blockserver/lines/f_alarms.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "blockserver/display/display_state.h"
#include "blockserver/display/text_block.h"
#include "blockserver/display/valarm.h"
#include "blockserver/display/value_format.h"
#include "blockserver/lines/f_menu.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::fline {

namespace {

// The record holds states per block and channel. The list maps each line to a block and channel,
// with -1 for a line without an alarm, and keeps cursor and scroll position.
FAlarmRecord g_record;
FAlarmList g_list;

// From a count of 30 on, a press is a long one and no longer acts as a short press.
bool short_press(int count) { return count >= 1 && count <= 29; }

constexpr int kFirstAlarmBlock = 41;

// The alarm block j (0..5) behind the list, nullptr when there is none.
display::ValarmRecord* alarm_block(int j) {
    const int n = kFirstAlarmBlock + j;
    return display::block_type(n) == display::kTypeValarm ? display::valarm_record(n) : nullptr;
}

uint8_t channel_state(int line) {
    // The end line lies at the count itself, so it falls out of range here and reads as having no
    // alarm.
    if (line < 0 || line >= g_list.count) return kChannelNone;
    const int b = g_list.block[static_cast<size_t>(line)], c = g_list.channel[static_cast<size_t>(line)];
    if (b < 0 || c < 0) return kChannelNone;
    return g_record.blocks[static_cast<size_t>(b)].state[static_cast<size_t>(c)];
}

// The text of an alarm of block j; `none` stands for a channel without an alarm.
void alarm_text(int j, int channel, const char* none, char* out, size_t n) {
    const FAlarmBlock& b = g_record.blocks[static_cast<size_t>(j)];
    const uint8_t st = b.state[static_cast<size_t>(channel)];
    if (st == kChannelNone) {
        // The placeholder is itself the format string and gets two numbers: "----%d%d----" for
        // block index 1, channel 2 gives "----23----". A placeholder without number fields leaves
        // them unused.
        platform::snprintf_c(out, n, none, j + 1, channel + 1);
        return;
    }
    const char mark = static_cast<char>(st == kChannelGone ? kGoneMark : ' ');
    // Channels 0 to 3 use the first text block, 4 to 7 the second. Channel 5 thus takes entry 2 of
    // the second block; block 0 means no text, and the numbered line is used.
    const int16_t text_block = b.text_block[static_cast<size_t>(channel / 4)];
    if (text_block != 0) {
        char text[20] = {};
        display::format_text_block_entry(text, static_cast<float>(channel % 4 + 1), &text_block, 1,
                                         display::text_block_source(), 16);
        // Cuts the text to 16 characters, and shorter ones are padded on the left. Both line forms
        // come to 22 characters, so their marks stand in the same columns.
        text[16] = 0;
        std::snprintf(out, n, "%16s %c %c %c", text, mark, mark, mark);
    } else {
        std::snprintf(out, n, "%d%d : Alarm       %c %c %c", j + 1, channel + 1, mark, mark, mark);
    }
}

void set_line(int screen_line, const char* text, uint8_t attribute) {
    LineRecord& l = f_screen().lines[static_cast<size_t>(screen_line)];
    // A text that fills the line has no terminating zero, so the length is bounded by the number
    // of cells. The rest of the line is cleared, and the attribute covers the full width.
    const size_t len = strnlen(text, kLineCells);
    std::memset(l.text, 0, sizeof l.text);
    std::memcpy(l.text, text, len);
    std::memset(l.attributes, attribute, sizeof l.attributes);
    l.changed = 1;
}

// The end line can be chosen even when no alarm is left, so the cursor has a place to stand in an
// empty list.
bool selectable(int line) { return line == g_list.count || channel_state(line) != kChannelNone; }

void scroll_to_cursor() {
    if (g_list.cursor < g_list.top) g_list.top = g_list.cursor;
    // Scrolls just far enough to make the cursor the last shown line: with six lines shown and top
    // 0, cursor 7 gives top 2.
    if (g_list.cursor >= g_list.top + kAlarmShownLines) g_list.top = g_list.cursor - kAlarmShownLines + 1;
}

void redraw_shown() {
    for (int n = 0; n < kAlarmShownLines; ++n) alarm_list_page(g_list.top + n, n);
}

void rebuild() {
    alarm_list_build();
    alarm_list_show();
}

} // namespace

FAlarmRecord& f_alarm_record() { return g_record; }
FAlarmList& f_alarm_list() { return g_list; }
// This also clears the base block number, so the title and lock state have no source until it is
// set again.
void reset_f_alarms() {
    g_record = FAlarmRecord{};
    g_list = FAlarmList{};
}

// Copies the alarm blocks' current states into the record, without touching the line table of the
// list.
void alarm_record_from_blocks() {
    bool any = false;
    for (int j = 0; j < kAlarmBlocks; ++j) any = any || alarm_block(j) != nullptr;
    // Without alarm blocks the record stays as whoever filled it left it.
    if (!any) return;
    if (const display::ValarmRecord* base = g_record.base_block ? display::valarm_record(g_record.base_block) : nullptr)
        g_record.head = base->head;
    int count = 0;
    for (int j = 0; j < kAlarmBlocks; ++j) {
        FAlarmBlock& f = g_record.blocks[static_cast<size_t>(j)];
        const display::ValarmRecord* v = alarm_block(j);
        // Cleared before the presence test, so a block that has disappeared leaves no old alarms
        // behind.
        f = FAlarmBlock{};
        if (!v) continue;
        f.present = 1;
        // Channels 1..4 take their texts from the TEXT block at "Texts", 5..8 from the one
        // at its "Casc".
        display::collect_text_blocks(kFirstAlarmBlock + j, 1, f.text_block.data(), static_cast<int>(f.text_block.size()));
        for (int c = 0; c < kAlarmChannels; ++c) {
            const auto i = static_cast<size_t>(c);
            f.state[i] = v->alarms.state[i];
            f.position[i] = v->alarms.sequence[i];
            if (f.position[i] > count) count = f.position[i];
        }
    }
    g_record.count = static_cast<uint8_t>(count);
}

void alarm_list_build() {
    alarm_record_from_blocks();
    // One line is held back for the end line, so alarms at positions beyond the limit are not
    // listed.
    g_list.count = g_record.count > kAlarmListLines - 1 ? kAlarmListLines - 1 : g_record.count;
    for (int i = 0; i < kAlarmListLines; ++i) {
        auto& l = g_list.lines[static_cast<size_t>(i)];
        // Filling with zeros first also ends the 16 dashes as a string.
        l.fill(0);
        if (i < g_list.count) std::memset(l.data(), '-', 16);
        g_list.block[static_cast<size_t>(i)] = -1;
        g_list.channel[static_cast<size_t>(i)] = -1;
    }
    std::snprintf(g_list.lines[static_cast<size_t>(g_list.count)].data(), 27, "%s", f_text(kTextEnd));
    for (int j = 0; j < kAlarmBlocks; ++j) {
        if (!g_record.blocks[static_cast<size_t>(j)].present) continue;
        for (int c = 0; c < kAlarmChannels; ++c) alarm_line(j, c, j);
    }
    // A shorter list moves the cursor to the end line.
    if (g_list.cursor > g_list.count) g_list.cursor = g_list.count;
}

void alarm_line(int block, int channel, int j) {
    const FAlarmBlock& b = g_record.blocks[static_cast<size_t>(block)];
    const int pos = b.position[static_cast<size_t>(channel)];
    if (pos == 0 || pos > g_list.count) return;
    const int line = pos - 1;
    alarm_text(j, channel, "----%d%d----", g_list.lines[static_cast<size_t>(line)].data(), 27);
    g_list.block[static_cast<size_t>(line)] = static_cast<int8_t>(block);
    g_list.channel[static_cast<size_t>(line)] = static_cast<int8_t>(channel);
}

// Draws from the record's current state rather than the text stored at build time, so a changed
// mark or state shows without a rebuild. Lines without an alarm use their stored dashes, and lines
// past the end are blank.
void alarm_list_page(int list_line, int screen_line) {
    if (screen_line < 0 || screen_line >= kShownLines) return;
    char text[64] = {};
    const uint8_t st = channel_state(list_line);
    if (list_line == g_list.count) {
        std::snprintf(text, sizeof text, "%s", f_text(kTextEnd));
    } else if (list_line < g_list.count && g_list.block[static_cast<size_t>(list_line)] >= 0) {
        alarm_text(g_list.block[static_cast<size_t>(list_line)], g_list.channel[static_cast<size_t>(list_line)],
                   "----------------", text, sizeof text);
    } else if (list_line < g_list.count) {
        std::snprintf(text, sizeof text, "%s", g_list.lines[static_cast<size_t>(list_line)].data());
    }
    uint8_t attribute = 0;
    // A raised alarm keeps blinking under the cursor.
    if (list_line == g_list.cursor) attribute = st == kChannelRaised ? kCellCursorBlink : kCellCursor;
    else if (st == kChannelRaised) attribute = kCellBlink;
    set_line(screen_line, text, attribute);
}

// Redraws one line per call, so the shown part is renewed over as many calls as it has lines. The
// record's first shown line counts from 1.
void alarm_list_refresh() {
    alarm_record_from_blocks();
    alarm_list_page(g_list.top + g_list.refresh, g_list.refresh);
    g_list.refresh = (g_list.refresh + 1) % kAlarmShownLines;
    g_record.first_shown = static_cast<int16_t>(g_list.top + 1);
}

// Returns 1 when Enter is pressed on the end line, otherwise 0. The cursor moves first, so Enter
// in the same call acts on the new line.
int alarm_list_keys() {
    const display::MenuKeys& k = f_menu().keys;
    const int old = g_list.cursor;
    // A held key repeats; its counter decays after the release, which moves nothing.
    const bool held = k.idle_ticks == 0;
    const bool up = k.up || (held && k.up_hold > 6), down = k.down || (held && k.down_hold > 6);
    if (up || down) {
        const int dir = up ? -1 : 1;
        int at = old + dir;
        while (at >= 0 && at <= g_list.count && !selectable(at)) at += dir;
        // A held key stops at the top instead of wrapping round.
        if (at < 0) at = k.up ? g_list.count : old;              // a press at the top wraps to the end line
        if (at > g_list.count) {
            at = old;
            if (k.down) { // a press past the end wraps to the top
                at = 0;
                while (at < g_list.count && !selectable(at)) ++at;
            }
        }
        // Must be set before drawing, as the line drawing compares with it to place the highlight.
        g_list.cursor = at;
        if (at != old) {
            const int old_top = g_list.top;
            scroll_to_cursor();
            if (g_list.top != old_top) redraw_shown();
            else {
                // Without scrolling, only the line left and the line entered change.
                alarm_list_page(old, old - g_list.top);
                alarm_list_page(at, at - g_list.top);
            }
        }
    }
    if (short_press(k.enter)) {
        if (g_list.cursor == g_list.count) return 1;
        const int b = g_list.block[static_cast<size_t>(g_list.cursor)], c = g_list.channel[static_cast<size_t>(g_list.cursor)];
        // A locked page still allows moving and leaving, but no acknowledging.
        if (b >= 0 && c >= 0 && !g_record.head.locked) {
            FAlarmBlock& blk = g_record.blocks[static_cast<size_t>(b)];
            uint8_t& st = blk.state[static_cast<size_t>(c)];
            // A gone alarm disappears from the record, while a raised one stays as acknowledged.
            // The copy is changed here so that the redraw shows it at once.
            if (st == kChannelGone) {
                st = kChannelNone;
                blk.clear_request[static_cast<size_t>(c)] = 1;
            } else if (st == kChannelRaised) {
                st = kChannelAcknowledged;
            }
            // The block keeps the real state and must be told too, or the next refresh would bring
            // the old one back.
            if (display::ValarmRecord* v = alarm_block(b)) display::alarm_acknowledge(v->alarms, c);
            alarm_list_page(g_list.cursor, g_list.cursor - g_list.top);
            std::memset(f_screen().lines[static_cast<size_t>(g_list.cursor - g_list.top)].attributes, kCellCursor, kLineCells);
        }
    }
    // Key 1 held and let go: the list is built again from what the blocks hold now.
    if (k.key1 >= 30) f_defer(rebuild);
    return 0;
}

void alarm_list_show() {
    scroll_to_cursor();
    f_clear_lines();
    f_page_setup(7, 0);
    // A title of 16 characters has no terminating zero, so its length is bounded before the string
    // is made.
    f_set_title(g_record.head.title[0] ? std::string(g_record.head.title, strnlen(g_record.head.title, 16)).c_str()
                                       : (state().language == 0 ? "Alarmliste" : "Alarm list"));
    // The lines below the alarm area take no part in scrolling and are blanked once here.
    for (int n = kAlarmShownLines; n < kShownLines; ++n) set_line(n, "", 0);
    redraw_shown();
}

} // namespace zm::blockserver::fline
