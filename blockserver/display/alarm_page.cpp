/*
 * Keeps a snapshot of the alarm rows and draws an eight-row window of it. open() takes the
 * snapshot through build() and paints it with show(); after that cycle() rewrites one line per
 * call from the live alarm states, while keys() moves the cursor and the window or acknowledges
 * the alarm under the cursor. These paths share cursor_ and first_, which are list rows: a screen
 * line is the row minus first_. keys() does not rebuild the list itself but leaves reopen_ set for
 * the next cycle().
 */
#include "blockserver/display/alarm_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "blockserver/display/display_state.h"
#include "blockserver/display/text_block.h"
#include "platform/embgfx/charset.h"
#include "platform/os/numbers.h"

namespace zm::blockserver::display {

namespace {

constexpr int kShownRows = 8;
constexpr int kFirstAlarmLine = 1;
// Screen line n has its text in slot 1 + n and its cursor in slot 9 + n.
constexpr int kFirstCursorCell = 9;

ScreenLine& slot(int n) { return device_display().screen().table_line(9, n); }

// Clearing the cell and copying at most size - 1 characters leaves a terminator even when the text
// is cut.
void put(ScreenLine& l, const char* text) {
    std::memset(l.text, 0, static_cast<size_t>(l.size));
    std::strncpy(l.text, text, static_cast<size_t>(l.size - 1));
    l.dirty = 1;
}

void put_cursor(int cell, bool on) {
    char text[4] = {' ', on ? static_cast<char>(embgfx::kGlyphBelowLeft) : ' ', 0, 0};
    put(slot(kFirstCursorCell + cell), text);
}

} // namespace

ValarmRecord* AlarmPage::master() const {
    // The opened block's record names the master. Either record may be absent, so callers must
    // test for null.
    ValarmRecord* base = valarm_record(base_);
    return base ? valarm_record(base->master) : nullptr;
}

int AlarmPage::row_state(int row) const {
    if (row < 0 || row >= count_ || rows_[row].block < 0) {
        return 0;
    }
    // The state is read live, not from the snapshot: an alarm that ended after the build reads 0
    // although its row stays in the list.
    const ValarmRecord* r = valarm_record(41 + rows_[row].block);
    return r ? r->alarms.state[rows_[row].alarm] : 0;
}

// Texts of alarms 1..4 come from the TEXT block at the VALARM's "Texts", those of 5..8 from
// the one at that block's "Casc".
void AlarmPage::text_of(int row, bool at_build, char* out) const {
    const AlarmRow& a = rows_[row];
    if (a.block < 0) {
        platform::snprintf_c(out, 28, at_build ? "----------" : "----------------");
        return;
    }
    const int state = row_state(row);
    if (state == 0) {
        if (at_build) {
            std::snprintf(out, 28, "----%d%d----", a.block + 1, a.alarm + 1);
        } else {
            std::snprintf(out, 28, "----------------");
        }
        return;
    }
    int16_t texts[2] = {};
    const int found = collect_text_blocks(41 + a.block, 1, texts, 2);
    // Alarm index 5 gives block 5 / 4 = 1 and entry 5 % 4 + 1 = 2. If no second TEXT block was
    // found, alarm 5 of block 0 reads "16 : Alarm" instead.
    const int which = a.alarm / 4;
    if (which < found) {
        const int16_t list[1] = {texts[which]};
        char entry[17] = {};
        format_text_block_entry(entry, static_cast<float>(a.alarm % 4 + 1), list, 1, text_block_source());
        std::snprintf(out, 28, "%16s", entry);
    } else {
        std::snprintf(out, 28, "%d%d : Alarm", a.block + 1, a.alarm + 1);
    }
}

void AlarmPage::build() {
    ValarmRecord* m = master();
    std::array<const AlarmBlock*, kAlarmBlocks> blocks{};
    for (int b = 0; b < kAlarmBlocks; ++b) {
        const ValarmRecord* r = valarm_record(41 + b);
        blocks[b] = r ? &r->alarms : nullptr;
    }
    // Without a master the count is 0 and the list comes out empty.
    count_ = alarm_rows_build(blocks, m ? m->alarms.numbered : 0, rows_);
    for (int r = 0; r < kAlarmRows; ++r) {
        texts_[r].fill(0);
        if (r < count_) {
            text_of(r, true, texts_[r].data());
        }
    }
}

void AlarmPage::show() {
    for (int n = 0; n < kShownRows; ++n) {
        const int row = first_ + n;
        ScreenLine& l = slot(kFirstAlarmLine + n);
        put(l, row < count_ ? texts_[row].data() : "");
        std::memset(l.attributes, 0, static_cast<size_t>(l.size));
        l.attributes[1] = static_cast<char>(row_state(row));
        put_cursor(n, false);
    }
    if (count_ > 0) {
        put_cursor(cursor_ - first_, true);
    }
    device_display().screen().set_layout(9, 0);
}

int AlarmPage::open(int block) {
    if (running_ || valarm_record(block) == nullptr) {
        return 0;
    }
    running_ = true;
    base_ = static_cast<int16_t>(block);
    ValarmRecord* m = master();
    if (m != nullptr) {
        m->first_row_plus1 = 1;
        // The mark must be set before build() reads the sequence numbers, or a raise during the
        // build would go unnoticed.
        m->alarms.list_open = 1;
    }
    build();
    // A raise while building clears the mark: build once more.
    if (m != nullptr && m->alarms.list_open == 0) {
        build();
    }
    cursor_ = first_ = refresh_ = 0;
    display_words().page_cursor = 0;
    show();
    if (m != nullptr) {
        m->alarms.list_open = 0;
    }
    running_ = false;
    return 1;
}

void AlarmPage::line_refresh(int row, int screen_line) {
    if (screen_line < 0 || screen_line >= kShownRows) {
        return;
    }
    char text[28] = {};
    if (row < count_) {
        text_of(row, false, text);
    }
    ScreenLine& l = slot(kFirstAlarmLine + screen_line);
    put(l, text);
    // An acknowledgement shows inverted until its line comes round again.
    l.attributes[0] = 0;
    l.attributes[1] = static_cast<char>(row_state(row));
}

int AlarmPage::cycle() {
    DisplayWords& d = display_words();
    if (reopen_) {
        reopen_ = false;
        open(base_);
    }
    if (d.alarm_rebuild) {
        d.alarm_rebuild = false;
        build();
        show();
    }
    line_refresh(refresh_, refresh_ - first_);
    refresh_ = refresh_ < first_ + kShownRows - 1 ? refresh_ + 1 : first_;
    if (ValarmRecord* m = master()) {
        m->first_row_plus1 = static_cast<int16_t>(first_ + 1);
    }
    return refresh_;
}

// On entry first_ must already be the new window while cursor_ still holds the old row; the old
// cursor cell is found from cursor_ - old_first.
void AlarmPage::move_cursor(int to, int old_first) {
    const int old = cursor_ - old_first;
    if (old >= 0 && old < kShownRows) {
        put_cursor(old, false);
    }
    cursor_ = to;
    put_cursor(cursor_ - first_, true);
    if (first_ != old_first) {
        // The shown rows moved: every cursor cell of the old window is stale.
        for (int n = 0; n < kShownRows; ++n) {
            put_cursor(n, n == cursor_ - first_);
        }
    }
}

int AlarmPage::keys(KeyState& k) {
    const int old_cursor = cursor_, old_first = first_;
    // A count repeats only while its key is held (the idle count is 0 then): one carried in
    // from the page before, decaying after the release, moves nothing here.
    const bool held = k.idle_ticks == 0;
    if (count_ > 0 && (k.up || (held && k.up_hold > 6))) {
        const bool fresh = k.up;
        if (!fresh) {
            // Restarting the count at 1 makes the next repeat wait until it has passed 6 again.
            k.up_hold = 1;
        }
        if (cursor_ == 0) {
            // Only a fresh press wraps to the end, and only with a full window: 12 rows give
            // cursor 11 and first row 4. A held key stops at the top.
            if (fresh && count_ >= kShownRows) {
                cursor_ = count_ - 1;
                first_ = count_ - kShownRows;
            }
        } else {
            int to = cursor_ - 1;
            // Rows whose alarm has ended are skipped, but row 0 is accepted whatever its state,
            // which ends the search.
            while (to > 0 && row_state(to) == 0) {
                --to;
            }
            cursor_ = to;
            if (cursor_ <= first_) {
                // Keeps one row visible above the cursor, except at row 0.
                first_ = cursor_ > 0 ? cursor_ - 1 : 0;
            }
        }
    } else if (count_ > 0 && (k.down || (held && k.down_hold > 6))) {
        const bool fresh = k.down;
        if (!fresh) {
            k.down_hold = 1;
        }
        int to = cursor_ + 1;
        while (to < count_ && row_state(to) == 0) {
            ++to;
        }
        if (to < count_) {
            cursor_ = to;
        } else if (fresh) {
            cursor_ = 0;
            first_ = 0;
        } else {
            cursor_ = count_ - 1;
        }
        // One shown row below the cursor, except at the end of the list: the last row sits
        // on the last line, as the wrap from the top puts it.
        if (cursor_ > first_ + kShownRows - 2) {
            // With 12 rows, cursor 7 in window 0 gives min(1, 4) = 1, so row 8 shows below it;
            // cursor 11 gives min(5, 4) = 4 and sits on the last line. Lists shorter than the
            // window are held at 0.
            first_ = std::max(0, std::min(cursor_ - (kShownRows - 2), count_ - kShownRows));
        }
    }
    if (cursor_ != old_cursor || first_ != old_first) {
        const int target = cursor_;
        // move_cursor() needs the old row in cursor_ to erase its mark.
        cursor_ = old_cursor;
        move_cursor(target, old_first);
    }
    if (refresh_ < first_ || refresh_ >= first_ + kShownRows) {
        // line_refresh() ignores rows outside the window, so the refresh position has to move with
        // it.
        refresh_ = first_;
    }
    if (k.escape >= 1 && k.escape <= 29) {
        if (ValarmRecord* m = master()) {
            m->first_row_plus1 = 0;
        }
        return 1;
    }
    ValarmRecord* base = valarm_record(base_);
    // The lock tested is that of the opened block, even when the alarm under the cursor belongs to
    // another one.
    if (k.enter && base != nullptr && base->head.locked == 0 && cursor_ < count_ && rows_[cursor_].block >= 0) {
        const AlarmRow& a = rows_[cursor_];
        if (ValarmRecord* r = valarm_record(41 + a.block)) {
            alarm_acknowledge(r->alarms, a.alarm);
        }
        ScreenLine& l = slot(kFirstAlarmLine + cursor_ - first_);
        for (int i = 0; i < 26 && i < l.size; ++i) {
            l.attributes[i] = static_cast<char>(kAttrInverse);
        }
        l.dirty = 1;
    }
    // The first front key rebuilds the list once it is released.
    DisplayWords& d = display_words();
    if (d.first_key_held) {
        first_key_held_ = true;
    } else if (first_key_held_) {
        first_key_held_ = false;
        // Acts on the release, not the press; the next cycle() then reopens the list with the
        // cursor at the top.
        reopen_ = true;
        alarm_counters().list_changed = false;
    }
    return 0;
}

} // namespace zm::blockserver::display
