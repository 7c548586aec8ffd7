// The operating pages of the F, X and ZM84-2 devices as a user reaches them: a zm84sim
// process, an engineering downloaded over the line, the front keys through the control face
// and pictures of the display.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "operated_device.h"
#include "tests/support/golden_png.h"

namespace zm::sim::test {
namespace {

// On each line, with BAR A (hidden by bit 4 of C 1), PARA B (a VPARA hidden by bit 5) and
// BAR C on the operating-page list: Enter on a line whose block hid since the list was built
// builds the list anew and opens nothing; a block's page, and a VPARA's parameter list, is left
// for the list, built anew, as soon as its block hides. Each starts on a device of its own from the list with
// only BAR C, and ends on that list again.
TEST(ControlProcess, OperatingPagesOfHiddenBlocksOnEachLine) {
    struct Line {
        const char* name;
        std::vector<std::string> extra;
        const char* device;
        const char* open;         // from the start to the operating-page list
        const char* to_first;     // the cursor from where the list put it to its first line
        const char* before_enter; // ticks between a hide and the Enter that finds it hidden
    };
    const Line lines[] = {
        {"F", {"--catalogue", bin() + "/ZB84F02.so"}, "5:22", "tick 3 enter", "up", "tick 1"},
        // The X list follows the records every tick: the Enter comes in the tick of the hide.
        {"X", {"--catalogue", bin() + "/ZB84X09.so"}, "5:9", "tick 3 enter", "", ""},
        // The ZM84-2 device starts on the first listed block's page; Escape shows the list.
        {"ZM84-2", {}, "5:33", "tick 3 esc tick 3", "up", "tick 1"},
    };
    constexpr const char* kSettle = "tick 60"; // a hide input's change shown on the list
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        const auto started = [&](OperatedDevice& d, std::string* only_c) {
            if (!d.ready()) return false;
            std::vector<std::string> wirings = kConstToAbin;
            wirings.push_back(display_block(160, kVbar, 100, 4));
            wirings.push_back(display_block(161, kVpara, 160, 5));
            wirings.push_back(display_block(162, kVbar, 161, 0));
            d.download(wirings, {texts_telegram(160, kVbar, {"BAR A"}), texts_telegram(161, kVpara, {"PARA B"}),
                                 texts_telegram(162, kVbar, {"BAR C"}), vpara_lines(161, 99, 1),
                                 c1_telegram(8 + 16)});
            d.keys(line.open);
            *only_c = d.picture();
            return true;
        };
        std::string only_c;
        {
            // BAR A listed, then hidden under the cursor just before Enter.
            OperatedDevice d(line.extra, line.device, line.name);
            ASSERT_TRUE(started(d, &only_c));
            d.c1(16);
            d.keys(std::string(kSettle) + " " + line.to_first);
            EXPECT_TRUE(d.picture() != only_c) << "BAR A listed";
            d.c1(8 + 16);
            d.keys(std::string(line.before_enter) + " enter tick 4");
            EXPECT_TRUE(d.picture() == only_c) << "Enter on BAR A hidden since the list was built";
        }
        // A block's page open when the block hides: BAR A's own page (C 1 = 16 shows it), PARA
        // B's parameter list (C 1 = 8).
        for (const auto& [page, shown] : {std::pair{"BAR A's page", 16}, std::pair{"PARA B's parameter list", 8}}) {
            SCOPED_TRACE(page);
            OperatedDevice d(line.extra, line.device, line.name);
            ASSERT_TRUE(started(d, &only_c));
            d.c1(shown);
            d.keys(std::string(kSettle) + " " + line.to_first);
            const std::string listed = d.picture();
            d.keys("enter tick 4");
            EXPECT_TRUE(d.picture() != listed) << "the page open";
            d.c1(8 + 16);
            d.keys(kSettle);
            EXPECT_TRUE(d.picture() == only_c) << "the block hidden while its page is shown";
        }
    }
}

// An F device's VPARA line opens the parameter list of the block (under its title), whose
// cursor Down shows: its first line C 1 of CONST 99, edited there unless the VPARA's lock
// input is set; its value follows the block; "End" leads back to the operating-page list.
TEST(ControlProcess, FLineVparaOpensItsParameterList) {
    OperatedDevice d({"--catalogue", bin() + "/ZB84F02.so"}, "5:22", "F");
    ASSERT_TRUE(d.ready());
    std::vector<std::string> wirings = kConstToAbin;
    wirings.push_back(display_block(160, kVpara, 100, 0, 3)); // locked by bit 3 of C 1
    d.download(wirings, {texts_telegram(160, kVpara, {"PARAMETERS", "Offset", "mbar", "Note"}), vpara_lines(160, 99, 1), c1_telegram(4)});
    d.keys("tick 3 enter");
    const std::string list = d.picture();
    d.keys("enter tick 3 down");
    EXPECT_EQ(zm::test::compare_png_with_golden(d.shot(), "sim_f_vpara_locked.png"), "")
        << "the VPARA's title, C 1 = 4 and five empty lines above \"End\"";
    const std::string locked = d.picture();
    d.keys("enter tick 3");
    EXPECT_TRUE(d.picture() == locked) << "Enter on a value of a locked VPARA edits nothing";

    d.c1(0);
    d.keys("tick 10 enter up up enter tick 10");
    EXPECT_EQ(d.read("B2,99,0"), "B2,99,0=126,16,0.002,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(zm::test::compare_png_with_golden(d.shot(), "sim_f_vpara_edited.png"), "")
        << "C 1 shows the value the block took";
    d.keys("down down down down down down enter");
    EXPECT_TRUE(d.picture() == list) << "\"End\" leads back to the list";
}

// An F device lists every block with a page: 85 VBARs, 100 to 184; Up from the first line
// goes to "End" with the last of them above it.
TEST(ControlProcess, FLineOperatingPageListHoldsEveryBlock) {
    OperatedDevice d({"--catalogue", bin() + "/ZB84F02.so"}, "5:22", "F");
    ASSERT_TRUE(d.ready());
    std::vector<std::string> wirings, titles;
    for (int b = 100; b <= 184; ++b) {
        wirings.push_back(display_block(b, kVbar, b == 100 ? 0 : b - 1, 0));
        titles.push_back(texts_telegram(b, kVbar, {"VB " + std::to_string(b)}));
    }
    d.download(wirings, titles);
    d.keys("tick 3 enter up");
    EXPECT_EQ(zm::test::compare_png_with_golden(d.shot(), "sim_f_pages_list_end.png"), "")
        << "VB 178 to VB 184, then \"End\"";
}

// An F device's menu draws its lines as before after a controller's page and sub-page were
// shown: CONST 99 -> CONTR 300, its page, its sub-page, back to the page and to the list.
TEST(ControlProcess, FLineMenuAfterAControllerSubPage) {
    OperatedDevice d({"--catalogue", bin() + "/ZB84F02.so"}, "5:22", "F");
    ASSERT_TRUE(d.ready());
    Pins analog = open_pins(10);
    analog[0] = {99, 1};
    d.download({"B4,99,0=126,0,4,1,0,0,0", wiring(300, kContr, 0, analog, open_pins(22))}, {});
    d.keys("tick 3 enter");
    const std::string list = d.picture();
    d.keys("enter tick 3 down enter tick 3");
    const std::string sub_page = d.picture();
    EXPECT_TRUE(sub_page != list) << "the sub-page";
    d.keys("enter tick 3 enter tick 3");
    EXPECT_TRUE(d.picture() == list) << "the list's lines, the cursor's full width";
}

} // namespace
} // namespace zm::sim::test
