// The device menu driven by key scripts, one display tick per step: the lines and title it
// prints, the cursor's moves, wraps and scrolling, the block lists, the mode command, the
// pages that depend on the device, and the picture of the main menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blockserver/core/device_block.h"
#include "blockserver/core/device_clock.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/item_lists.h"
#include "blockserver/core/parameter_write.h"
#include "blockserver/core/rings.h"
#include "blockserver/core/text_table.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/menu_pages.h"
#include "blockserver/display/menu_values.h"
#include "blockserver/display/vpara.h"
#include "blockserver/display/operator_blocks.h"
#include "blockserver/display/valarm.h"
#include "device/device_runtime.h"
#include "tests/device/display/menu_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::display {
namespace {

// The index of a line here is the number of Down presses that reach it from a fresh main menu, so
// "DDE" opens Signals. Scripts for Device settings often use one "U" instead, since a fresh Up on
// the first line wraps to the last.
const std::vector<std::string> kMainLines{"Operating pages", "Parameter", "Signals", "Configuration",
                                          "Device settings"};

TEST(Menu, PagesFindTheirChoiceWordsInEachBuildThatHoldsThem) {
    // Every table closes with the menu texts in one order; a build whose table is too short
    // for a word answers 0, so its page shows the choice's number.
    struct Case {
        // The build is held by reference and is the one the case's runtime is made from, so the
        // table that get_text() and menu_text_index() search belongs to that build.
        const BuildData& build;
        const char* word; // of the cascade choice's second text, nullptr: not held
    };
    // This test makes no MenuBench, so nothing sets the language for it or resets the menu around
    // it. It keeps the old language here and puts it back on the last line.
    const uint8_t language = state().language;
    for (const Case& c : {Case{catalogue_ZB84N03(), "Casc-Open"}, Case{catalogue_ZB84N02(), "Casc-Open"},
                          Case{catalogue_ZB84F02(), "Casc-Open"}, Case{catalogue_ZB84X07(), nullptr}}) {
        // The runtime lives for one pass of the loop, so the catalogue in force changes with each
        // case. The language is set after it is built, so that English is what the lookups find.
        device::DeviceRuntime rt{c.build};
        state().language = 1;
        const int index = menu_text_index(5351);
        if (c.word == nullptr) {
            EXPECT_EQ(index, 0) << c.build.name;
            continue;
        }
        ASSERT_NE(index, 0) << c.build.name;
        EXPECT_STREQ(get_text(index), c.word) << c.build.name;
        EXPECT_STREQ(menu_text(5351), c.word) << c.build.name;
    }
    // 4000 lies below the codes that are looked up and comes back unchanged, while 5351 goes
    // through the search and may give 0.
    EXPECT_EQ(menu_text_index(4000), 4000) << "codes before the menu texts stand for themselves";
    state().language = language;
}

// The status in the title compares the mode asked for with the mode the device runs in. Equal and
// online (2, 2) shows nothing, equal and offline (1, 1) shows "(off)", and a difference in either
// direction shows "wait!".
TEST(Menu, MainMenuLinesAndTitleStatus) {
    struct Case {
        int16_t asked, run;
        const char* status;
    };
    for (const Case& c : {Case{2, 2, ""}, Case{1, 1, "(off)"}, Case{2, 1, "wait!"}, Case{1, 2, "wait!"}}) {
        MenuBench m;
        menu().device.requested_mode = c.asked;
        state().device.run_state = c.run;
        m.start_menu();
        EXPECT_EQ(m.lines(), kMainLines);
        // "Main menu" has 9 characters, the gap 12 and a status 5, which makes 26, the full width
        // of the title line. With no status the gap is trailing blanks, so the expected text is
        // trimmed in the same way as the printed one.
        std::string title = "Main menu" + std::string(12, ' ') + (c.status[0] ? c.status : "");
        EXPECT_EQ(m.title(), MenuBench::trimmed(title.c_str())) << c.asked << c.run;
        // The raw text is measured here, not the trimmed one: the title must be padded to all 26
        // cells, whatever the status.
        EXPECT_EQ(std::strlen(device_display().screen().table_line(7, 0).text), 26u);
        EXPECT_EQ(m.cursor(), 0);
        EXPECT_EQ(menu().page_id, kPageMain);
    }
    // The language has to be changed after the bench is made, because the bench's constructor sets
    // English, and before start_menu(), which prints the page.
    MenuBench m;
    state().language = 0;
    m.start_menu();
    EXPECT_EQ(m.title(), "Hauptmen\xFC") << "the texts follow the device language";
}

// A fresh press and a held key differ at the ends of a list. The bench's "D" sets the press flag
// with a hold count of 1, while "d" sets a hold count of 8 without the flag. Both move the cursor
// inside the list, but only the fresh press wraps.
TEST(Menu, DownHeldStopsOnTheLastItemAndAFreshPressWraps) {
    MenuBench m;
    m.start_menu();
    m.keys("Dddd");
    EXPECT_EQ(m.cursor(), 4);
    EXPECT_EQ(m.cursor_text(), "Device settings");
    m.keys("ddd");
    EXPECT_EQ(m.cursor(), 4) << "held, the cursor stays on the last item";
    m.keys("D");
    EXPECT_EQ(m.cursor(), 0);
    EXPECT_EQ(m.cursor_text(), "Operating pages");
    m.keys("u");
    EXPECT_EQ(m.cursor(), 0) << "held Up does not wrap";
    m.keys("U");
    EXPECT_EQ(m.cursor(), 4);
    m.keys("U");
    EXPECT_EQ(m.cursor_text(), "Configuration");
    // The item id is checked beside the text because it names the item independently of the
    // language and of the line it is shown on.
    EXPECT_EQ(menu().current_item_id, 3333);
}

// Enter and Escape act when their count is short (2 in the bench) and are ignored when the key was
// held for 30 ticks. Each long press is followed by the same key pressed short, which proves that
// the page could have been left.
TEST(Menu, LongPressesOfEnterAndEscapeDoNothing) {
    MenuBench m;
    m.start_menu();
    m.keys("DDDDe");
    EXPECT_EQ(menu().page_id, kPageMain);
    m.keys("E");
    EXPECT_EQ(m.title(), "Device settings");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Date, time", "Device data", "Online/Offline", "Calibration",
                                                   "Info", "Status I/O"}));
    m.keys("x");
    EXPECT_EQ(m.title(), "Device settings");
    m.keys("X");
    EXPECT_EQ(m.title(), "Main menu");
    EXPECT_EQ(m.cursor_text(), "Device settings") << "back on the item that opened the page";
}

// The bench asks for mode 2, so setting only the run state to offline leaves the two different,
// the state whose title says "wait!". Moving the cursor stays possible, but opening an item does
// not.
TEST(Menu, KeysWaitWhileTheDeviceHasNotReachedTheAskedMode) {
    MenuBench m;
    state().device.run_state = kRunOffline;
    m.start_menu();
    m.keys("DDDDE");
    EXPECT_EQ(m.cursor(), 4) << "the cursor moves";
    EXPECT_EQ(menu().page_id, kPageMain) << "Enter waits";
}

TEST(Menu, TwelveBlocksScrollWithTheCursorOnLineSixThenSeven) {
    MenuBench m;
    for (int n = 0; n < 12; ++n) {
        // The temporary string lives until the call ends, which is long enough because add()
        // copies the characters into the data pool. The numbers rise with n, so the list order
        // matches the page names.
        m.add(1, 100 + n, ("Page " + std::to_string(n)).c_str());
    }
    m.start_menu();
    m.keys("E");
    ASSERT_EQ(menu().page_id, kPageOperatingList);
    EXPECT_EQ(m.title(), "Operating pages");
    ASSERT_EQ(m.lines().size(), 8u);
    EXPECT_EQ(m.lines()[0], "Page 0");
    m.keys("DDDDDD");
    EXPECT_EQ(m.cursor(), 6);
    EXPECT_EQ(m.lines()[0], "Page 0");
    m.keys("DDD");
    EXPECT_EQ(m.cursor(), 6) << "the lines move under the cursor";
    EXPECT_EQ(m.cursor_text(), "Page 9");
    EXPECT_EQ(m.lines()[0], "Page 3");
    m.keys("DD");
    EXPECT_EQ(m.cursor(), 7) << "the last item takes the last line";
    EXPECT_EQ(m.cursor_text(), "Page 11");
    EXPECT_EQ(m.lines()[0], "Page 4");
    m.keys("UUUUU");
    EXPECT_EQ(m.cursor(), 2);
    m.keys("U");
    EXPECT_EQ(m.cursor(), 1);
    EXPECT_EQ(m.cursor_text(), "Page 5");
    m.keys("UUUU");
    EXPECT_EQ(m.cursor(), 1) << "scrolling back keeps the cursor on line 1";
    EXPECT_EQ(m.cursor_text(), "Page 1");
    EXPECT_EQ(m.lines()[0], "Page 0");
    m.keys("U");
    EXPECT_EQ(m.cursor(), 0);
    m.keys("U");
    EXPECT_EQ(m.cursor(), 7) << "the wrap puts the last item on line 7";
    EXPECT_EQ(m.cursor_text(), "Page 11");
}

// Each of the blocks differs from the visible one in a single way: its type, the hidden flag or
// the missing page record. A block has to pass all three checks to be listed, and the resistance
// input passes them although Calibration lists it too.
TEST(Menu, OperatingListLeavesOutHiddenAndCalibratedInputsAndOpensABlock) {
    MenuBench m;
    m.add(1, 100, "Visible");
    m.add(kTypeQmAiPlus, 120, "Calibrated");
    m.add(1, 130, "Hidden", 1);
    m.add(1, 140, "No record", 0, false);
    m.add(kTypeRin, 150, "Resistance");
    m.start_menu();
    m.keys("E");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Visible", "Resistance"}));
    m.keys("DE");
    EXPECT_EQ(menu().page_id, kPageBlockOpen);
    EXPECT_EQ(menu().selected_block, 150);
    EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    // Opening a block hands the display over: the owner becomes the operating page and
    // page_in_view carries the block's number. From here the menu no longer draws, so the test has
    // to take the owner back before it can start the menu again.
    EXPECT_EQ(display_words().page_in_view, 150);

    // Calibration lists the calibrated inputs and the resistance input, with their numbers.
    menu().owner = DisplayOwner::kMenu;
    m.start_menu();
    // "DDDDE" opens Device settings from the main menu and "DDDE" its fourth row, Calibration.
    m.keys("DDDDEDDDE");
    EXPECT_EQ(m.title(), "Calibration");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Calibrated       120", "Resistance       150"}));
}

TEST(Menu, HidingABlockRebuildsTheOperatingList) {
    MenuBench m;
    m.add(1, 100, "First");
    m.add(1, 110, "Second");
    m.start_menu();
    m.keys("E");
    ASSERT_EQ(m.lines().size(), 2u);
    // The flag is changed behind the menu's back, with no key and no call. The list has to notice
    // it by itself while it is shown, so the test lets 60 ticks pass instead of the usual 12.
    oppage_head(110)->hidden = 1;
    m.settle(60);
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"First"}));
}

TEST(Menu, EmptyListsShowEnd) {
    MenuBench m;
    m.start_menu();
    m.keys("E");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"End"}));
    // End acts like Escape here: Enter on it pops the list and returns to the page that opened it.
    m.keys("E");
    EXPECT_EQ(m.title(), "Main menu") << "Enter on End goes back";

    // Started with no page to show, the device lands on the list with its single End.
    reset_menu();
    // menu_start() looks for a block to open, unlike start_menu() in the bench, which enters at
    // the main menu. With no block in the pool it falls back to the list, and the menu keeps the
    // display.
    menu_start();
    m.settle();
    EXPECT_EQ(menu().page_id, kPageOperatingList);
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"End"}));
    EXPECT_EQ(menu().owner, DisplayOwner::kMenu);
}

// The menu puts its lines again every few ticks; a page where nothing changes draws nothing
// after it settled, and a changed title is drawn again.
TEST(Menu, AnUnchangedPageDrawsNothing) {
    // The bench's recorder collects the drawing steps. Each page first gets 30 ticks to finish its
    // drawing, then the record is emptied, so whatever is found after 30 more ticks was drawn
    // without a change on the page.
    MenuBench m;
    for (const bool main_menu : {false, true}) {
        SCOPED_TRACE(main_menu ? "main menu" : "operating-page list");
        reset_menu();
        if (main_menu) {
            m.start_menu();
        } else {
            menu_start();
        }
        m.settle(30);
        m.b.rec.ops.clear();
        m.settle(30);
        EXPECT_TRUE(m.b.rec.ops.empty()) << m.b.rec.ops.size() << " drawing steps";
    }
    menu().device.requested_mode = 1; // the title shows the device going offline
    // The loop ended on the main menu with the device online. Asking for mode 1 makes the two
    // modes differ, so the title gains "wait!" and has to be drawn.
    m.settle(12);
    EXPECT_FALSE(m.b.rec.ops.empty());
}

// The blocks are added out of order: 200 comes first and 41 has the lowest number, yet 150 opens.
// So neither the order of creation nor the lowest number alone decides, and block 41 is passed
// over.
TEST(Menu, StartOpensTheFirstListedBlock) {
    MenuBench m;
    m.add(1, 200, "Second");
    m.add(1, 41, "Alarms");
    m.add(1, 150, "First");
    menu_start();
    EXPECT_EQ(menu().page_id, kPageBlockOpen);
    EXPECT_EQ(display_words().page_in_view, 150);
}

TEST(Menu, ListsOpenOnTheSelectedBlock) {
    MenuBench m;
    for (int n = 0; n < 10; ++n) {
        m.add(1, 100 + n, ("Page " + std::to_string(n)).c_str());
    }
    struct Case {
        int16_t selected;
        int line;
        const char* first;
    };
    for (const Case& c : {Case{109, 5, "Page 4"}, Case{102, 2, "Page 0"}, Case{107, 4, "Page 3"},
                          Case{555, 0, "Page 0"}}) {
        m.start_menu();
        // The selection is set after the main menu is up and before Enter, because the list takes
        // its cursor from it when it opens.
        menu().selected_block = c.selected;
        m.keys("E");
        EXPECT_EQ(m.cursor(), c.line) << c.selected;
        EXPECT_EQ(m.lines()[0], c.first) << c.selected;
    }
}

// Online, Parameter closes with bit 1 of the lock flags, and Configuration with bit 2 or with the
// second page input. Offline, Parameter opens only when offline parameters are allowed,
// Configuration opens in the case shown, and Signals and Operating pages stay shut.
TEST(Menu, ParameterAndConfigurationListsFollowTheLocksAndTheMode) {
    struct Case {
        int16_t asked;
        bool offline_parameters;
        uint16_t lock_flags;
        uint8_t config_lock_byte;
        int item; // Main menu line
        bool opens;
    };
    const Case cases[] = {
        {2, false, 0, 0, 1, true},  {2, false, 1, 0, 1, false}, {1, false, 0, 0, 1, false},
        {1, true, 0, 0, 1, true},   {1, true, 0, 0, 2, false},  {2, false, 0, 1, 3, false},
        {2, false, 2, 0, 3, false}, {1, true, 0, 0, 3, true},   {1, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        MenuBench m;
        m.add(1, 100, "Block");
        menu().device.requested_mode = c.asked;
        // The run state follows the asked mode, so the device is never waiting. Otherwise Enter
        // would be refused for that reason and the locks would not be what is tested.
        state().device.run_state = c.asked;
        menu().device.offline_parameters = c.offline_parameters;
        display_words().lock_flags = c.lock_flags;
        display_words().page_inputs[1] = c.config_lock_byte;
        m.start_menu();
        m.keys(std::string(static_cast<size_t>(c.item), 'D') + "E");
        // A refused Enter leaves the main menu in place, so comparing the page id is enough to
        // tell whether the item opened, whichever page it leads to.
        EXPECT_EQ(menu().page_id != kPageMain, c.opens) << c.item << " " << c.asked << " " << c.lock_flags;
    }
}

// The three rows of the page queue the values 0, 1 and 2 as a short under code 500 of block 0, the
// device. The lock refuses only 0, Offline; the other two commands still go out under it.
TEST(Menu, OnlineOfflineQueuesTheDeviceCommandUnlessLocked) {
    for (int locked = 0; locked <= 1; ++locked) {
        for (int16_t command = 0; command <= 2; ++command) {
            MenuBench m;
            display_words().page_inputs[0] = static_cast<uint8_t>(locked);
            m.start_menu();
            // "U" wraps to Device settings and "E" opens it, "DDE" opens Online/Offline, then as
            // many Downs as the command's number choose the row and the last "E" sends it.
            m.keys("UEDDE" + std::string(static_cast<size_t>(command), 'D') + "E");
            // Sending a command, or having it refused, closes both levels at once: the menu is
            // back at depth 0, not on Device settings.
            EXPECT_EQ(m.title(), "Main menu") << "back on the main menu";
            EXPECT_EQ(menu().depth, 0);
            const ParamJob* job = next_param_job();
            if (locked && command == 0) {
                EXPECT_EQ(job, nullptr) << "Offline is refused under a lock";
                continue;
            }
            ASSERT_NE(job, nullptr) << locked << command;
            EXPECT_EQ(job->block, 0);
            EXPECT_EQ(job->code, 500);
            int16_t value = -1;
            std::memcpy(&value, job->payload.data(), sizeof value);
            EXPECT_EQ(value, command);
            EXPECT_EQ(job->entry, &device_write_param);
            // The job is given back by hand, since no runtime works through the ring here. Left
            // busy, it would be what the next pass of the loop finds.
            const_cast<ParamJob*>(job)->busy = 0;
        }
    }
}

// Lock flag 4 replaces the main menu by a short Settings page as the first page. The variant
// decides its bus rows: 0 has none, 3 adds CAN-Bus and PROFIBUS, 4 adds CAN-Bus and PROFINET.
TEST(Menu, SettingsPageUnderMenuLockFollowsTheHardwareVariant) {
    struct Case {
        int16_t variant;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {3, {"Info", "Date, time", "Status I/O", "Status CAN-Bus", "Status PROFIBUS", "End"}},
        {4, {"Info", "Date, time", "Status I/O", "Status CAN-Bus", "Status PROFINET", "End"}},
        {0, {"Info", "Date, time", "Status I/O", "End"}},
    };
    for (const Case& c : cases) {
        MenuBench m;
        state().hardware.variant = c.variant;
        display_words().lock_flags = 4;
        m.start_menu();
        EXPECT_EQ(m.title(), "Settings");
        EXPECT_EQ(m.lines(), c.lines) << c.variant;
        EXPECT_EQ(m.cursor_text(), "End") << "the cursor starts on the last item";
    }
}

TEST(Menu, DeviceSettingsRowsFollowTheStores) {
    MenuBench m;
    state().hardware.variant = 1;
    // The stick is present before the menu starts. A stick that appears while Device settings is
    // open sends the menu back to the main page, as the touch and storage test below shows.
    menu().device.usb_present = 1;
    menu().device.logo_store = 1;
    m.start_menu();
    m.keys("UE");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Date, time", "Device data", "Online/Offline", "Calibration",
                                                   "Info", "Status I/O", "Status CAN-Bus", "Logo"}));
    m.keys("U");
    EXPECT_EQ(m.cursor(), 7);
    EXPECT_EQ(m.cursor_text(), "USB menue") << "the list scrolled onto its last row";
    menu().device.logo_settings = 1;
    // The rows are chosen when the page is built, so the test leaves it and opens it again.
    // Without the Logo row eight are left, and "USB menue" fits without scrolling.
    m.keys("XE");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Date, time", "Device data", "Online/Offline", "Calibration",
                                                   "Info", "Status I/O", "Status CAN-Bus", "USB menue"}))
        << "a locked logo hides its row";
}

// The operating-page loop gives the display back as the main loop does when a page asks for
// a jump or is left.
void back_to_menu(MenuBench& m) {
    menu().owner = DisplayOwner::kMenu;
    // The argument is 1 here and 0 in start_menu(). With 1 the menu goes on from where the page
    // was opened, so a pending call or goto is carried out instead of the main menu being shown.
    menu_enter(1);
    m.settle();
}

// A call passes through three words: call_target names the page wanted, the flag says that a page
// asked for it, and call_return keeps the caller. When the call is done the target is 0 and only
// the called flag is left, and Escape uses up the return in the same way.
TEST(MenuJump, ACallFromAPageRecordsItsReturnAndEscapeGoesBack) {
    MenuBench m;
    m.add(1, 100, "A");
    m.add(1, 110, "B");
    m.add(1, 120, "C");
    m.start_menu();
    m.keys("EDE");
    ASSERT_EQ(display_words().page_in_view, 110);
    display_words().call_target = 120; // a call block on page 110
    menu().jump_flags |= kJumpCallFromPage;
    back_to_menu(m);
    EXPECT_EQ(display_words().page_in_view, 120);
    EXPECT_EQ(menu().jump_flags, kJumpCalled);
    EXPECT_EQ(menu().call_return, 110);
    EXPECT_EQ(display_words().call_target, 0);

    // The called page is left with no new target, so the menu takes the display back without
    // jumping. Only the Escape after it triggers the return to page 110.
    back_to_menu(m);
    m.keys("X");
    EXPECT_EQ(display_words().page_in_view, 110) << "the return opens the calling page";
    EXPECT_EQ(menu().jump_flags, 0);
    EXPECT_EQ(menu().call_return, 0);
}

// Here the target is set while the menu owns the display and without the call-from-page flag, so
// there is no calling block to record and call_return stays 0. Escape then has nowhere to go but
// the list.
TEST(MenuJump, EscapeFromACallWithoutReturnBlockEndsOnTheList) {
    MenuBench m;
    m.add(1, 100, "A");
    m.add(1, 110, "B");
    m.start_menu();
    m.keys("E");
    display_words().call_target = 110; // asked for while the list was shown
    // Ticks alone are enough for this jump: the menu still owns the display and looks at the
    // target in its own passes, so back_to_menu() is not needed.
    m.settle();
    EXPECT_EQ(display_words().page_in_view, 110);
    EXPECT_EQ(menu().jump_flags, kJumpCalled);
    EXPECT_EQ(menu().call_return, 0);
    back_to_menu(m);
    m.keys("X");
    EXPECT_EQ(menu().owner, DisplayOwner::kMenu);
    EXPECT_EQ(menu().page_id, kPageOperatingList);
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(menu().jump_flags & (kJumpCalled | kJumpReturn | kJumpCallFromPage | kJumpCallInCall), 0);
}

// A goto differs from a call in its traces: the block that was shown goes to goto_return and the
// flag left behind is kJumpGone. The second half starts from that state, so it also checks that a
// failed jump clears what an earlier goto left.
TEST(MenuJump, GotoRecordsTheShownBlockAndAnUnlistedTargetEndsTheJump) {
    MenuBench m;
    m.add(1, 100, "A");
    m.add(1, 110, "B");
    m.start_menu();
    m.keys("E");
    m.keys("E");
    ASSERT_EQ(display_words().page_in_view, 100);
    menu().goto_target = 110;
    menu().jump_flags = kJumpGotoFromList;
    back_to_menu(m);
    EXPECT_EQ(display_words().page_in_view, 110);
    EXPECT_EQ(menu().jump_flags, kJumpGone);
    EXPECT_EQ(menu().goto_return, 100);
    EXPECT_EQ(menu().goto_target, 0);

    display_words().call_target = 555; // no such page
    // The 7 is planted so that clearing can be seen; this test made no call, and the word would be
    // 0 anyway.
    menu().call_return = 7;
    back_to_menu(m);
    EXPECT_EQ(menu().owner, DisplayOwner::kMenu);
    EXPECT_EQ(display_words().call_target, 0);
    EXPECT_EQ(menu().call_return, 0);
    EXPECT_EQ(menu().goto_return, 0);
    EXPECT_EQ(menu().jump_flags, 0);
    EXPECT_EQ(menu().pending_reselect, 0);
}

TEST(Menu, TitleShowsTheEnabledInfoMessagesInTurnOnTheOperatingList) {
    MenuBench m;
    ASSERT_EQ(m.b.rt.load({DisplayBench::block(kTypeInfo, 97, 0, 13)}), "");
    // The texts are written straight into the pool before start(). text_field_ptr() gives the word
    // where field n begins, and "Message 12" with its terminator fits easily in the 16 bytes
    // copied.
    for (int n = 1; n <= 12; ++n) {
        uint32_t word = 0;
        ASSERT_EQ(text_field_ptr(97, n, &word), 1);
        char text[16] = {};
        std::snprintf(text, sizeof text, "Message %d", n);
        std::memcpy(&state().data_pool[word], text, sizeof text);
    }
    ASSERT_TRUE(m.b.rt.start());
    m.add(1, 100, "Page"); // a record of its own beside the INFO block's
    // The states count from 0 and the texts from 1, so state[1] turns on "Message 2" and state[4]
    // "Message 5".
    info_record(97)->state[1] = 1;
    info_record(97)->state[4] = 1;
    m.start_menu();
    m.keys("E");
    ASSERT_EQ(menu().page_id, kPageOperatingList);
    std::vector<std::string> titles;
    // The title is sampled every 50 ticks. With two messages on, the turn has three stops: both
    // messages in order and then the list's own title, so the fourth sample is the first message
    // again.
    for (int step = 0; step < 4; ++step) {
        m.settle(50);
        titles.push_back(m.title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"\xA0\xA0\xA0\xA0 Message 2", "\xA0\xA0\xA0\xA0 Message 5",
                                                "Operating pages", "\xA0\xA0\xA0\xA0 Message 2"}));
    info_record(97)->head.hidden = 1;
    m.settle(50);
    EXPECT_EQ(m.title(), "Operating pages") << "a hidden INFO block gives the title back";
}

// The menu stack refuses a push when full instead of writing past its end: it returns 0 and the
// depth stays at kMenuStackDepth. A pop at depth 0 returns 0 as well, so callers can tell from the
// result whether a level was there.
TEST(Menu, PushBeyondTenLevelsIsRefusedAndPopAtTheBottomDoesNothing) {
    MenuBench m;
    m.start_menu();
    for (int n = 0; n < kMenuStackDepth; ++n) {
        EXPECT_EQ(menu_push(), 1);
    }
    EXPECT_EQ(menu_push(), 0);
    EXPECT_EQ(menu().depth, kMenuStackDepth);
    // The depth is set to the bottom directly; popping all the levels would also reopen their
    // pages.
    menu().depth = 0;
    EXPECT_EQ(menu_pop(), 0);
}

constexpr int kTypeMono = 66;  // floats Tp1, Tp2 (two decimals, 0.1..999999); shorts Mode 1, 2 with choices
constexpr int kTypeTimer = 67; // configuration Func 1, Func 2 with choices

// The parameter job the menu queued, taken off the ring.
struct Job {
    // The fields f and s are two readings of the same payload bytes. Only the one that fits the
    // parameter's type means anything: f for code 1000, a float, and s for code 1250, a choice.
    int16_t block = 0, code = 0;
    float f = 0;
    int16_t s = 0;
    WriteEntry entry = nullptr;
};
Job take_job() {
    Job j;
    ParamJob* job = next_param_job();
    if (job == nullptr) {
        // An ASSERT would return without a value, which a function with a result cannot do. The
        // failure is recorded instead, and the caller goes on with an empty job whose entry is
        // null.
        ADD_FAILURE() << "no job";
        return j;
    }
    j.block = job->block;
    j.code = job->code;
    j.entry = job->entry;
    std::memcpy(&j.f, job->payload.data(), sizeof j.f);
    std::memcpy(&j.s, job->payload.data(), sizeof j.s);
    // The slot is released last, after everything was copied out of it. Tests count on this when
    // they then expect next_param_job() to find nothing.
    job->busy = 0;
    return j;
}

std::string slot_text(int n) { return MenuBench::trimmed(device_display().screen().table_line(7, n).text); }
// Cells with attribute 5 are the highlighted ones, as in the bench's cursor(). The date page
// highlights part of a line in its own slots, so the cells are counted instead of looking for a
// whole line.
int highlighted_cells(int n) {
    const ScreenLine& l = device_display().screen().table_line(7, n);
    int c = 0;
    for (int i = 0; i < l.size; ++i) c += l.attributes[i] == 5 ? 1 : 0;
    return c;
}

// The blocks are loaded through the runtime, not added to the pool with add(), because the list
// needs real values and limits. The shorts come first on the page, then the floats, and an edit
// reaches the block only as a queued job.
TEST(MenuValues, ParameterListShowsValuesWithTheirDecimalsAndEditsQueueJobsWithinLimits) {
    MenuBench m;
    ASSERT_EQ(m.b.rt.load({DisplayBench::block(kTypeMono, 200, 2, 2)}), "");
    ASSERT_TRUE(m.b.rt.start());
    m.start_menu();
    m.keys("DE");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"MONO                   200"}));
    m.keys("E");
    EXPECT_EQ(menu().page_id, kPageParamList);
    EXPECT_EQ(m.title(), "200: MONO   Parameter");
    EXPECT_EQ(m.lines(), (std::vector<std::string>{"Mode 1 =          Para.Ti1", "Mode 2 =          Para.Ti2",
                                                   "Tp1    =              1.00", "Tp2    =              1.00"}));
    const WriteEntry entry = catalogue_row(kTypeMono).write_param;

    // A float below its minimum stops there; the job carries the item's code.
    m.keys("DDE");
    EXPECT_TRUE(menu().editing);
    EXPECT_EQ(menu().current_value_block, 200);
    // While a value is edited its line is not highlighted as a whole, so cursor() gives -1. This
    // is how the test sees the change between choosing a line and editing it.
    EXPECT_EQ(m.cursor(), -1) << "the line's highlight gives way to the editor";
    // "V" is a Down with a hold count of 255. From 1.00 one such step would go below the minimum,
    // so the editor stops at 0.10.
    m.keys("V");
    EXPECT_EQ(m.lines()[2], "Tp1    =              0.10") << "the editor writes into the value's cells";
    m.keys("E");
    EXPECT_FALSE(menu().editing);
    EXPECT_EQ(m.cursor(), 2);
    Job j = take_job();
    EXPECT_EQ(j.block, 200);
    EXPECT_EQ(j.code, 1000);
    EXPECT_FLOAT_EQ(j.f, 0.1f);
    EXPECT_EQ(j.entry, entry);

    // A value with choices steps through them and stops at the last.
    m.keys("UUEU");
    EXPECT_EQ(m.lines()[0], "Mode 1 =         Input Ti1") << "the choice in its short form";
    // The next Up finds no further choice and changes nothing, so Enter queues 1 and not 2.
    m.keys("UE");
    j = take_job();
    EXPECT_EQ(j.code, 1250);
    EXPECT_EQ(j.s, 1) << "the upper limit holds";
    EXPECT_EQ(next_param_job(), nullptr);

    // Escape ends an edit without a job.
    m.keys("EUX");
    EXPECT_FALSE(menu().editing);
    EXPECT_EQ(next_param_job(), nullptr);
    EXPECT_EQ(menu().page_id, kPageParamList);
}

TEST(MenuValues, SignalsShowInputsAndOutputsAndConfigurationFollowsTheMode) {
    MenuBench m;
    device::BlockEntry timer = DisplayBench::block(kTypeTimer, 300, 0, 1);
    timer.predecessor = 200;
    ASSERT_EQ(m.b.rt.load({DisplayBench::block(kTypeMono, 200, 2, 2), timer}), "");
    ASSERT_TRUE(m.b.rt.start());
    // Setting the first digital input makes the two trigger lines differ, which shows that each
    // line reads its own input.
    m.b.set_din(200, 1, 1);
    m.start_menu();
    m.keys("DDEE");
    EXPECT_EQ(m.title(), "200: MONO   I/O data");
    const std::vector<std::string> lines = m.lines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "i: Tp 1   =          0.000");
    EXPECT_EQ(lines[2], "i: trig 1 =             on");
    EXPECT_EQ(lines[3], "i: trig 2 =            off");
    EXPECT_EQ(lines[4], "o: Q1     =            off");
    m.keys("DDE");
    // Enter on a signal does not open the editor, so the page can be read but never queues a job.
    EXPECT_FALSE(menu().editing) << "signals have no limits to edit within";

    struct Case {
        int16_t mode;
        bool edits;
    };
    for (const Case& c : {Case{2, false}, Case{1, true}}) {
        menu().device.requested_mode = c.mode;
        state().device.run_state = c.mode;
        // Offline parameters are allowed in both cases, so the mode is the only difference between
        // them.
        menu().device.offline_parameters = true;
        m.start_menu();
        m.keys("DDDEDE");
        ASSERT_EQ(menu().page_id, kPageConfigList) << c.mode;
        EXPECT_EQ(m.title(), "300: TIMER  Configur.");
        EXPECT_EQ(m.lines()[0], "Func 1 =          Cyclical");
        // Offline this opens the editor, steps the choice from 0 to 1 and queues it. Online
        // neither Enter opens the editor, and the Up between them only moves the cursor.
        m.keys("EUE");
        if (!c.edits) {
            EXPECT_EQ(next_param_job(), nullptr) << "the configuration is locked online";
            // The loop has to go on here, since take_job() reports a failure when the ring is
            // empty.
            continue;
        }
        const Job j = take_job();
        EXPECT_EQ(j.block, 300);
        EXPECT_EQ(j.code, 3000);
        EXPECT_EQ(j.s, 1);
    }
}

// The device block is no instance: its page lists its own settings, never the list another
// block's page built last, and offline also the "DH-Switch", edited through its own entry.
TEST(MenuValues, DeviceDataListsTheDeviceBlocksSettings) {
    MenuBench m;
    ASSERT_EQ(m.b.rt.load({DisplayBench::block(kTypeMono, 200, 2, 2)}), "");
    ASSERT_TRUE(m.b.rt.start());
    state().hardware.variant = 0; // no baud, address, frequency, CAN baud or freeze
    set_device_setting(kSettingLanguage, 1);
    m.start_menu();
    m.keys("DEE"); // MONO's parameters fill the parameter list
    ASSERT_EQ(m.lines().size(), 4u);
    m.start_menu();
    m.keys("UEDE");
    EXPECT_EQ(menu().page_id, kPageDeviceData);
    EXPECT_EQ(m.title(), "Device data");
    const std::vector<std::string> online = m.lines();
    ASSERT_EQ(online.size(), 4u);
    EXPECT_EQ(online[0], "Protoc =          ISO 1745");
    EXPECT_EQ(online[1], "Langu. =           english");
    for (const std::string& l : online) EXPECT_EQ(l.find("DH-Sw"), std::string::npos) << "online: " << l;
    m.keys("X");
    EXPECT_EQ(m.title(), "Device settings");

    // Both modes are changed together; with only one of them changed the menu would wait and not
    // open the page.
    state().device.run_state = kRunOffline;
    menu().device.requested_mode = 1;
    m.start_menu();
    m.keys("UEDE");
    ASSERT_EQ(menu().page_id, kPageDeviceData);
    const std::vector<std::string> offline = m.lines();
    ASSERT_EQ(offline.size(), online.size() + 1);
    EXPECT_EQ(offline.back(), "DH-Swi =               off");
    m.keys(std::string(offline.size() - 1, 'D'));
    EXPECT_EQ(m.cursor_text(), offline.back());
    m.keys("EUE");
    const Job j = take_job();
    EXPECT_EQ(j.block, 0);
    EXPECT_EQ(j.code, 3009);
    EXPECT_EQ(j.s, 1);
    ASSERT_NE(j.entry, nullptr);
    // The switch is not written by the device block's usual function, so the test cannot name the
    // entry and calls the one it found in the job.
    EXPECT_NE(j.entry, &device_write_param);
    // No runtime tick works through the ring here, so the test carries out the queued job itself:
    // it builds the message from the job's code and value and passes it to the job's entry. The
    // changed device byte shows that entry and code belong together.
    auto write = ParameterWriteMessage::single_short(0, j.code, j.s);
    int16_t bad = 0;
    EXPECT_EQ(j.entry(&write, &bad), kWriteOk);
    EXPECT_EQ(state().device_block.device_byte, 1);
}

// From hardware '1' on the device data end with "Ethernet": Enter opens the Ethernet page, and
// Escape comes back to the device data with their values, title and cursor as they were.
TEST(MenuValues, DeviceDataEthernetItemOpensTheEthernetPage) {
    MenuBench m;
    state().hardware.variant = 1;
    set_device_setting(kSettingLanguage, 1);
    m.start_menu();
    m.keys("UEDE");
    ASSERT_EQ(menu().page_id, kPageDeviceData);
    const std::vector<std::string> data = m.lines();
    ASSERT_EQ(data.size(), 7u);
    EXPECT_EQ(data[1], "Langu. =           english");
    EXPECT_EQ(data.back(), "Ethernet");
    m.keys(std::string(data.size() - 1, 'D'));
    ASSERT_EQ(m.cursor_text(), "Ethernet");
    m.keys("E");
    EXPECT_EQ(menu().page_id, kPageEthernet);
    EXPECT_EQ(m.title(), "Ethernet");
    m.keys("X");
    EXPECT_EQ(menu().page_id, kPageDeviceData);
    EXPECT_EQ(m.title(), "Device data");
    // The page is built again after the return. The comparison covers all seven rows, so values
    // read from another list would show up here.
    EXPECT_EQ(m.lines(), data) << "the values still read from the device data list";
    EXPECT_EQ(m.cursor_text(), "Ethernet");
    m.keys("X");
    EXPECT_EQ(m.title(), "Device settings");
}

// The date page does not use the menu's list lines but slots of its own: 26 and 27 hold the
// labels, 28 to 30 day, month and year, 31 and 32 hour and minute. The cursor visits the five
// values in that order and wraps.
TEST(MenuValues, DateAndTimeCellsAndTheirEdit) {
    MenuBench m;
    set_device_clock(ClockFields{2026, 2, 27, 9, 5, 0});
    m.start_menu();
    m.keys("UEE");
    ASSERT_EQ(menu().page_id, kPageDateTime);
    EXPECT_EQ(m.title(), "Date, Time");
    const std::vector<std::string> cells{slot_text(26), slot_text(28), slot_text(29), slot_text(30),
                                         slot_text(27), slot_text(31), slot_text(32)};
    EXPECT_EQ(cells, (std::vector<std::string>{"Date      =", "27.", "Feb.", "2026", "Time      =", "09:", "05"}));
    m.keys("D");
    // Two cells are the digits alone; the dot after the day is not highlighted.
    EXPECT_EQ(highlighted_cells(28), 2) << "the day first";
    m.keys("DDDD");
    EXPECT_EQ(highlighted_cells(32), 2);
    EXPECT_EQ(highlighted_cells(31), 0);
    m.keys("D");
    EXPECT_EQ(highlighted_cells(28), 2) << "from the minute back to the day";
    // The day stops at the month's last day; the clock takes it and Escape lets it run.
    m.keys("EAAE");
    // From the 27th the first large step stops at 28, as February 2026 has no more days, and the
    // second changes nothing. Enter writes the day to the clock's edit fields.
    EXPECT_EQ(state().clock.edit.day, 28);
    EXPECT_EQ(menu().device.clock_changed, 1);
    // The flag is cleared first, so that the 1 found afterwards must come from leaving the page.
    menu().device.clock_flag = 0;
    m.keys("X");
    EXPECT_EQ(menu().device.clock_flag, 1);
    EXPECT_EQ(menu().device.clock_changed, 0);
    EXPECT_EQ(m.title(), "Device settings");
    EXPECT_EQ(slot_text(28), "") << "the cells are cleared with the page";
}

// The date page shows the running clock as it moves, and the clock runs on from a time set
// on the page.
TEST(MenuValues, DatePageFollowsTheRunningClock) {
    MenuBench m;
    m.b.rt.set_display(false); // the bench draws the menu
    ASSERT_EQ(m.b.rt.load({DisplayBench::block(kTypeMono, 200, 2, 2)}), "");
    ASSERT_TRUE(m.b.rt.start()); // a device that runs, so its menu edits
    set_device_clock(ClockFields{2026, 2, 28, 23, 58, 0});
    m.start_menu();
    m.keys("UEE");
    ASSERT_EQ(menu().page_id, kPageDateTime);
    const auto cells = [] {
        return std::vector<std::string>{slot_text(28), slot_text(29), slot_text(30), slot_text(31),
                                        slot_text(32)};
    };
    // The device's clock moves with the runtime's ticks and not with the bench's, which are passes
    // of the menu alone. So the time stands still while keys are sent, and the settle at the end
    // gives the page time to print the new time.
    const auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            m.b.rt.tick();
        }
        m.settle();
    };
    EXPECT_EQ(cells(), (std::vector<std::string>{"28.", "Feb.", "2026", "23:", "58"}));
    run(600);
    EXPECT_EQ(cells(), (std::vector<std::string>{"28.", "Feb.", "2026", "23:", "59"}));
    // 600 ticks are one minute, as 23:58 became 23:59 before. This minute crosses midnight, and
    // 2026 is no leap year, so the day, month, hour and minute cells all change at once.
    run(600);
    EXPECT_EQ(cells(), (std::vector<std::string>{"01.", "Mar.", "2026", "00:", "00"}));
    // The hour set to 7 on the page: the clock takes 07:00 and runs on from there.
    m.keys("DDDDE");
    ASSERT_TRUE(menu().editing);
    // The hour was 00, so seven single steps make 7. Enter closes the editor and hands the time to
    // the clock, which gets 20 ticks to take it over.
    m.keys("UUUUUUUE");
    ASSERT_FALSE(menu().editing);
    run(20);
    EXPECT_EQ(cells(), (std::vector<std::string>{"01.", "Mar.", "2026", "07:", "00"}));
    EXPECT_EQ(device_clock().running.hour, 7);
    run(600);
    EXPECT_EQ(cells(), (std::vector<std::string>{"01.", "Mar.", "2026", "07:", "01"}));
}

// The day under edit while the clock runs into the next month stays within the days of the
// month the page shows now, and Enter writes a date: 31 January made 30, past midnight,
// shows and sets February's last day (the 29th in a leap year); 30 April, stopped at 30 by
// April's end, reaches 31 once the clock is in May.
TEST(MenuValues, ADayUnderEditStaysWithinTheMonthTheClockRanInto) {
    struct Case {
        ClockFields from;
        const char *before, *after; // keys under edit, before and after midnight
        const char* shown;          // the day's field once the keys after midnight went
        int day, month;             // the date the clock took
    };
    const Case cases[] = {
        {{2027, 1, 31, 23, 59, 50}, "D", "", "28", 28, 2},
        {{2028, 1, 31, 23, 59, 50}, "D", "", "29", 29, 2},
        {{2027, 4, 30, 23, 59, 50}, "U", "U", "31", 31, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.year) + "-" + std::to_string(c.from.month) + " " + c.before);
        MenuBench m;
        m.b.rt.set_display(false);
        ASSERT_EQ(m.b.rt.load({DisplayBench::block(kTypeMono, 200, 2, 2)}), "");
        ASSERT_TRUE(m.b.rt.start());
        set_device_clock(c.from);
        m.start_menu();
        m.keys("UEE");
        ASSERT_EQ(menu().page_id, kPageDateTime);
        const auto run = [&](int ticks) {
            for (int i = 0; i < ticks; ++i) {
                m.b.rt.tick();
            }
            m.settle();
        };
        m.keys("DE");
        ASSERT_TRUE(menu().editing);
        m.keys(c.before);
        // At ten ticks a second this is 15 seconds: the clock goes from 23:59:50 to five seconds
        // past midnight while the editor stays open.
        run(150);
        ASSERT_EQ(device_clock().running.month, c.from.month % 12 + 1) << "past midnight";
        // The first two cases send no key here. Their day has to be brought within February by the
        // page itself, not by the next step of the editor.
        m.keys(c.after);
        ASSERT_TRUE(menu().editing);
        EXPECT_EQ(slot_text(28).substr(0, 2), c.shown);
        m.keys("E");
        ASSERT_FALSE(menu().editing);
        run(20);
        // The running clock is checked beside the shown field, so a day that was corrected only on
        // the screen would fail.
        EXPECT_EQ(device_clock().running.day, c.day);
        EXPECT_EQ(device_clock().running.month, c.month);
        EXPECT_EQ(slot_text(28).substr(0, 2), c.shown);
    }
}

TEST(MenuValues, VparaPageShowsLabelsValuesAndUnitsAndEditsTheNamedParameters) {
    MenuBench m;
    auto target = DisplayBench::block(kTypeMono, 100, 2, 2);
    device::BlockEntry vpara = DisplayBench::block(kTypeVpara, 101, 6, 3);
    vpara.predecessor = 100;
    ASSERT_EQ(m.b.rt.load({target, vpara}), "");
    // Line 1: MONO's third value (Tp1), line 2: its first (Mode 1), line 3 names nothing.
    ASSERT_EQ(m.b.rt.write(single_write(101, 3000, 100)), 0);
    ASSERT_EQ(m.b.rt.write(single_write(101, 3001, 3)), 0);
    ASSERT_EQ(m.b.rt.write(single_write(101, 3002, 100)), 0);
    ASSERT_EQ(m.b.rt.write(single_write(101, 3003, 1)), 0);
    // Line 4 names a value MONO does not have, line 5 a block that is not there.
    ASSERT_EQ(m.b.rt.write(single_write(101, 3006, 100)), 0);
    ASSERT_EQ(m.b.rt.write(single_write(101, 3007, 99)), 0);
    ASSERT_EQ(m.b.rt.write(single_write(101, 3008, 555)), 0);
    ASSERT_EQ(m.b.rt.write(single_write(101, 3009, 1)), 0);
    ASSERT_TRUE(m.b.rt.start());
    VparaRecord* r = vpara_record(101);
    ASSERT_NE(r, nullptr);
    // The record's texts have a fixed width and no terminator, so they are padded with blanks: 16
    // characters for titles and names, 6 for units.
    std::memcpy(r->head.title, "Oven settings   ", 16);
    std::memcpy(r->name[0], "Pulse           ", 16);
    std::memcpy(r->unit[0], "s     ", 6);
    std::memcpy(r->name[2], "-- free line -- ", 16);
    std::memcpy(r->name[3], "-- gone --      ", 16);

    // The block's operator-page list, the one the menu's page is made of: the named values
    // in MONO's active copy, a label-only line, blank lines for what is not there.
    {
        int16_t status = 0;
        ASSERT_EQ(build_item_list(kListOperatorPage, 101, &status), 1);
        const ItemList& list = state().lists[kListOperatorPage];
        ASSERT_EQ(list.count, 7);
        InstanceLayout l{};
        const CatalogueRow* mono = instance_row(100, &l);
        ASSERT_NE(mono, nullptr);
        // Values are counted through the shorts first and then the floats. Value 3 is a float only
        // if the block has fewer than three shorts, and value 1 is a short only if it has at least
        // one.
        ASSERT_GE(mono->short_params, 1);
        ASSERT_LT(mono->short_params, 3);
        const uint32_t base = state().instances[100].data;
        const MenuItem& tp1 = list.items[1];
        EXPECT_EQ(tp1.flags, kItemValue);
        // With two shorts, value 3 is the first float: 1000 + 3 - 2 - 1 = 1000, the code the edit
        // further down must carry.
        EXPECT_EQ(tp1.number, 1000 + 3 - mono->short_params - 1);
        EXPECT_EQ(list.descriptors[static_cast<size_t>(tp1.descriptor)].value,
                  base + l.float_params + 2u * static_cast<uint32_t>(3 - mono->short_params - 1));
        EXPECT_EQ(list.items[2].number, 1250);
        EXPECT_EQ(list.descriptors[static_cast<size_t>(list.items[2].descriptor)].value, base + l.short_params);
        EXPECT_EQ(list.items[3].flags, 0);
        for (int i : {4, 5}) EXPECT_EQ(list.items[i].flags, kItemValue | kItemBlank) << i;
        EXPECT_EQ(list.items[6].flags & kItemLast, kItemLast);
        for (int i = 1; i <= 6; ++i) {
            // A label is kept as a word index into the data pool, so the pointer to the name is
            // turned into a distance in 16-bit words. Items count from 1 here and names from 0.
            EXPECT_EQ(list.items[i].label,
                      static_cast<uint32_t>(reinterpret_cast<const int16_t*>(r->name[i - 1]) - state().data_pool.data()))
                << i;
        }
    }
    m.start_menu();
    m.keys("E");
    m.keys("E");
    ASSERT_EQ(menu().page_id, kPageVparaList);
    // Unlike a plain operating page, this one is drawn by the menu itself, so the menu keeps the
    // display and its editor works on the page.
    EXPECT_EQ(menu().owner, DisplayOwner::kMenu);
    EXPECT_EQ(m.title(), "Oven settings");
    const std::vector<std::string> lines = m.lines();
    ASSERT_GE(lines.size(), 3u);
    // The line shows the parameter's own short name and not "Pulse" from the record, while the
    // unit behind the value does come from the record.
    EXPECT_EQ(lines[0], "Tp1    =       1.00 s");
    EXPECT_EQ(lines[1], "Mode 1 =      Para.Ti1");
    EXPECT_EQ(lines[2], "-- free line --");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3], "-- gone --") << "a line whose target is not there shows its label alone";
    EXPECT_EQ(m.cursor(), -1) << "the page opens without a cursor";
    m.keys("D");
    EXPECT_EQ(m.cursor(), 0) << "the first Down shows it";
    // On the last item the first Down only hides the cursor; the second wraps to the first.
    for (int n = 0; n < 10 && menu().current != menu().last; ++n) m.keys("D");
    // The loop before this gives up after ten steps, so the test fails here instead of running
    // forever if the last item is never reached.
    ASSERT_EQ(menu().current, menu().last);
    ASSERT_GT(m.cursor(), 0);
    m.keys("D");
    EXPECT_EQ(m.cursor(), -1) << "the first Down on the last item hides the cursor";
    EXPECT_EQ(menu().current, menu().last);
    m.keys("D");
    EXPECT_EQ(m.cursor(), 0) << "the second wraps";
    m.keys("EVE");
    const Job j = take_job();
    // The job goes to block 100, which owns the value, and not to block 101, whose page was used
    // to edit it.
    EXPECT_EQ(j.block, 100);
    EXPECT_EQ(j.code, 1000);
    EXPECT_FLOAT_EQ(j.f, 0.1f);

    r->head.locked = 1;
    m.keys("EA");
    EXPECT_FALSE(menu().editing) << "a locked record edits nothing";
    r->head.hidden = 1;
    m.settle(2);
    EXPECT_EQ(menu().page_id, kPageOperatingList) << "a hidden record leaves the page";
}

TEST(MenuRun, TouchZonesStorageChangesTheStartWordAndTheDateRequest) {
    {
        // The middle zone opens the date page; the left one starts the operating pages.
        MenuBench m;
        m.add(1, 150, "First");
        m.start_menu();
        menu().device.touch_state = 2;
        menu().device.touch_x = 250;
        menu().device.touch_y = 10;
        // The touch lasts one tick and is taken away before the page settles, so later ticks do
        // not see it as a new one.
        m.settle(1);
        menu().device.touch_state = 0;
        m.settle();
        EXPECT_EQ(menu().page_id, kPageDateTime);
        menu().device.clock_flag = 0;
        menu().device.clock_lock = 1;
        m.keys("X");
        // The position is still that of the middle zone, so the clock lock is the only thing that
        // changed since the touch that opened the date page.
        menu().device.touch_state = 2;
        m.settle(1);
        EXPECT_NE(menu().page_id, kPageDateTime) << "a locked clock keeps the zone shut";
        menu().device.touch_x = 10;
        m.settle(1);
        EXPECT_EQ(display_words().page_in_view, 150);
        EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    }
    {
        // The right zone opens the first alarm block when an alarm asks for it.
        MenuBench m;
        m.add(kTypeValarm, 43, "Alarms");
        m.start_menu();
        menu().device.touch_state = 2;
        menu().device.touch_x = 300;
        m.settle(1);
        EXPECT_EQ(menu().owner, DisplayOwner::kMenu) << "no alarm request";
        menu().device.alarm_request = true;
        m.settle(1);
        EXPECT_EQ(display_words().page_in_view, 43);
        // The request is used up by opening the block. Before it was set, the same touch did
        // nothing.
        EXPECT_FALSE(menu().device.alarm_request);
    }
    {
        // Plugging a USB stick leaves the device settings; the main page stays.
        MenuBench m;
        m.start_menu();
        m.keys("UE");
        menu().device.usb_present = 1;
        m.settle();
        EXPECT_EQ(m.title(), "Main menu");
        // The whole stack is dropped, so no Escape can lead back to Device settings. Pulling the
        // stick out again then changes nothing on the main page.
        EXPECT_EQ(menu().depth, 0);
        menu().device.usb_present = 0;
        m.settle();
        EXPECT_EQ(m.title(), "Main menu");
    }
    {
        // A device that starts with its operating pages returns to them when idle.
        MenuBench m;
        m.add(1, 150, "First");
        menu().device.start_word = 40;
        m.start_menu();
        m.settle(30);
        EXPECT_EQ(menu().owner, DisplayOwner::kMenu) << "not idle long enough";
        // Each settle() counts the idle ticks from 1 again, so the two calls do not add up: the
        // first reaches 30 and the second 45, and only the second goes past the start word of 40.
        m.settle(45);
        EXPECT_EQ(display_words().page_in_view, 150);
    }
    {
        // The device asks for its date: Device settings, then the date page.
        MenuBench m;
        m.start_menu();
        menu().device.page_request = 20;
        menu().device.clock_flags = 0x10;
        m.settle();
        EXPECT_EQ(menu().page_id, kPageDateTime);
        // The request is withdrawn before Escape, so that the key alone decides the next page.
        // Device settings appears because the request opened the date page through it and left it
        // on the stack.
        menu().device.page_request = 0;
        m.keys("X");
        EXPECT_EQ(m.title(), "Device settings");
    }
}

TEST(MenuPicture, MainMenu) {
    reset_device_display();
    {
        // The bench has a scope of its own, so its destructor resets the menu before the display
        // is reset for the tests that follow.
        MenuBench m;
        // The display is reset again after the bench was built and then marked to be redrawn in
        // full, so the picture depends on nothing drawn before it.
        reset_device_display();
        device_display().screen().redraw_all();
        m.start_menu();
        m.keys("DD");
        // The comparison gives an empty text when the frame matches the stored picture. The two
        // Downs before it put the cursor on Signals, so the picture holds normal lines and a
        // highlighted one.
        EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "menu_main.png"), "");
    }
    reset_device_display();
}

} // namespace
} // namespace zm::blockserver::display
