#pragma once
// The alarm list: the operating page of a VALARM block. One row per numbered alarm of the
// VALARM blocks 41..46 in the order they were raised, eight at a time on layout 9, coloured
// by state; Up and Down move a cursor over the active rows, Enter acknowledges, Escape
// leaves. Each tick refreshes one of the eight shown lines.
#include <array>
#include <cstdint>

#include "blockserver/display/alarm_numbering.h"
#include "blockserver/display/value_editor.h"
#include "blockserver/display/valarm.h"

namespace zm::blockserver::display {

class Screen;

class AlarmPage {
public:
    // The page of a VALARM block; 0 when the block has no record or the page is open already.
    int open(int block);
    // One display tick: a rebuild when asked for, then one line; returns the next refresh row.
    int cycle();
    // 1 when the page is to be left.
    int keys(KeyState& keys);

    int cursor() const { return cursor_; }
    int first_shown() const { return first_; }
    int row_count() const { return count_; }
    int row_state(int row) const; // 0 for a row outside the list
    const char* row_text(int row) const { return row >= 0 && row < count_ ? texts_[row].data() : ""; }

private:
    void build();
    void show();
    void line_refresh(int row, int screen_line);
    void text_of(int row, bool at_build, char* out) const;
    void move_cursor(int to, int old_first);
    ValarmRecord* master() const;

    int16_t base_ = 0;
    std::array<AlarmRow, kAlarmRows> rows_{};
    std::array<std::array<char, 28>, kAlarmRows> texts_{};
    int count_ = 0;
    int cursor_ = 0, first_ = 0, refresh_ = 0;
    bool running_ = false;
    bool first_key_held_ = false;
    bool reopen_ = false;
};

} // namespace zm::blockserver::display
