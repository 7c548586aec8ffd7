// The choice fields of the operating pages stepped with the keys through the device's loop:
// each offers only the choices its record's rules allow for the block as it stands (the
// programmer's command by its wired inputs, the setpoint switch by the controller's
// configuration, the tuning command by the tuning's state, the calibration command), and
// every word it shows under edit lies whole in the cells the screen shows of its slot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/display/controller_pages.h"
#include "blockserver/display/menu_engine.h"
#include "blockserver/display/output_pages.h"
#include "blockserver/display/page_loop.h"
#include "platform/embgfx/font.h"
#include "tests/device/display/display_bench.h"
#include "tests/device/programmers/programmer_bench.h"

namespace zm::blockserver::display {
namespace {

// The device's loop with the display drawing into its framebuffer, English texts.
struct Loop {
    Loop() {
        reset_device_display();
        reset_menu();
        state().language = 1;
    }
    ~Loop() {
        reset_menu();
        reset_device_display();
    }
    // Opens a block's page inside a pass, as the menu does, and lets it draw.
    static void open(int block) {
        menu().deferring = true;
        oppage_select(block, oppage_head(block));
        menu().deferring = false;
        loop_idle(1);
    }
    // The word field n shows after each key of `script`; each must lie whole in the cells
    // its slot's box shows.
    static std::vector<std::string> words(int n, const std::string& script) {
        std::vector<std::string> out;
        for (char c : script) {
            loop_keys(std::string(1, c));
            const ScreenLine& l = device_display().screen().table_line(oppage_state().layout, field_slot(n));
            const std::string text = l.text;
            EXPECT_LE(static_cast<int>(text.size()) * l.style->font->width, l.box->width)
                << "\"" << text << "\" runs past its box";
            const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
            out.push_back(first == std::string::npos ? "" : text.substr(first, last - first + 1));
        }
        return out;
    }
    static int field_slot(int n) {
        const PageKindEntry* e = oppage_state().entry;
        return e->page_fields().fields[n].slot;
    }
};

using Words = std::vector<std::string>;

// APROG 200 at rest with one segment: Up from no field reaches its command field (the
// page's last), Enter edits it, and each key shows the next choice the programmer acts on.
TEST(ChoiceFields, ProgrammerCommandOffersWhatTheProgrammerActsOn) {
    struct Case {
        const char* name;
        std::vector<int> analog, digital; // wired inputs
        int16_t smode;                    // "SMode"
        const char* keys;                 // under edit
        Words words;
    };
    const Case cases[] = {
        {"nothing wired", {}, {}, 0, "UUUDDD", {"run", "reset", "exit", "reset", "run", "run"}},
        {"XVal wired", {4}, {}, 0, "UUUUDDD", {"run", "reset", "search", "exit", "search", "reset", "run"}},
        {"XVal wired, no search", {4}, {}, 2, "UUU", {"run", "reset", "exit"}},
        {"run input wired", {}, {3}, 0, "UUD", {"reset", "exit", "reset"}},
        {"reset input wired", {}, {4}, 0, "UUD", {"run", "exit", "run"}},
        {"p-show on", {}, {7}, 0, "UUUUDD", {"run", "reset", "program", "exit", "program", "reset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device::ProgBench b(blocks::kTypeAprogd, {{10, 50}}, c.analog, c.digital);
        Loop loop;
        b.write_short(device::kProg, 1255, c.smode);
        b.start();
        if (!c.digital.empty() && c.digital[0] == 7) {
            b.set_din(7, 1);
            b.cycles(2);
        }
        Loop::open(device::kProg);
        ASSERT_EQ(oppage_state().kind, PageKind::kProfile);
        loop_keys("UE");
        ASSERT_EQ(oppage_state().cursor, 7);
        ASSERT_TRUE(oppage_state().editing);
        EXPECT_EQ(Loop::words(7, c.keys), c.words);
        loop_keys("X");
        EXPECT_FALSE(oppage_state().editing);
    }
}

// CONTR 200 (X 1 from block 100, Wext 70 from block 101 when wired) by its "W Block" and
// "SPfunc": its setpoint switch (field 3) offers only the switches the controller has.
TEST(ChoiceFields, SetpointSwitchOffersTheSwitchesOfTheController) {
    struct Case {
        const char* name;
        int16_t w_block, spfunc;
        const char* keys;
        Words words;
    };
    const Case cases[] = {
        {"None, no external setpoint", 3, 0, "UUD", {"W->W2", "W->W2", "exit"}},
        {"None, external setpoint in use", 3, 1, "UUDD", {"We->W", "W->W2", "We->W", "exit"}},
        {"Block We", 1, 1, "UU", {"W->W2", "W->W2"}},
        {"Block W2", 2, 1, "UD", {"We->W", "exit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayBench b;
        std::vector<InputSource> analog(10);
        analog[0] = {100, 1};
        if (c.spfunc == 1) analog[3] = {101, 1};
        ASSERT_EQ(b.rt.load({{1, 100, 1, 0, {{0, 0}}, {}},
                             {1, 101, 1, 100, {{0, 0}}, {}},
                             {kTypeContr, 200, 1, 101, analog, std::vector<InputSource>(22)}}),
                  "");
        ASSERT_EQ(b.rt.write(single_write(200, 3002, c.spfunc)), 0);
        ASSERT_EQ(b.rt.write(single_write(200, 1250, c.w_block)), 0);
        ASSERT_TRUE(b.rt.start());
        b.rt.unit(100).set_aout(1, 50.0f);
        b.rt.unit(101).set_aout(1, 70.0f);
        for (int n = 0; n < 3; ++n) b.rt.calc(200);
        Loop loop;
        Loop::open(200);
        // The link, then the setpoint switch: the cascade selector is a cascade slave's only.
        loop_keys("DD");
        ASSERT_EQ(oppage_state().cursor, 3);
        loop_keys("E");
        ASSERT_TRUE(oppage_state().editing);
        EXPECT_EQ(Loop::words(3, c.keys), c.words);
    }
}

// The self-tuning command of each controller's sub-page offers "Start" at rest and "Stop"
// while the tuning runs; each, entered, starts or ends the tuning ("o run").
TEST(ChoiceFields, TuningCommandStartsAndStopsTheTuning) {
    struct Case {
        int16_t type;
        int field;  // of the tuning command on the sub-page
        int o_run;  // digital output
    };
    for (const Case& c : {Case{kTypeContr, 2, 9}, Case{kTypeContrPlus, 3, 9}, Case{kTypePidma, 2, 8}}) {
        SCOPED_TRACE(c.type);
        DisplayBench b;
        std::vector<InputSource> analog(c.type == kTypeContrPlus ? 11 : 10);
        analog[0] = {100, 1};
        ASSERT_EQ(b.rt.load({{1, 100, 1, 0, {{0, 0}}, {}},
                             {c.type, 200, 1, 100, analog,
                              std::vector<InputSource>(c.type == kTypePidma ? 19 : 22)}}),
                  "");
        ASSERT_TRUE(b.rt.start());
        b.rt.unit(100).set_aout(1, 50.0f);
        auto calcs = [&](int n) {
            for (int k = 0; k < n; ++k) b.rt.calc(200);
        };
        calcs(60); // at rest long enough for PIDMA's check of the process
        Loop loop;
        Loop::open(200);
        loop_keys("DE");
        ASSERT_TRUE(oppage_state().on_sub_page);
        loop_keys(std::string(static_cast<size_t>(c.field), 'D') + "E");
        ASSERT_EQ(oppage_state().cursor, c.field);
        EXPECT_EQ(Loop::words(c.field, "UD"), (Words{"Start", "Start"}));
        loop_keys("E");
        calcs(5);
        EXPECT_EQ(b.rt.unit(200).dout(c.o_run), 1) << "the tuning runs";
        loop_keys("E");
        EXPECT_EQ(Loop::words(c.field, "DU"), (Words{"Stop", "Stop"}));
        loop_keys("E");
        calcs(5);
        EXPECT_EQ(b.rt.unit(200).dout(c.o_run), 0) << "the tuning ended";
    }
}

// AINP1 (type 40) with its calibration command: "Set 0%", then "Set 100%", and back.
TEST(ChoiceFields, CalibrationCommandOfAnInput) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeAinp1, 61, 1, 2)}), "");
    ASSERT_EQ(b.rt.write(single_write(61, 3000, 40)), 0);
    ASSERT_TRUE(b.rt.start());
    b.calc(61);
    Loop loop;
    Loop::open(61);
    ASSERT_EQ(oppage_state().kind, PageKind::kOutput);
    loop_keys("DD");
    ASSERT_EQ(oppage_state().cursor, 2);
    loop_keys("E");
    ASSERT_TRUE(oppage_state().editing);
    EXPECT_EQ(Loop::words(2, "UUDD"), (Words{"Set   0%", "Set 100%", "Set   0%", "exit"}));
}

} // namespace
} // namespace zm::blockserver::display
