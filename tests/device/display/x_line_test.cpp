// The X line's menu lists and operating pages through the device runtime with an X-build
// engineering: key scripts of the four front keys, the lines the pages print, and pictures
// of the monochrome display against golden files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blockserver/core/instances.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/vwert.h"
#include "blockserver/lines/mono_png.h"
#include "blockserver/lines/x_menu.h"
#include "blockserver/lines/x_pages.h"
#include "device/device_runtime.h"
#include "tests/device/display/display_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::xline {
namespace {

struct XBench {
    device::DeviceRuntime rt;

    explicit XBench(const BuildData& build = catalogue_ZB84X07()) : rt(build) {
        display::reset_device_display();
        reset_xmenu();
        state().language = 1;
        rt.hooks().display = [] { xline_tick(); };
    }
    ~XBench() {
        rt.hooks().display = nullptr;
        reset_xmenu();
    }

    // A block with all its inputs open, named by text field 1.
    static device::BlockEntry entry(int type, int number) {
        const CatalogueRow& row = catalogue_row(type);
        return {type, number, 1, 0, std::vector<device::InputSource>(static_cast<size_t>(row.analog_inputs)),
                std::vector<device::InputSource>(static_cast<size_t>(row.digital_inputs))};
    }
    // The blocks chained in one time slot in the order given.
    void load(std::vector<device::BlockEntry> blocks) {
        for (size_t i = 1; i < blocks.size(); ++i) blocks[i].predecessor = blocks[i - 1].number;
        ASSERT_EQ(rt.load(blocks), "");
    }
    void name(int block, const char* text) {
        uint32_t word = 0;
        ASSERT_EQ(text_field_ptr(block, 1, &word), 1);
        char t[16] = {};
        std::memcpy(t, text, std::strlen(text) < 16 ? std::strlen(text) : 16);
        std::memcpy(&state().data_pool[word], t, sizeof t);
    }
    void name2(int block, int field, const char* text) {
        uint32_t word = 0;
        ASSERT_EQ(text_field_ptr(block, field, &word), 1);
        char t[16] = {};
        std::memcpy(t, text, std::strlen(text) < 16 ? std::strlen(text) : 16);
        std::memcpy(&state().data_pool[word], t, sizeof t);
    }
    // Hides a block's page through its first digital input.
    void hide(int block) {
        uint32_t slot = 0;
        ASSERT_EQ(digital_input_ptr(block, 1, &slot), 1);
        const uint32_t word = kDataPoolWords - 2 - 2 * static_cast<uint32_t>(block % 100);
        set_pool_u32(slot, word);
        state().data_pool[word] = 1;
        settle(3);
    }
    void start() {
        ASSERT_TRUE(rt.start());
        settle();
    }
    void settle(int ticks = 10) {
        for (int n = 0; n < ticks; ++n) rt.tick();
    }
    // One key per character: D Down, U Up (fresh presses), d u held (a repeat step),
    // E Enter, K key 1 (short presses). The display settles after each.
    void keys(const std::string& script) {
        XKeys& k = xscreen().keys;
        for (char c : script) {
            switch (c) {
            case 'D': k.down_hold = 1; k.idle = 1; break;
            case 'U': k.up_hold = 1; k.idle = 1; break;
            case 'd': k.down_hold = 8; k.idle = 1; break;
            case 'u': k.up_hold = 8; k.idle = 1; break;
            case 'E': k.enter_latch = 2; k.idle = 0; break;
            case 'K': k.key1_latch = 2; k.idle = 0; break;
            default: FAIL() << c;
            }
            rt.tick();
            k.idle = 0; // released
            settle();
        }
    }
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (int n = 0; n < kXRows; ++n) out.push_back(xline_row_text(n));
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    static std::string picture(const char* golden) {
        return zm::test::compare_with_golden(mono_picture(xscreen().display, 2), golden);
    }
};

using display::single_write;
using display::single_write_float;

constexpr int kVwert = 96, kVbar = 97, kVpara = 98, kVtrend = 99, kContr = 90, kDprog = 27;

// ---- Number texts and keys.

TEST(XFormat, FloatTexts) {
    struct Case {
        float value;
        int decimals, align;
        const char* text;
    };
    const Case cases[] = {
        {-32000.0f, 0, -1, "----  "}, {-32000.0f, 0, 1, "  ----"}, {-32000.0f, 2, 0, "----"},
        {-123456.0f, 0, 1, "-99999"}, {1234567.0f, 0, -1, "999999"},
        {123456.7f, 1, 1, "123456"},  // cut to six places
        {12345.6f, 1, 1, " 12345"},   // the point in the sixth place: moved behind a blank
        {12345.6f, 1, -1, "12345 "},  // ... blanked
        {12345.6f, 1, 0, "12345"},    // ... the text ends there
        {1.5f, 2, 1, "  1.50"}, {1.5f, 2, -1, "1.50  "}, {1.5f, 2, 0, "1.50"},
        {2.25f, 7, 0, "2.250"},       // at most three decimals
    };
    for (const Case& c : cases) {
        char out[32] = {};
        const int n = xline_format_float(out, c.value, c.decimals, c.align);
        EXPECT_STREQ(out, c.text) << c.value << " " << c.decimals << " " << c.align;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.text)) + 1);
    }
}

TEST(XFormat, FixedTexts) {
    struct Case {
        int width;
        int32_t value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {6, -32000, 1, "  ----"},
        {6, 42, 0, "    42"},
        {6, 1234, 2, " 12.34"},
        {6, 5, 2, "  0.05"},   // blanks of the last places become zeros
        {6, -5, 2, " -0.05"},  // and the sign moves in front of them
        {6, -12345, 2, "-12345"}, // no room for the point
        {4, 7, 1, " 0.7"},
    };
    for (const Case& c : cases) {
        char out[32] = {};
        xline_format_fixed(out, c.width, c.value, c.decimals);
        EXPECT_STREQ(out, c.text) << c.value << " " << c.decimals;
    }
}

TEST(XKeys, IdleStepTakesTheLatchesAndClearsTheHoldsAfterAKey) {
    XKeys k;
    k.enter_latch = 3;
    k.key1_latch = 1;
    k.down_hold = 5;
    k.idle = 0;
    EXPECT_EQ(xline_key_idle(k), 1);
    EXPECT_EQ(k.enter, 3);
    EXPECT_EQ(k.key1, 1);
    EXPECT_EQ(k.enter_latch + k.key1_latch + k.down_hold, 0);
    k.up_hold = 9;
    EXPECT_EQ(xline_key_idle(k), 2);
    EXPECT_EQ(k.up_hold, 9) << "held keys count on while the panel is not idle";
    EXPECT_EQ(k.enter, 0);
    k.idle = 65000;
    EXPECT_EQ(xline_key_idle(k), 65000);
}

// ---- Menu lists.

// Level 1 data of three builds: the X01 form has its own titles and ends at block 250.
TEST(XMenuLists, LevelOneDataPerBuild) {
    struct Case {
        const BuildData& (*build)();
        uint8_t language;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {&catalogue_ZB84X07, 1, {"Level 1 data", "100 VWERT  Front", "300 VWERT  Back", "End"}},
        {&catalogue_ZB84X09, 0, {"Bedienseiten", "100 VWERT  Front", "300 VWERT  Back", "Ende"}},
        {&catalogue_ZB84X01, 1, {"ZM84: Level 1 data", "100 VWERT  Front", "End"}},
    };
    for (const Case& c : cases) {
        XBench b(c.build());
        b.load({XBench::entry(kVwert, 100)});
        b.name(100, "Front");
        b.start();
        // Block 300 made by hand: the X01 store cannot even hold its number.
        ASSERT_EQ(create_block_instance(kVwert, 300), 0);
        b.name(300, "Back");
        display::open_page_record(300, kDataPoolWords - 200, kVwert);
        state().language = c.language;
        b.keys("E");
        EXPECT_EQ(b.lines(), c.lines) << c.build().name;
    }
}

TEST(XMenuLists, TitlesOfEachListAndWhatTheyList) {
    struct Case {
        const BuildData& (*build)();
        int down; // the main menu line
        std::vector<std::string> lines;
    };
    // MUDI 5 has parameters but no configuration and no page.
    const Case cases[] = {
        {&catalogue_ZB84X07, 1, {"Parameter", "005 MUDI   MUDI", "100 VWERT  VWERT", "120 DPROG  DPROG", "End"}},
        {&catalogue_ZB84X07, 2, {"I/O data", "005 MUDI   MUDI", "100 VWERT  VWERT", "120 DPROG  DPROG", "End"}},
        {&catalogue_ZB84X07, 3, {"configuration", "100 VWERT  VWERT", "120 DPROG  DPROG", "End"}},
        {&catalogue_ZB84X07, 4, {"Calibration", "End"}},
        {&catalogue_ZB84X01, 2, {"ZM84: I/O data", "005 MUDI   MUDI", "100 VWERT  VWERT", "120 DPROG  DPROG", "End"}},
    };
    for (const Case& c : cases) {
        XBench b(c.build());
        b.load({XBench::entry(5, 5), XBench::entry(kVwert, 100), XBench::entry(kDprog, 120)});
        b.start();
        b.keys(std::string(static_cast<size_t>(c.down), 'D') + "E");
        EXPECT_EQ(b.lines(), c.lines) << c.build().name << " " << c.down;
    }
}

TEST(XMenuLists, HardwareWithThePageOptionHasNoEndItemAndHidingRebuilds) {
    XBench b;
    b.load({XBench::entry(kVwert, 100), XBench::entry(kVwert, 110)});
    b.start();
    state().hardware.flags = 0x25;
    b.keys("E");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"Level 1 data", "100 VWERT  VWERT", "110 VWERT  VWERT"}));
    b.hide(110);
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"Level 1 data", "100 VWERT  VWERT"}));
    b.hide(100);
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"Level 1 data"})) << "a blank end item";
}

TEST(XMenuLists, ListOpensOnTheBlockSelectedBeforeWithTheCursorLineAtMostFour) {
    XBench b;
    std::vector<device::BlockEntry> blocks;
    for (int n = 0; n < 9; ++n) blocks.push_back(XBench::entry(kVwert, 100 + n));
    b.load(blocks);
    b.start();
    b.keys("E");
    b.keys("DDDDDD"); // block 106, the cursor on the last row
    EXPECT_EQ(xline_highlighted_row(), -1);
    EXPECT_EQ(xmenu().current, 6);
    b.keys("E");
    ASSERT_TRUE(xscreen().on_page);
    EXPECT_EQ(b.lines()[0], "106: VWERT");
    b.keys("E"); // no field selected: back to the list
    EXPECT_FALSE(xscreen().on_page);
    EXPECT_EQ(xmenu().current, 6);
    EXPECT_EQ(xmenu().cursor_line, 4);
    EXPECT_EQ(b.lines()[5], "106 VWERT  VWERT");
    EXPECT_EQ(xscreen().rows[5].attribute, 5);
    // A block no longer listed: the first item.
    b.hide(106);
    EXPECT_EQ(xmenu().current, 0);
    EXPECT_EQ(xmenu().cursor_line, 0);
}

// ---- Operating pages.

// Points an analog input of a block at a pool word holding v.
void set_input(int block, int n, float v, uint32_t word) {
    uint32_t slot = 0;
    ASSERT_EQ(analog_input_ptr(block, n, &slot), 1);
    set_pool_u32(slot, word);
    set_pool_float(word, v);
}

TEST(XPages, ValueDisplayLinesAndAnEditOfAStartValue) {
    XBench b;
    b.load({XBench::entry(kVwert, 100)});
    b.name(100, "Boiler");
    b.name2(100, 2, "Temp");
    b.name2(100, 3, "degC");
    b.name2(100, 4, "Press");
    b.name2(100, 5, "bar");
    // Line n: its display kind at code 2999 + n (0 shown and adjustable, 2 empty), its
    // decimals at 3011 + n.
    EXPECT_EQ(b.rt.write(single_write(100, 3000, 0)), 0);
    EXPECT_EQ(b.rt.write(single_write(100, 3001, 0)), 0);
    EXPECT_EQ(b.rt.write(single_write(100, 3002, 2)), 0);
    EXPECT_EQ(b.rt.write(single_write(100, 3013, 2)), 0);
    b.start();
    set_input(100, 1, 71.25f, kDataPoolWords - 40);
    set_input(100, 2, -0.5f, kDataPoolWords - 42);
    b.keys("EE");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"100: Boiler", "Temp   =  71.2 degC", "Press  = -0.50 bar", "",
                                                   "       =   0.0", "       =   0.0", "       =   0.0"}));
    EXPECT_EQ(XBench::picture("x_page_values.png"), "");
    // Down selects line 1's field, Enter edits it, Up steps, Enter confirms into the record.
    b.keys("D");
    EXPECT_EQ(xline_highlighted_row(), 1);
    b.keys("EUUE");
    EXPECT_FALSE(xscreen().editing);
    b.settle(3);
    EXPECT_FLOAT_EQ(display::vwert_record(100)->analog_edit[0].value, 0.2f);
    EXPECT_EQ(xline_highlighted_row(), 1);
}

} // namespace
} // namespace zm::blockserver::xline
