// The alarm list page over VALARM blocks 41 and 42 (42 the master) run through the device
// runtime: rows and their texts, the cursor over active rows with scrolling and wrapping,
// acknowledgement, the locked page, and the picture of a list with fixed texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "blockserver/display/alarm_page.h"
#include "blockserver/display/text_block.h"
#include "tests/device/display/display_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::display {
namespace {

// Drives two VALARM blocks and an AlarmPage of its own, without the menu. A test sets inputs, runs
// calc() so the alarms get their states and numbers, and only then opens the page, because the
// rows are built when it opens.
struct AlarmPageBench {
    DisplayBench b;
    AlarmPage page;

    // With texts, only block 41 gets a TEXT block on its first analog input. Block 42 has none, so
    // one list shows both a stored text and the number text that stands in for it.
    explicit AlarmPageBench(bool with_texts = false) {
        auto first = DisplayBench::block(kTypeValarm, 41, 1, 10);
        std::vector<device::BlockEntry> blocks{first, DisplayBench::block(kTypeValarm, 42, 1, 10)};
        if (with_texts) {
            blocks[0].analog[0] = {100, 1};
            blocks.push_back(DisplayBench::block(kTypeText, 100, 3, 0));
        }
        // An empty string from load means success. The checks here are EXPECT because ASSERT
        // returns from its function, which a constructor does not allow.
        EXPECT_EQ(b.rt.load(blocks), "");
        for (int alarm = 1; alarm <= 8; ++alarm) {
            set(41, alarm, 0);
            set(42, alarm, 0);
        }
        EXPECT_TRUE(b.rt.start());
    }
    // Alarms count from 1 here and sit on the digital inputs 3 to 10 (alarm 1 is input 2 + 1). The
    // state and sequence arrays of the record count from 0, so alarm 2 is index 1 there.
    void set(int block, int alarm, int16_t v) { b.set_din(block, 2 + alarm, v); }
    // The master goes last: its calc renumbers, and it has to see what block 41 has just raised or
    // ended.
    void calc() {
        b.calc(41);
        b.calc(42);
    }
    // A fresh press sets the flag with a count of 0. A held step has no flag and a count of 7,
    // which is enough for the page to take a repeat step.
    KeyState key_down(bool fresh) {
        KeyState k;
        k.down = fresh;
        k.down_hold = fresh ? 0 : 7;
        return k;
    }
    KeyState key_up(bool fresh) {
        KeyState k;
        k.up = fresh;
        k.up_hold = fresh ? 0 : 7;
        return k;
    }
    // Finds the cursor glyph in the second character of the eight visible lines, and gives -1 when
    // no line has it. The cast matters: where char is signed, the stored byte is negative and
    // would never equal the plain number 0xA1.
    int cursor_cell() const {
        int found = -1;
        for (int n = 0; n < 8; ++n) {
            if (device_display().screen().table_line(9, 9 + n).text[1] == static_cast<char>(0xA1)) {
                EXPECT_EQ(found, -1) << "one cursor glyph";
                found = n;
            }
        }
        return found;
    }
};

TEST(AlarmPage, EmptyListHasNoCursorAndIgnoresKeys) {
    AlarmPageBench a;
    a.calc();
    ASSERT_EQ(a.page.open(41), 1);
    EXPECT_EQ(a.page.row_count(), 0);
    EXPECT_EQ(a.cursor_cell(), -1);
    // A held step and Enter must both leave an empty list alone, with the cursor still 0. Only
    // Escape below makes keys() return 1, the sign to leave the page.
    KeyState k = a.key_down(false);
    EXPECT_EQ(a.page.keys(k), 0);
    k = {};
    k.enter = true;
    EXPECT_EQ(a.page.keys(k), 0);
    EXPECT_EQ(a.page.cursor(), 0);
    EXPECT_EQ(a.cursor_cell(), -1);
    k = {};
    k.escape = 1;
    EXPECT_EQ(a.page.keys(k), 1);
}

TEST(AlarmPage, RowsInRaisingOrderWithTextsAndStates) {
    AlarmPageBench a(true);
    uint32_t word = 0;
    ASSERT_NE(text_field_ptr(100, 3, &word), 0);
    // text_field_ptr gives a word index into the data pool. The literal fills exactly 16
    // characters, so its terminating null is not copied.
    std::memcpy(&state().data_pool[word], "Pump overload   ", 16);
    // Block 42 raises alone in the first calc and takes number 1. The two alarms of block 41
    // follow in the next calc as 2 and 3, so the list goes by raising and not by block.
    a.set(42, 1, 1);
    a.calc();
    a.set(41, 2, 1); // text 2 of the TEXT block
    a.set(41, 6, 1); // no TEXT block behind the first one's "Casc"
    a.calc();
    ASSERT_EQ(a.page.open(41), 1);
    ASSERT_EQ(a.page.row_count(), 3);
    // Without a text, the row names the block's place and the alarm: 21 is the second block's
    // alarm 1, and 16 is the first block's alarm 6.
    EXPECT_STREQ(a.page.row_text(0), "21 : Alarm");
    EXPECT_STREQ(a.page.row_text(1), "Pump overload   ");
    EXPECT_STREQ(a.page.row_text(2), "16 : Alarm");
    EXPECT_EQ(a.cursor_cell(), 0);
    EXPECT_EQ(device_display().screen().layout(), 9);
    EXPECT_EQ(device_display().screen().table_line(9, 1).attributes[1], kAlarmRaised) << "colours by state";

    // The cursor is on row 0, alarm 1 of block 42. Its input is still on, so Enter makes it
    // acknowledged and not off, and the row's first attribute turns inverse.
    KeyState enter;
    enter.enter = true;
    a.page.keys(enter);
    EXPECT_EQ(valarm_record(42)->alarms.state[0], kAlarmAcknowledged);
    EXPECT_EQ(device_display().screen().table_line(9, 1).attributes[0], kAttrInverse);

    // The lock stops Enter but not the cursor. Down still moves to row 1, and that is the row the
    // Enter after unlocking acts on.
    valarm_record(41)->head.locked = 1;
    KeyState down = a.key_down(true);
    a.page.keys(down);
    a.set(41, 2, 1);
    a.page.keys(enter);
    EXPECT_EQ(valarm_record(41)->alarms.state[1], kAlarmRaised) << "Enter on a locked page does nothing";
    valarm_record(41)->head.locked = 0;

    a.set(41, 2, 0); // gone, then acknowledged: renumbered away by the master
    a.calc();
    a.page.keys(enter);
    a.calc();
    EXPECT_EQ(valarm_record(41)->alarms.sequence[1], 0);
    for (int tick = 0; tick < 8; ++tick) {
        a.page.cycle();
    }
    EXPECT_STREQ(device_display().screen().table_line(9, 2).text, "----------------")
        << "dashes until the list is rebuilt";
}

TEST(AlarmPage, CursorScrollsWrapsOnAFreshPressOnly) {
    AlarmPageBench a;
    for (int n = 1; n <= 8; ++n) {
        a.set(41, n, 1);
    }
    a.set(42, 1, 1);
    a.set(42, 2, 1);
    a.calc();
    ASSERT_EQ(a.page.open(41), 1);
    ASSERT_EQ(a.page.row_count(), 10);
    // Ten rows in eight lines, so the first shown row runs from 0 to 2. Down scrolls early to keep
    // a row below the cursor (cursor 7, first 1) until the end stops it at 10 - 8 = 2. Up keeps
    // one above in the same way (cursor 2, first 1). At either end a held step stays put and a
    // fresh press wraps.
    struct Step {
        bool down;
        bool fresh;
        int cursor;
        int first;
    } steps[] = {
        {true, true, 1, 0},  {true, true, 2, 0},  {true, true, 3, 0},  {true, true, 4, 0},
        {true, true, 5, 0},  {true, true, 6, 0},  {true, true, 7, 1},  {true, false, 8, 2},
        {true, false, 9, 2}, {true, false, 9, 2}, {true, true, 0, 0},  {false, true, 9, 2},
        {false, true, 8, 2}, {false, true, 7, 2}, {false, false, 6, 2}, {false, false, 5, 2},
        {false, true, 4, 2}, {false, true, 3, 2}, {false, true, 2, 1},  {false, true, 1, 0},
        {false, true, 0, 0}, {false, false, 0, 0},
    };
    int i = 0;
    for (const Step& s : steps) {
        KeyState k = s.down ? a.key_down(s.fresh) : a.key_up(s.fresh);
        EXPECT_EQ(a.page.keys(k), 0);
        EXPECT_EQ(a.page.cursor(), s.cursor) << "step " << i;
        EXPECT_EQ(a.page.first_shown(), s.first) << "step " << i;
        EXPECT_EQ(a.cursor_cell(), s.cursor - s.first) << "step " << i;
        // The count is written back into the caller's key state. This is checked as well for the
        // held steps that an end of the list blocks.
        if (!s.fresh) {
            EXPECT_EQ(s.down ? k.down_hold : k.up_hold, 1) << "a held step restarts the repeat";
        }
        ++i;
    }
    // Rows of alarms acknowledged away but not yet renumbered are skipped.
    a.set(41, 2, 0);
    a.calc();
    // Acknowledged directly, with no calc after it, the alarm is off but still holds number 2. Its
    // row stays in the list as dashes around 12, block 1 alarm 2, and Down goes from row 0
    // straight to row 2.
    alarm_acknowledge(valarm_record(41)->alarms, 1);
    ASSERT_EQ(a.page.open(41), 1);
    EXPECT_EQ(a.page.row_count(), 10);
    EXPECT_STREQ(a.page.row_text(1), "----12----");
    KeyState k = a.key_down(true);
    a.page.keys(k);
    EXPECT_EQ(a.page.cursor(), 2);
}

// The last row sits on the last line however the cursor got there: Down keeps a line below
// the cursor except at the end of the list, where the wrap from the top leaves it too.
TEST(AlarmPage, LastRowOnTheLastLineWithEightAndMoreAlarms) {
    // One list shorter than the window, one that just fills it and two that scroll. Alarms past
    // the eighth go to block 42: n = 8 gives block 42, alarm 1.
    for (int rows : {7, 8, 9, 12}) {
        AlarmPageBench a;
        for (int n = 0; n < rows; ++n) {
            a.set(41 + n / 8, 1 + n % 8, 1);
        }
        a.calc();
        ASSERT_EQ(a.page.open(41), 1);
        ASSERT_EQ(a.page.row_count(), rows);
        const int last_line = std::min(rows, 8) - 1;
        KeyState up = a.key_up(true);
        a.page.keys(up);
        // Up wraps from the top only with eight rows or more; with seven the cursor stays at 0.
        // After a wrap, one fresh Down brings it back to row 0, so the steps below start from the
        // same place in every case.
        ASSERT_EQ(a.page.cursor(), rows >= 8 ? rows - 1 : 0);
        const int wrapped_first = a.page.first_shown();
        if (a.page.cursor() != 0) {
            KeyState round = a.key_down(true);
            a.page.keys(round);
        }
        // Exactly rows - 1 steps end on the last row. One more fresh press would wrap to the top.
        for (int n = 1; n < rows; ++n) {
            KeyState down = a.key_down(n % 2 == 0); // fresh presses and held steps alike
            a.page.keys(down);
        }
        EXPECT_EQ(a.page.cursor(), rows - 1) << rows << " rows";
        EXPECT_EQ(a.cursor_cell(), last_line) << rows << " rows";
        EXPECT_EQ(a.page.first_shown(), std::max(rows - 8, 0)) << rows << " rows";
        if (rows >= 8) {
            EXPECT_EQ(a.page.first_shown(), wrapped_first) << rows << " rows: as the Up wrap shows it";
        }
        for (int tick = 0; tick < 8; ++tick) {
            a.page.cycle();
        }
        const std::string shown = device_display().screen().table_line(9, 1 + last_line).text;
        EXPECT_NE(shown.find(a.page.row_text(rows - 1)), std::string::npos) << rows << " rows: " << shown;
    }
}

// A move key's count steps the cursor only while the key is held: a count carried in from
// the page before, still decaying with no key down, moves nothing.
TEST(AlarmPage, ACountWithNoKeyHeldMovesNothing) {
    AlarmPageBench a;
    for (int n = 1; n <= 8; ++n) {
        a.set(41, n, 1);
    }
    a.set(42, 1, 1);
    a.calc();
    ASSERT_EQ(a.page.open(41), 1);
    // The cases run in turn on one page, so each expected cursor builds on the one before. The
    // press flags stay false, and a step needs both a high enough count and idle 0: Down goes to 1
    // and 2, and the last Up back to 1.
    struct Case {
        bool down;
        int hold, idle, cursor;
    } cases[] = {{true, 30, 1, 0}, {true, 7, 4, 0}, {true, 30, 0, 1}, {true, 7, 0, 2},
                 {false, 30, 2, 2}, {false, 7, 1, 2}, {false, 7, 0, 1}};
    for (const Case& c : cases) {
        KeyState k;
        k.idle_ticks = c.idle;
        (c.down ? k.down_hold : k.up_hold) = c.hold;
        a.page.keys(k);
        EXPECT_EQ(a.page.cursor(), c.cursor) << (c.down ? "Down" : "Up") << " count " << c.hold << ", idle " << c.idle;
    }
}

TEST(AlarmPage, NumbersBeyondTheListStayOutOfIt) {
    AlarmPageBench a;
    a.set(41, 1, 1);
    a.calc();
    // Only one alarm exists, yet the count claims 60. The page must cut it to the rows of the
    // list, so the Up wrap lands on row 47 with row 40 at the top.
    valarm_record(42)->alarms.numbered = 60; // more numbers outstanding than rows
    ASSERT_EQ(a.page.open(41), 1);
    EXPECT_EQ(a.page.row_count(), kAlarmRows);
    KeyState up = a.key_up(true);
    a.page.keys(up);
    EXPECT_EQ(a.page.cursor(), kAlarmRows - 1);
    EXPECT_EQ(a.page.first_shown(), kAlarmRows - 8);
    for (int tick = 0; tick < 9; ++tick) {
        a.page.cycle();
    }
    // One index past the last row must give 0 and not read beyond the array.
    EXPECT_EQ(a.page.row_state(kAlarmRows), 0);
}

// Down held on the menu's alarm list through the device's keys: a step every six ticks, and
// nothing more once the key is let go.
TEST(AlarmPage, HeldKeyRepeatsEverySixTicksAndStopsWithTheKey) {
    AlarmPageBench a;
    for (int n = 1; n <= 8; ++n) {
        a.set(41, n, 1);
    }
    a.set(42, 1, 1);
    a.set(42, 2, 1);
    // The menu opens its own list during these ticks. The bench's page is not used here, so the
    // cursor is read from the display.
    for (int n = 0; n < 10; ++n) {
        a.b.rt.tick();
    }
    ASSERT_EQ(display_words().page_in_view, 41);
    ASSERT_EQ(a.cursor_cell(), 0);
    a.b.rt.press_key(device::FrontKey::kDown);
    // Fourteen ticks end after the third step and before a fourth would fall on tick 19. The 20
    // ticks after the release would leave room for three more if the repeat went on.
    for (int n = 0; n < 14; ++n) {
        a.b.rt.tick();
    }
    EXPECT_EQ(a.cursor_cell(), 3) << "steps on the 1st, 7th and 13th tick";
    a.b.rt.release_key(device::FrontKey::kDown);
    for (int n = 0; n < 20; ++n) {
        a.b.rt.tick();
    }
    EXPECT_EQ(a.cursor_cell(), 3);
}

// The menu's own alarm list, operated with the device's key 1: holding it and letting go
// rebuilds the list, which then shows an alarm raised while it was open.
TEST(AlarmPage, FirstFrontKeyRebuildsTheMenusList) {
    AlarmPageBench a;
    a.set(41, 1, 1);
    for (int n = 0; n < 5; ++n) {
        a.b.rt.tick();
    }
    ASSERT_EQ(display_words().page_in_view, 41) << "the menu shows the first block's page";
    const auto line_text = [](int row) {
        return std::string(device_display().screen().table_line(9, 1 + row).text, 16);
    };
    a.set(42, 1, 1);
    for (int n = 0; n < 10; ++n) {
        a.b.rt.tick();
    }
    // The new alarm sets the flag, but the open list does not rebuild by itself. The flag falls
    // only with the rebuild that the key brings.
    ASSERT_TRUE(alarm_counters().list_changed);
    EXPECT_EQ(line_text(1).find("Alarm"), std::string::npos) << "the open list has no second row yet";
    a.b.rt.press_key(device::FrontKey::kKey1);
    for (int n = 0; n < 3; ++n) {
        a.b.rt.tick();
    }
    a.b.rt.release_key(device::FrontKey::kKey1);
    for (int n = 0; n < 10; ++n) {
        a.b.rt.tick();
    }
    EXPECT_FALSE(alarm_counters().list_changed);
    EXPECT_NE(line_text(1).find("21 : Alarm"), std::string::npos) << line_text(1);
}

TEST(AlarmPagePicture, ListWithFixedTexts) {
    reset_device_display();
    device::DeviceRuntime rt;
    auto block = DisplayBench::block(kTypeValarm, 41, 1, 10);
    ASSERT_EQ(rt.load({block}), "");
    ASSERT_TRUE(rt.start());
    // States and numbers go straight into the record and no calc follows, which would work them
    // out again from the inputs. The numbers 1 to 4 fix the row order, and numbered has to match
    // for four rows to appear.
    ValarmRecord* r = valarm_record(41);
    const uint8_t states[4] = {kAlarmRaised, kAlarmAcknowledged, kAlarmGone, kAlarmRaised};
    for (int n = 0; n < 4; ++n) {
        r->alarms.state[n] = states[n];
        r->alarms.sequence[n] = static_cast<uint8_t>(n + 1);
    }
    r->alarms.numbered = 4;
    Screen& screen = device_display().screen();
    screen.redraw_all();
    AlarmPage page;
    ASSERT_EQ(page.open(41), 1);
    // The title is replaced after open, which would otherwise decide it. A direct write to the
    // text is not noticed by itself, so the line is marked dirty.
    std::strcpy(screen.table_line(9, 0).text, "Alarm list");
    screen.table_line(9, 0).dirty = 1;
    for (int tick = 0; tick < 8; ++tick) {
        page.cycle();
    }
    // Draws everything once more, so the picture depends on the final lines and not on which were
    // drawn before.
    screen.redraw_all();
    EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "alarm_list.png"), "");
    reset_device_display();
}

} // namespace
} // namespace zm::blockserver::display
