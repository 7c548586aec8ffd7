// The operating pages of the controllers, analog inputs, bargraphs and programmers over blocks
// run through the device runtime: the lines each page prints, its field rules, edits going back
// through the record, and a picture of each page kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/blocks/programmers/programmer.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/output_pages.h"
#include "blockserver/display/page_loop.h"
#include "blockserver/display/vbar.h"
#include "tests/device/display/display_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::display {
namespace {

using blocks::ControllerPage;
using Cycle = void (*)(DeviceDisplay&, const char*);

// The pages draw into the display's own framebuffer, so a test can compare it with a picture.
struct PageBench {
    device::DeviceRuntime rt;
    // Display and language are shared by the whole program, so each bench starts from a reset
    // display and leaves one behind. The expected words in these tests are the English ones.
    PageBench() {
        reset_device_display();
        state().language = 1; // English
    }
    ~PageBench() { reset_device_display(); }

    // Calls a page's cycle function directly, with no menu and no keys. A page fills its lines
    // over several ticks, hence twelve by default. The refresh at the end brings the lines into
    // the framebuffer that picture() compares.
    static void run(Cycle cycle, int ticks = 12, const char* edited = nullptr) {
        for (int n = 0; n < ticks; ++n) {
            cycle(device_display(), edited);
        }
        device_display().screen().refresh(0);
    }
    // Cells are padded with blanks, so trailing ones are cut and a cell of blanks reads as empty.
    // Leading blanks stay, because they show how a number is aligned.
    static std::string text(int layout, int slot) {
        std::string t = device_display().screen().table_line(layout, slot).text;
        while (!t.empty() && t.back() == ' ') {
            t.pop_back();
        }
        return t;
    }
    // Gives an empty string when the framebuffer matches the stored picture, otherwise a message.
    static std::string picture(const char* name) {
        return zm::test::compare_with_golden(*device_display().framebuffer(), name);
    }
};

// ---- Controller pages.

// A controller 200 behind a source 100 on X1; 22 digital inputs (19 for PIDMA).
struct ControllerBench : PageBench {
    explicit ControllerBench(int type) {
        // CONTR+ has one analog input more than the other controller types. Input 0 is X1 and
        // takes output 1 of block 100.
        std::vector<InputSource> analog(type == kTypeContrPlus ? 11 : 10);
        analog[0] = {100, 1};
        EXPECT_EQ(rt.load({{1, 100, 1, 0, {{0, 0}}, {}},
                           {type, 200, 1, 100, analog, std::vector<InputSource>(type == kTypePidma ? 19 : 22)}}),
                  "");
        EXPECT_TRUE(rt.start());
        // The measured value is put directly on the source's output, and only the controller is
        // calculated. A calc of block 100 could replace the 42.5.
        rt.unit(100).set_aout(1, 42.5f);
        rt.calc(200);
    }
    static OppageHead* record() { return oppage_head(200); }
    // Copies the whole page record out, lets the caller change it and copies it back. The bytes go
    // through memcpy because the record is reached by a pointer to another type. Block 200 must be
    // loaded, and a later calc may overwrite what was set.
    static void edit(const std::function<void(ControllerPage&)>& f) {
        auto* at = reinterpret_cast<uint8_t*>(record());
        ControllerPage p;
        std::memcpy(static_cast<void*>(&p), at, sizeof p);
        f(p);
        std::memcpy(at, static_cast<const void*>(&p), sizeof p);
    }
    // A copy taken at the time of the call. Tests fetch it again after each step, since an older
    // copy does not follow the record.
    static ControllerPage page() {
        ControllerPage p;
        std::memcpy(static_cast<void*>(&p), record(), sizeof p);
        return p;
    }
};

TEST(ControllerPage, WordsFollowTheStatusFirstMatchWinning) {
    // Each status may hold several bits, and the earlier word wins: 0x82 holds the bit of "Man."
    // (0x02) too but shows Y2, and 0x1800 holds the bit of "Orun" (0x800) but shows Oerr. In the
    // same way 0x240 shows XFail, while 0x200 alone shows YpFail.
    struct Case {
        int16_t status;
        uint16_t link;
        const char *mode, *setpoint, *state;
    };
    const Case cases[] = {
        {0, 0, "", "W", ""},
        {0x82, 0, "Y2", "W", ""}, // manual with the second output: Y2 wins
        {0x102, 0, "Yhm", "W", ""},
        {0x02, 0, "Man.", "W", ""},
        {0x1800, 0, "Oerr", "W", ""},
        {0x800, 0, "Orun", "W", ""},
        {0x24, 0, "", "We Stp", ""},
        {0x11, 0, "", "W2 Grw", ""},
        {0x08, 0, "", "W  Trk", ""},
        {0x440, 0, "", "W", "Coff"},
        {0x240, 0, "", "W", "XFail"},
        {0x200, 0, "", "W", "YpFail"},
        {0x400, blocks::kLinkBadWiring, "", "W", "C Err"},
    };
    for (const Case& c : cases) {
        // A new bench for each case, so no word can be left over from the one before. The status
        // is set after the bench's calc and no other calc follows, so the block cannot replace it.
        ControllerBench b(kTypeContr);
        b.edit([&](ControllerPage& p) {
            p.status = c.status;
            p.link = c.link;
        });
        controller_page_open(device_display(), b.record());
        PageBench::run(controller_page_mode);
        EXPECT_EQ(PageBench::text(1, 9), c.mode) << c.status;
        EXPECT_EQ(PageBench::text(1, 7), c.setpoint) << c.status;
        EXPECT_EQ(PageBench::text(1, 6), c.state) << c.status;
    }
}

TEST(ControllerPage, ValuesBarAndTheShownBit) {
    ControllerBench b(kTypeContr);
    controller_page_open(device_display(), b.record());
    EXPECT_EQ(device_display().screen().layout(), 1);
    PageBench::run(controller_page_mode);
    char x[8] = {};
    // The expected text is made with the record's own decimals, so the test does not depend on
    // what their default is.
    format_float(x, 42.5f, b.page().x_view.decimals, 1, 6);
    EXPECT_EQ(PageBench::text(1, 1), x) << "X with its decimals";
    // Showing the page leaves this bit in the block's own record, where the block can see it.
    EXPECT_NE(b.page().link & blocks::kLinkShown, 0);
    const BarPair* bar = device_display().screen().table_line(1, 13).bar;
    EXPECT_EQ(bar->value, per_mille_of_range(b.page().bar_value, b.page().bar_low, b.page().bar_high));

    // Nothing is redrawn until the block has updated its record again.
    b.edit([](ControllerPage& p) { p.status = 0x02; p.updated = 0; });
    PageBench::run(controller_page_mode);
    EXPECT_EQ(PageBench::text(1, 9), "");
    // The edit comes after the calc, which would otherwise work out the status itself. The page
    // draws the new word and then clears the flag, ready for the block's next update.
    b.rt.calc(200);
    b.edit([](ControllerPage& p) { p.status |= 0x02; p.updated = 1; });
    PageBench::run(controller_page_mode);
    EXPECT_EQ(PageBench::text(1, 9), "Man.");
    EXPECT_EQ(b.page().updated, 0);
}

// The outcome texts, and the phase time in whole seconds: one that is no number, or past any,
// shows as the number its word holds (as much of it as the cell takes).
TEST(ControllerPage, PidmaOutcomeTexts) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The defaults serve the cases that are only about the outcome: 12.7 shows as 12, cut and not
    // rounded.
    struct Case {
        int16_t ores;
        const char* line;
        float tu = 12.7f;
        const char* time = "   12";
    };
    // Outcome 13 shows dashes, and 14, which has no text, shows question marks. A time of -3.4e38
    // ends at the lowest 32-bit number, -2147483648, of which the five characters of the cell show
    // -2147.
    for (const Case& c : {Case{0, "Ores =  0:No error"}, Case{13, "Ores =  ---"},
                          Case{100, "Ores =  100:Manual end"}, Case{14, "Ores = 14:???", kNaN, "    0"},
                          Case{0, "Ores =  0:No error", -3.4e38f, "-2147"}}) {
        ControllerBench b(kTypePidma);
        // On a PIDMA page the one outcome comes from heat_outcome but the time from cool_tu, so
        // the two are set in different halves of the record.
        b.edit([&](ControllerPage& p) {
            p.heat_outcome = c.ores;
            p.cool_tu = c.tu;
        });
        controller_page_status(device_display(), b.record());
        EXPECT_EQ(device_display().screen().layout(), 7);
        PageBench::run(controller_page_params);
        EXPECT_EQ(PageBench::text(7, 40), c.line);
        EXPECT_EQ(PageBench::text(7, 6), c.time) << c.tu;
    }
}

TEST(ControllerPage, SubPageLockAndFieldTables) {
    ControllerBench b(kTypeContrPlus);
    // The second argument picks the table: false for the main page, true for the tuning sub-page.
    // CONTR+ has one field more than CONTR on its main page, and PIDMA one less than CONTR+ on the
    // sub-page.
    EXPECT_EQ(controller_fields(kTypeContrPlus, false).count, 6);
    EXPECT_EQ(controller_fields(kTypeContr, false).count, 5);
    EXPECT_EQ(controller_fields(kTypeContrPlus, true).count, 3);
    EXPECT_EQ(controller_fields(kTypePidma, true).count, 2);
    EXPECT_FALSE(controller_sub_page_locked(b.record()));
    b.edit([](ControllerPage& p) { p.o_hide = 1; });
    EXPECT_TRUE(controller_sub_page_locked(b.record()));
}

TEST(ControllerPage, SetpointEditGoesBackThroughTheRecordWithItsDecimals) {
    ControllerBench b(kTypeContr);
    b.edit([](ControllerPage& p) {
        p.w_entry.value = 12.5f;
        p.w_entry.decimals = 2;
    });
    controller_page_open(device_display(), b.record());
    // Field 4 is the setpoint. This test takes the steps of an edit one by one, without the menu
    // loop that normally joins them.
    const PageField& f = controller_fields(kTypeContr, false).fields[4];
    FieldEdit edit;
    EditItem item;
    // Fills two things from the field: item is what the editor works on, and edit keeps the way
    // back to the record for the commit.
    ASSERT_TRUE(page_field_item(reinterpret_cast<uint8_t*>(b.record()), f, &edit, &item));
    ScreenLine& l = device_display().screen().table_line(1, f.slot);
    ValueEditor& e = device_display().editor;
    e.set_target(l.text, l.attributes, l.size - 1, &l.dirty);
    e.begin(item, 200);
    KeyState k;
    k.up = true;
    // A count of 1 gives the smallest step, one unit of the last decimal: 12.50 becomes 12.51.
    k.up_hold = 1;
    e.key(k);
    EXPECT_STREQ(l.text, " 12.51") << "the value edits with its own two decimals";
    KeyState enter;
    enter.enter = true;
    // Enter ends the edit and returns 1. Bringing the value back is a step of its own:
    // page_field_commit stores it in the record and sets done for the block.
    ASSERT_EQ(e.key(enter), 1);
    page_field_commit(edit);
    EXPECT_FLOAT_EQ(b.page().w_entry.value, 12.51f);
    EXPECT_EQ(b.page().w_entry.done, 1);
}

TEST(ControllerPage, SetpointEditedThroughTheLoopReachesTheBlock) {
    ControllerBench b(kTypeContr);
    reset_menu();
    b.edit([](ControllerPage& p) {
        p.w_entry.value = 12.5f;
        p.w_entry.decimals = 2;
    });
    // Inside a pass, as the menu opens it: the page's open runs before its first cycle.
    menu().deferring = true;
    oppage_select(200, b.record());
    menu().deferring = false;
    ASSERT_EQ(oppage_state().kind, PageKind::kController);
    const int setpoint = 4;
    // At most six presses, so a cursor that never gets there fails the check below and does not
    // loop for ever.
    for (int n = 0; n < 6 && oppage_state().cursor != setpoint; ++n) {
        loop_keys("D");
    }
    ASSERT_EQ(oppage_state().cursor, setpoint);
    const PageField& f = controller_fields(kTypeContr, false).fields[setpoint];
    EXPECT_EQ(device_display().screen().table_line(1, f.slot).attributes[0], kAttrInverse);
    // Enter opens the field, Up adds one step of 0.01 and Enter takes the value.
    loop_keys("EUE");
    EXPECT_FALSE(oppage_state().editing);
    EXPECT_FLOAT_EQ(b.page().w_entry.value, 12.51f);
    EXPECT_EQ(b.page().w_entry.done, 1) << "the edit goes back through the record";
    // done passes the value on: the page sets it with the new setpoint, and the block's next calc
    // clears it after taking the value. The setpoint must still be 12.51 then.
    b.rt.calc(200);
    EXPECT_EQ(b.page().w_entry.done, 0) << "the block took the setpoint";
    EXPECT_FLOAT_EQ(b.page().w_entry.value, 12.51f);
    reset_menu();
}

// Opens the controller's page inside a pass, as the menu does, and lets it draw.
void open_through_loop(OppageHead* record) {
    // Starts from a clean menu, so no cursor, open edit or owner from an earlier page carries
    // over.
    reset_menu();
    menu().deferring = true;
    oppage_select(200, record);
    menu().deferring = false;
    loop_idle(1);
}

TEST(ControllerPage, TheSubPageLockKeepsTheSubPageShutAndLeavesAnOpenOne) {
    ControllerBench b(kTypeContr);
    open_through_loop(b.record());
    // Down reaches field 1, the link to the sub-page, and Enter follows it.
    loop_keys("DE");
    ASSERT_EQ(oppage_state().kind, PageKind::kControllerTuning);
    // The lock falls while the sub-page is open. One pass must bring back the main page, and the
    // display must stay with the operating page and not go back to the menu.
    b.edit([](ControllerPage& p) { p.o_hide = 1; });
    loop_idle(1);
    EXPECT_EQ(oppage_state().kind, PageKind::kController) << "back on the main page";
    EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    loop_keys("D");
    EXPECT_EQ(oppage_state().cursor, 4)
        << "the link is passed over while the lock stands, the cascade selector outside a cascade";
    // Up goes back above the link while it is still locked. With the lock gone, the next Down
    // stops on field 1.
    loop_keys("U");
    b.edit([](ControllerPage& p) { p.o_hide = 0; });
    loop_keys("D");
    ASSERT_EQ(oppage_state().cursor, 1);
    // Now the lock comes with the cursor already on the link, so passing over the field cannot
    // help and Enter itself has to refuse. Once the lock is lifted, the same Enter opens the
    // sub-page with no other key.
    b.edit([](ControllerPage& p) { p.o_hide = 1; });
    loop_keys("E");
    EXPECT_EQ(oppage_state().kind, PageKind::kController) << "shut while the lock stands";
    b.edit([](ControllerPage& p) { p.o_hide = 0; });
    loop_keys("E");
    EXPECT_EQ(oppage_state().kind, PageKind::kControllerTuning);
    reset_menu();
}

// Up and Down held on the output field under edit are the controller's inc and dec keys
// while the field is the operator's (manual mode), and nothing once the controller went to
// automatic in the middle of the edit.
TEST(ControllerPage, HeldKeysOnTheOutputFieldAreTheControllersInManualOnly) {
    ControllerBench b(kTypeContr);
    int16_t bad = 0;
    // Writes the mode as a parameter, as an operator's tool would, and runs one calc so the record
    // shows it. An ASSERT inside a lambda leaves only the lambda, not the test.
    const auto manual = [&](int16_t on) {
        ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_short(200, 502, on), &bad), 0);
        b.rt.calc(200);
    };
    // Manual has to be on before the page opens, because the output field belongs to the operator
    // only in that mode.
    manual(1);
    open_through_loop(b.record());
    const int output = 5;
    for (int n = 0; n < 6 && oppage_state().cursor != output; ++n) {
        loop_keys("D");
    }
    ASSERT_EQ(oppage_state().cursor, output);
    loop_keys("E");
    ASSERT_TRUE(oppage_state().editing);
    // Sets just a hold count of 3, with no fresh press, and runs one pass of the menu loop. The
    // other key members keep their defaults.
    const auto held = [](bool up) {
        menu().keys = MenuKeys{.down_hold = up ? 0 : 3, .up_hold = up ? 3 : 0};
        menu_main_loop_pass();
    };
    held(true);
    EXPECT_EQ(b.page().inc_request, 1);
    EXPECT_EQ(b.page().dec_request, 0);
    // The request stays in the record until the block calculates. The calc clears it and moves the
    // output, so holding the key has to set it anew for each calc.
    b.rt.calc(200);
    EXPECT_EQ(b.page().inc_request, 0) << "taken by the block";
    EXPECT_GT(b.rt.unit(200).aout(3), 0.0f) << "the output raised";
    held(false);
    EXPECT_EQ(b.page().dec_request, 1);
    // The calc in manual(0) runs before the next keys, so the dec request from above is not left
    // pending and the zeros below speak for the new keys. The edit itself stays open through the
    // change of mode.
    manual(0);
    held(true);
    held(false);
    EXPECT_EQ(b.page().inc_request, 0) << "automatic";
    EXPECT_EQ(b.page().dec_request, 0);
    EXPECT_TRUE(oppage_state().editing);
    reset_menu();
}

TEST(PagePicture, Controller) {
    ControllerBench b(kTypeContr);
    // Marks everything for drawing before the page opens, so the picture holds the whole display
    // and not just the lines that changed.
    device_display().screen().redraw_all();
    controller_page_open(device_display(), b.record());
    PageBench::run(controller_page_mode);
    EXPECT_EQ(PageBench::picture("page_controller.png"), "");
}

// The tuning sub-page reached by keys from the controller page, with the lines it prints.
TEST(PagePicture, ControllerTuningThroughTheLoop) {
    ControllerBench b(kTypeContrPlus);
    // Only the heating half is set. The cooling columns must print their zeros in the same lines,
    // each with the decimals of its row: 12.4 as 12, but 0.125 in full.
    b.edit([](ControllerPage& p) {
        p.heat_outcome = 3;
        p.heat_tu = 12.4f;
        p.heat_vmax = 0.125f;
    });
    device_display().screen().redraw_all();
    open_through_loop(b.record());
    loop_keys("DE");
    ASSERT_EQ(oppage_state().kind, PageKind::kControllerTuning);
    loop_idle(12);
    std::vector<std::string> lines;
    // Collects the lines that hold text, skipping slots without a size. Each is printed with its
    // slot, which helps to find the place when a line below is missing.
    for (int slot = 0; slot < 45; ++slot) {
        const ScreenLine& l = device_display().screen().table_line(7, slot);
        if (l.size > 0 && !PageBench::text(7, slot).empty()) {
            lines.push_back(PageBench::text(7, slot));
            std::printf("%2d |%s|\n", slot, lines.back().c_str());
        }
    }
    // Looks for a whole line wherever it stands, so the checks do not depend on slot numbers; the
    // picture covers the positions.
    const auto has = [&lines](const char* text) {
        return std::find(lines.begin(), lines.end(), std::string(text)) != lines.end();
    };
    EXPECT_TRUE(has("Popt: ( ) Stat:")) << "the set numbers go into cells of their own";
    EXPECT_TRUE(has("Ores  H:      3  C:      0"));
    EXPECT_TRUE(has("Tu    H:     12  C:      0"));
    EXPECT_TRUE(has("Vmax  H:  0.125  C:  0.000"));
    EXPECT_EQ(PageBench::picture("page_controller_tuning.png"), "");
    reset_menu();
}

// ---- Output value page.

TEST(OutputPage, LinesOfAnInput) {
    PageBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeAinp1, 61, 1, 2)}), "");
    ASSERT_EQ(b.rt.write(single_write(61, 3000, 40)), 0); // a type with a page
    ASSERT_TRUE(b.rt.start());
    b.rt.calc(61);
    // A block without an operating page has no head to give, so the pointer is checked before the
    // page opens on it.
    OppageHead* r = oppage_head(61);
    ASSERT_NE(r, nullptr);
    output_page_open(device_display(), r);
    PageBench::run(output_page_cycle);
    EXPECT_EQ(PageBench::text(7, 37), "x0     =               0.0") << "the values fit the line";
    EXPECT_EQ(PageBench::text(7, 38), "x100   =             100.0");
    EXPECT_EQ(PageBench::text(7, 40), "fail   =               off");
    // The text after the equals sign is blank here, and text() cuts it off with the padding.
    EXPECT_EQ(PageBench::text(7, 41), "Y      =");
    EXPECT_EQ(PageBench::text(7, 36), "     exit");
    EXPECT_EQ(output_fields(kTypeAinp1).count, 2);
    EXPECT_EQ(output_fields(kTypeRIn).count, 3);
    EXPECT_EQ(PageBench::picture("page_output.png"), "");
}

// ---- Bargraph pages.

TEST(BarPage, MarkPositions) {
    // Across, the place is origin + share * size - 0.9, cut to a whole pixel: 50 of 100 gives
    // 159.6 and so 159, and 100 gives 317.1 and so 317. Upright it counts from the lower end, so
    // 50 gives 149.6 and so 149. A mark without a place goes to 320 or 240, the first pixel past
    // the right or lower edge.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kMost = std::numeric_limits<float>::max();
    struct Case {
        float limit, min, max;
        bool upright;
        int at;
    };
    const Case cases[] = {
        {0, 0, 100, false, 2},      // box x 3, at the left end
        {50, 0, 100, false, 159},   // 3 + 157.5 - 0.9
        {100, 0, 100, false, 317},
        {-1, 0, 100, false, 320},   // below the range: off the display
        {101, 0, 100, false, 320},
        {50, 0, 100, true, 149},    // box y 68, height 165: 68 + 165 - 82.5 - 0.9
        {-1, 0, 100, true, 240},
        {5, 5, 5, false, 320},      // an empty range has no place for a mark
        {5, 5, 5, true, 240},
        // A mark that is no number, or an infinity, has no position, as one outside the range;
        // nor has a mark on a range without end.
        {kNaN, 0, 100, false, 320},
        {kNaN, 0, 100, true, 240},
        {kInf, 0, 100, false, 320},
        {-kInf, 0, 100, true, 240},
        {50, -kInf, 100, false, 320},
        {50, 0, kInf, true, 240},
        {0, 0, kNaN, false, 320},
        // The ends of a float: the whole width lies between them.
        {kMost, -kMost, kMost, false, 317},
        {-kMost, -kMost, kMost, true, 232},
    };
    for (const Case& c : cases) {
        // The same two boxes as on the real pages: 315 wide from x 3, and 165 high from y 68. In
        // the last two cases max - min is too big for a float, so the share must not be worked out
        // from that plain difference.
        const int origin = c.upright ? 68 : 3, size = c.upright ? 165 : 315;
        EXPECT_EQ(bar_mark_position(c.limit, c.min, c.max, origin, size, c.upright), c.at) << c.limit;
    }
}

struct BarBench : PageBench {
    // The position parameter picks the page: 0 lies across, 1 stands upright. It is written before
    // the start, and the calc fills the record.
    explicit BarBench(int16_t position) {
        EXPECT_EQ(rt.load({DisplayBench::block(kTypeVbar, 100, 8, 3)}), "");
        EXPECT_EQ(rt.write(single_write(100, 3000 + 4, position)), 0);
        EXPECT_TRUE(rt.start());
        rt.calc(100);
        // Values and marks are set after the calc, which would otherwise replace them. With
        // display at 0 both value fields can be selected; a test sets it to 1 to lock one.
        VbarRecord* r = vbar_record(100);
        r->edit[0].display = r->edit[1].display = 0;
        r->bars[0].value = 50;
        r->bars[1].value = 25;
        r->marks[0] = 20;
        r->marks[1] = 80;
        r->marks[2] = -5; // below the range
        r->marks[3] = 60;
    }
};

TEST(BarPage, AcrossAndUprightPages) {
    for (int16_t position : {0, 1}) {
        BarBench b(position);
        // The two positions use different layouts, but the same line numbers for the bar and its
        // marks, so one set of checks serves both.
        const int layout = position == 0 ? 4 : 3;
        device_display().screen().redraw_all();
        bar_page_open(device_display(), oppage_head(100));
        EXPECT_EQ(device_display().screen().layout(), layout);
        PageBench::run(bar_page_cycle);
        const BarPair* bar = device_display().screen().table_line(layout, 12).bar;
        // The bar is in thousandths of its range: 50 of 0 to 100 gives 500.
        EXPECT_EQ(bar->value, 500);
        // This line has the mark at -5. It leaves the display on the axis along which the bar
        // runs: x across, y upright.
        const LineBox* mark = device_display().screen().table_line(layout, 25).box;
        EXPECT_EQ(position == 0 ? mark->x : mark->y, position == 0 ? 320 : 240) << "off-range mark";
        EXPECT_EQ(PageBench::picture(position == 0 ? "page_bar_across.png" : "page_bar_upright.png"), "");
    }
}

TEST(BarPage, EmptyRangeKeepsTheMarksOffTheBar) {
    BarBench b(0);
    VbarRecord* r = vbar_record(100);
    // With low equal to high the share would be a division by zero. One of the first bar's marks
    // is at 20, exactly on both ends, and even that one must be moved off the display.
    r->bars[0].low = r->bars[0].high = 20;
    bar_page_open(device_display(), oppage_head(100));
    PageBench::run(bar_page_cycle);
    EXPECT_EQ(device_display().screen().table_line(4, 22).box->x, 320);
    EXPECT_EQ(device_display().screen().table_line(4, 23).box->x, 320);
}

TEST(BarPage, SkipPassesOverALockedValue) {
    BarBench b(0);
    VbarRecord* r = vbar_record(100);
    // The arguments are the wanted field and the direction of travel. Fields 1 and 2 are the two
    // values: a free field is returned as it is, and a locked one gives way to the next in that
    // direction, 2 going down or 0 going up. With both locked the answer is 0.
    EXPECT_EQ(bar_page_skip(oppage_head(100), 1, 1), 1);
    r->edit[0].display = 1;
    EXPECT_EQ(bar_page_skip(oppage_head(100), 1, 1), 2);
    EXPECT_EQ(bar_page_skip(oppage_head(100), 1, -1), 0);
    r->edit[1].display = 1;
    EXPECT_EQ(bar_page_skip(oppage_head(100), 1, 1), 0) << "no field can be selected";
}

// ---- Profile page.

TEST(ProfilePage, LinesAndTheNextProgrammer) {
    PageBench b;
    // Two programmers, each with a data block. The analog programmer 200 takes input 1 from its
    // data block 300 and input 4 from output 7 of block 201, which makes 201 the slave it can hand
    // the page to.
    ASSERT_EQ(b.rt.load({{blocks::kTypeAprogd, 300, 1, 0, {{0, 0}}, {}},
                         {blocks::kTypeDprogd, 301, 1, 300, {{0, 0}}, {}},
                         {blocks::kTypeDprog, 201, 1, 301, {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
                          std::vector<InputSource>(8)},
                         {blocks::kTypeAprog, 200, 1, 201, {{0, 0}, {300, 1}, {0, 0}, {0, 0}, {201, 7}},
                          std::vector<InputSource>(9)}}),
              "");
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(300, 1000, 10.0f), &bad), 0);
    ASSERT_TRUE(b.rt.start());
    // The data blocks go first and 200 last, so that each programmer finds the outputs it reads
    // already worked out in the same cycle.
    auto cycle = [&] {
        for (int n : {300, 301, 201, 200}) b.rt.calc(n);
    };
    cycle();
    cycle();
    device_display().screen().redraw_all();
    profile_page_open(device_display(), oppage_head(200));
    EXPECT_EQ(device_display().screen().layout(), 2);
    PageBench::run(profile_page_cycle);
    EXPECT_EQ(PageBench::text(2, 3), "Segment:");
    // The segment number is right-aligned in its cell, so its leading blanks belong to the
    // expected text.
    EXPECT_EQ(PageBench::text(2, 4), "  1");
    EXPECT_EQ(PageBench::text(2, 13), "auto");
    EXPECT_EQ(PageBench::text(2, 15), "----");
    EXPECT_EQ(PageBench::picture("page_profile.png"), "");

    // Enter on the first field: the block steps the page to its slave, which the page then shows.
    profile_page_next(oppage_head(200));
    cycle();
    PageBench::run(profile_page_cycle);
    blocks::ProgrammerBlock m;
    ASSERT_TRUE(blocks::read_programmer(200, &m));
    EXPECT_EQ(m.page.shown_block, 201);
    EXPECT_EQ(profile_fields().count, 7);
}

} // namespace
} // namespace zm::blockserver::display
