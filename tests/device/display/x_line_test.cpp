// The X line's menu lists and operating pages through the device runtime with an X-build
// engineering: key scripts of the four front keys, the lines the pages print, and pictures
// of the monochrome display against golden files.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "blockserver/core/instances.h"
#include "blockserver/display/display_state.h"
#include "blockserver/display/segment_editor.h"
#include "blockserver/blocks/frame/io_image.h"
#include "blockserver/blocks/programmers/data_blocks.h"
#include "blockserver/display/vbar.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/display/vwert.h"
#include "blockserver/lines/f_editor.h"
#include "blockserver/lines/mono_png.h"
#include "blockserver/lines/x_menu.h"
#include "blockserver/lines/x_pages.h"
#include "device/device_runtime.h"
#include "tests/device/display/display_bench.h"
#include "tests/platform/embgfx/golden.h"
#include "tests/support/decimal_comma.h"

namespace zm::blockserver::xline {
namespace {

struct XBench {
    device::DeviceRuntime rt;

    explicit XBench(const BuildData& build = catalogue_ZB84X07()) : rt(build) {
        display::reset_device_display();
        reset_xmenu();
        state().language = 1;
    }
    ~XBench() {
        reset_xmenu();
    }

    // A block with all its inputs open.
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
    // Text field n of a block (1 is its name).
    void name(int block, const char* text, int field = 1) {
        uint32_t word = 0;
        ASSERT_EQ(text_field_ptr(block, field, &word), 1);
        char t[16] = {};
        std::memcpy(t, text, std::strlen(text) < 16 ? std::strlen(text) : 16);
        std::memcpy(&state().data_pool[word], t, sizeof t);
    }
    // Sets digital input n of a block (1 hides a VWERT's page, 2 locks it).
    void set_din(int block, int n, int16_t v) {
        uint32_t slot = 0;
        ASSERT_EQ(digital_input_ptr(block, n, &slot), 1);
        const uint32_t word = kDataPoolWords - 100 - 4 * static_cast<uint32_t>(block % 100) - 2 * static_cast<uint32_t>(n);
        set_pool_u32(slot, word);
        state().data_pool[word] = v;
        settle(3);
    }
    void hide(int block) { set_din(block, 1, 1); }
    void start() {
        ASSERT_TRUE(rt.start());
        settle();
    }
    void settle(int ticks = 10) {
        for (int n = 0; n < ticks; ++n) rt.tick();
    }
    // One key per character: D Down, U Up (fresh presses), d u held (a repeat step),
    // E Enter, K key 1 (short presses), L key 1 held long. The display settles after each.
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
            case 'L': k.key1_latch = display::kSegmentEditorHold; k.idle = 0; break; // held long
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
        size_t size = 0; // the caller's buffer, 0: all of it
    };
    const Case cases[] = {
        {6, -32000, 1, "  ----"},
        {6, 42, 0, "    42"},
        {6, 1234, 2, " 12.34"},
        {6, 5, 2, "  0.05"},   // blanks of the last places become zeros
        {6, -5, 2, " -0.05"},  // and the sign moves in front of them
        {6, -12345, 2, "-12345"}, // no room for the point
        {4, 7, 1, " 0.7"},
        // Wider than the buffer: the text is cut to it, never written past it.
        {8, 1234, 2, "   1", 5},
        {12, 42, 0, "     ", 6},
        {6, -32000, 1, "  -", 4},
        {6, 42, 0, "", 1},
    };
    for (const Case& c : cases) {
        char out[32];
        std::memset(out, '#', sizeof out);
        const size_t size = c.size != 0 ? c.size : sizeof out;
        xline_format_fixed(out, size, c.width, c.value, c.decimals);
        EXPECT_STREQ(out, c.text) << c.width << " " << c.value << " " << c.decimals << " in " << size;
        EXPECT_EQ(std::string(out + size, sizeof out - size), std::string(sizeof out - size, '#'))
            << "written past " << size << " bytes";
    }
    char untouched = '#';
    xline_format_fixed(&untouched, 0, 6, 42, 0);
    EXPECT_EQ(untouched, '#') << "an empty buffer takes nothing";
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

TEST(XEditor, BeginTakesTheStyleFromTheMaximumAndLimitsTheValue) {
    reset_xmenu();
    struct Case {
        float value, min, max;
        int decimals;
        int32_t scaled;
        int scaled_decimals;
    };
    const Case cases[] = {
        {12.34f, 0, 100, 2, 1234, 2},
        {500.0f, 0, 100, 1, 1000, 1},        // limited to the maximum
        {-32000.0f, 0, 100, 1, kOffValue, 0}, // off stays off
        {150000.0f, 0, -31002.0f, 0, 1, 0},   // digit switch: 1 from 100000
        {99999.0f, 0, -31002.0f, 0, 0, 0},
        {90.25f, 0, -31001.0f, 2, 90, 0},     // minutes and seconds: whole seconds
    };
    for (const Case& c : cases) {
        float v = c.value;
        XField f;
        f.kind = display::kEditFloat;
        f.value = &v;
        f.min = c.min;
        f.max = c.max;
        f.decimals = c.decimals;
        xline_editor_begin(f, 100);
        EXPECT_EQ(fline::f_editor().value(), c.scaled) << c.value << " " << c.max;
        if (c.scaled != kOffValue) {
            EXPECT_EQ(fline::f_editor().decimals(), c.scaled_decimals) << c.value;
        }
    }
    // A minutes-and-seconds value shows and steps as such in the field's cells.
    float v = 90.0f;
    XField f;
    f.kind = display::kEditFloat;
    f.value = &v;
    f.max = -31001.0f;
    xline_editor_begin(f, 100);
    display::MenuKeys k;
    k.up = true;
    k.up_hold = 1;
    fline::fline_editor_key(k);
    EXPECT_STREQ(xscreen().edit_cells.data(), "  1:31");
    reset_xmenu();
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
        // Block 300 made by hand; the X01 form numbers its blocks up to 250 and refuses it.
        const bool fits = c.build().name != std::string("ZB84X01");
        ASSERT_EQ(create_block_instance(kVwert, 300), fits ? 0 : 133) << c.build().name;
        if (fits) {
            b.name(300, "Back");
            display::open_page_record(300, kDataPoolWords - 200, kVwert);
        }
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

TEST(XMenuLists, DeviceSettingsTableByBuildOptionAndInterface) {
    struct Case {
        const BuildData& (*build)();
        uint16_t options;
        uint8_t flags;
        int table;
    };
    // Hardware flags as the interface option gives them: 1 none, 0x25 clock, 0x09 Profibus,
    // 0x11 Interbus.
    const Case cases[] = {
        {&catalogue_ZB84X05, 0, 0x01, 0}, {&catalogue_ZB84X05, 0, 0x25, 1}, {&catalogue_ZB84X05, 0, 0x09, 2},
        {&catalogue_ZB84X05, 0, 0x11, 3}, {&catalogue_ZB84X05, 1, 0x01, 4}, {&catalogue_ZB84X05, 1, 0x11, 7},
        {&catalogue_ZB84X01, 1, 0x01, 0}, {&catalogue_ZB84X01, 0, 0x25, 1},
        {&catalogue_ZB84X07, 1, 0x25, 0}, {&catalogue_ZB84X04, 1, 0x09, 0},
    };
    for (const Case& c : cases) {
        device::select_build(c.build());
        EXPECT_EQ(xline_settings_table(c.options, c.flags), c.table) << c.build().name << " " << c.options << " " << int(c.flags);
    }
    device::select_build(catalogue_ZB84N03());
    XBench b(catalogue_ZB84X05());
    b.load({XBench::entry(kVwert, 100)});
    b.start();
    state().hardware.flags = 0x09;
    b.keys("UE");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"Device settings", "Online/Offline", "Device data", "Profibus", "End"}));
    b.keys("UE");
    EXPECT_EQ(b.lines()[0], "Main menu");
}

// Calibration lists the calibrated inputs with a shown page only, and opens their page.
TEST(XMenuLists, CalibrationListOpensTheInputsPage) {
    XBench b(catalogue_ZB84X09());
    b.load({XBench::entry(110, 61), XBench::entry(77, 65)});
    b.start();
    b.keys("DDDDE");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"Calibration", "065 R_INP  R_IN", "End"}));
    b.keys("E");
    ASSERT_TRUE(xscreen().on_page);
    EXPECT_EQ(xscreen().page_type, kXCalibration);
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"065: R_IN", "Calibration", "Kal_1  =   0.0", "Kal_2  = 100.0",
                                                   "X      =   0.0", "Chnl   Chnl.A", "Cmd    exit"}));
    EXPECT_EQ(XBench::picture("x_page_calibration.png"), "");
    b.keys("E");
    EXPECT_EQ(b.lines()[0], "Calibration");
}

TEST(XPages, CalibrationCommandGoesToTheBlockThroughItsDoneByte) {
    XBench b(catalogue_ZB84X09());
    b.load({XBench::entry(77, 65)});
    b.start();
    // The R module stands in its slot: the block runs its page.
    blocks::IoPosition& pos = blocks::io_position(blocks::io_place(65));
    pos.found_kind = static_cast<uint8_t>(pos.expected_kind & 0xFF);
    xline_open_block_page(65);
    // The channel field first, then the command.
    b.keys("D");
    EXPECT_EQ(xline_highlighted_row(), 5);
    b.keys("D");
    EXPECT_EQ(xline_highlighted_row(), 6);
    b.keys("E");
    ASSERT_TRUE(xscreen().editing);
    b.keys("U");
    b.keys("E");
    EXPECT_FALSE(xscreen().editing);
    b.settle(20);
    EXPECT_EQ(b.lines()[6], "Cmd    Cal done");
}

// ---- Operating pages.

// Points an analog input of a block at a pool word holding v.
void set_input(int block, int n, float v, uint32_t word) {
    uint32_t slot = 0;
    ASSERT_EQ(analog_input_ptr(block, n, &slot), 1);
    set_pool_u32(slot, word);
    set_pool_float(word, v);
}

// A value display of two float lines, opened: its lines and picture are checked.
void open_value_display(XBench& b) {
    b.load({XBench::entry(kVwert, 100)});
    b.name(100, "Boiler");
    b.name(100, "Temp", 2);
    b.name(100, "degC", 3);
    b.name(100, "Press", 4);
    b.name(100, "bar", 5);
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
}

// The device's page is the same whatever locale the host that runs it set: "71.2", never
// "71,2", in the lines and in the picture.
TEST(XPages, ValueDisplayInAGermanHost) {
    zm::test::GermanLocale german;
    ASSERT_TRUE(german.ok());
    XBench b;
    open_value_display(b);
}

TEST(XPages, ValueDisplayLinesAndAnEditOfAStartValue) {
    XBench b;
    open_value_display(b);
    // Down selects line 1's field, Enter edits it, Up steps, Enter confirms into the record.
    b.keys("D");
    EXPECT_EQ(xline_highlighted_row(), 1);
    b.keys("EUUE");
    EXPECT_FALSE(xscreen().editing);
    b.settle(3);
    EXPECT_FLOAT_EQ(display::vwert_record(100)->analog_edit[0].value, 0.2f);
    EXPECT_EQ(xline_highlighted_row(), 1);
    // Key 1 flips the record's page toggle; 600 idle ticks hide the cursor.
    const uint8_t toggle = display::oppage_head(100)->toggle;
    b.keys("K");
    EXPECT_NE(display::oppage_head(100)->toggle, toggle);
    b.settle(570);
    EXPECT_EQ(xline_highlighted_row(), 1);
    b.settle(30);
    EXPECT_EQ(xline_highlighted_row(), -1);
    EXPECT_EQ(xscreen().cursor, 0);
}

// Digital lines show the text of their value (the name slot for 0, the unit slot for 1) and
// are edited between the two; a line without text stays blank.
TEST(XPages, ValueDisplayDigitalLinesShowAndEditTheirTexts) {
    XBench b;
    b.load({XBench::entry(kVwert, 100)});
    b.name(100, "Pump off", 2);
    b.name(100, "Pump on", 3);
    // Line n: display kind at 2999 + n, line kind at 3005 + n (1 digital).
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(b.rt.write(single_write(100, 3005 + n, 1)), 0) << n;
    EXPECT_EQ(b.rt.write(single_write(100, 3000, 0)), 0);
    EXPECT_EQ(b.rt.write(single_write(100, 3001, 1)), 0);
    EXPECT_EQ(b.rt.write(single_write(100, 3002, 2)), 0);
    b.start();
    b.keys("EE");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"100: VWERT", "Pump off", "", "", "       =   0.0",
                                                   "       =   0.0", "       =   0.0"}));
    EXPECT_EQ(XBench::picture("x_page_values_digital.png"), "");
    ASSERT_EQ(xscreen().fields.size(), 2u) << "only the adjustable digital line is a field";
    b.keys("DEU");
    ASSERT_TRUE(xscreen().editing);
    EXPECT_EQ(std::string(xscreen().edit_cells.data()).substr(0, 8), "Pump on ");
    b.keys("E");
    EXPECT_FALSE(xscreen().editing);
    b.settle(3);
    EXPECT_EQ(display::vwert_record(100)->digital_edit[0].value, 1);
    EXPECT_EQ(display::vwert_record(100)->digital_edit[0].done, 0) << "the block took the value";
}

TEST(XPages, UpFromNoFieldSelectsTheLastAndDownPastTheLastReturnsToNone) {
    XBench b;
    b.load({XBench::entry(kVwert, 100)});
    for (int n = 0; n < 3; ++n) EXPECT_EQ(b.rt.write(single_write(100, 3000 + n, 0)), 0);
    b.start();
    b.keys("EE");
    ASSERT_EQ(xscreen().fields.size(), 4u);
    const struct {
        char key;
        int row;
    } steps[] = {{'U', 3}, {'U', 2}, {'D', 3}, {'D', -1}, {'D', 1}, {'d', 2}, {'u', 1}};
    for (const auto& s : steps) {
        b.keys(std::string(1, s.key));
        EXPECT_EQ(xline_highlighted_row(), s.row) << s.key;
    }
    // A locked record selects but does not edit.
    b.set_din(100, 2, 1);
    b.keys("E");
    EXPECT_FALSE(xscreen().editing);
}


// The newest 100 points of the ring, the range ends and the time of the plot's left edge.
TEST(XPages, TrendPageLinesAndPicture) {
    XBench b;
    b.load({XBench::entry(kVtrend, 100)});
    b.name(100, "Flow");
    b.name(100, "m3/h", 2);
    EXPECT_EQ(b.rt.write(single_write(100, 3000, 1)), 0);          // minutes
    EXPECT_EQ(b.rt.write(single_write_float(100, 3050, 0.5f)), 0); // a sample each half minute
    EXPECT_EQ(b.rt.write(single_write_float(100, 3052, 50.0f)), 0); // range 0 .. 50
    b.start();
    // Samples rising by 2 a step from 0: the curve climbs to the right.
    display::TrendRing* ring = display::vtrend_ring(100);
    ASSERT_NE(ring, nullptr);
    for (int i = 0; i < 60; ++i) ring->positions[i] = static_cast<int16_t>(i * 1000 / 60);
    ring->count = 60;
    ring->last_written = 59;
    ring->write_index = 60;
    b.keys("E");
    b.keys("E");
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"100: Flow", "50.0", "", "", "", "", "0.0", "-50 M      Flow"}));
    EXPECT_EQ(XBench::picture("x_page_trend.png"), "");
    // The newest point (235 of 240) in column 100 near the top of the plot, the oldest drawn 59 columns left.
    EXPECT_TRUE(xscreen().display.pixel(100, 13));
    EXPECT_TRUE(xscreen().display.pixel(41, 52));
    EXPECT_FALSE(xscreen().display.pixel(40, 30));
}

// The time texts follow the block's time unit ("Turbo": 0 hours and minutes, 1 minutes and
// seconds).
TEST(XPages, DigitalProgrammerLines) {
    struct Case {
        int16_t turbo;
        uint8_t language;
        const char* run;
        const char* rem;
    };
    const Case cases[] = {
        {1, 1, "tRun [min]", "tRem [min]"}, {0, 1, "tRun [h]", "tRem [h]"},
        {1, 0, "tNetto [min]", "tRest [min]"}, {0, 0, "tNetto [h]", "tRest [h]"},
    };
    for (const Case& c : cases) {
        XBench b;
        b.load({XBench::entry(kDprog, 120)});
        EXPECT_EQ(b.rt.write(single_write(120, 3002, c.turbo)), 0);
        b.start();
        state().language = c.language;
        b.keys("E");
        b.keys("E");
        const auto l = b.lines();
        ASSERT_EQ(l.size(), 8u);
        EXPECT_EQ(l[0], "120: DPROG");
        EXPECT_EQ(l[1], "Rec:  1  Seg:  1");
        EXPECT_EQ(l[2].substr(0, 13), std::string(c.run) + std::string(13 - std::strlen(c.run), ' '));
        EXPECT_EQ(l[3].substr(0, 13), std::string(c.rem) + std::string(13 - std::strlen(c.rem), ' '));
        EXPECT_EQ(l[4].substr(0, 7), "Status ");
        EXPECT_EQ(l[6], "6    5    4    3    2    1");
        EXPECT_EQ(l[7], "0    0    0    0    0    0");
        if (c.turbo == 1 && c.language == 1) {
            EXPECT_EQ(XBench::picture("x_page_dprog.png"), "");
        }
    }
}

// A program number that is no number (from a CONST at "ProgNo") passes the programmer's limits
// and shows as 0.
TEST(XPages, DigitalProgrammerWithAProgramThatIsNoNumber) {
    XBench b;
    device::BlockEntry prog = XBench::entry(kDprog, 120);
    prog.analog[2] = {99, 1};
    b.load({prog, XBench::entry(126, 99)});
    for (const bool pending : {false, true})
        set_pool_float(blocks::Unit(99).fp_word(1, pending), std::numeric_limits<float>::quiet_NaN());
    b.start();
    b.keys("E");
    b.keys("E");
    const auto l = b.lines();
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[0], "120: DPROG");
    EXPECT_EQ(l[1].substr(0, 9), "Rec:  0  ");
}

TEST(XPages, ControllerStatusFieldsByFlags) {
    struct Case {
        uint16_t flags;
        const char* mode;
        const char* value;
    };
    // The first match wins in each field.
    const Case cases[] = {
        {0x0000, "      ", "  12.5"}, {0x0080 | 0x0002, "Y2    ", "     %"}, {0x0100, "Yhm   ", "     %"},
        {0x0002, "Man.  ", "     %"},  {0x0010 | 0x0004, "W2 Stp", "  12.5"}, {0x0020 | 0x0001, "We Grw", "  12.5"},
        {0x0008, "   Trk", "  12.5"},  {0x0400 | 0x0040, "      ", "  COff"}, {0x0040 | 0x0200, "      ", " XFail"},
        {0x0200, "      ", "YpFail"},
    };
    for (const Case& c : cases) {
        char mode[8] = {}, value[8] = {};
        xline_controller_status(c.flags, "  12.5", mode, value);
        EXPECT_STREQ(mode, c.mode) << std::hex << c.flags;
        EXPECT_STREQ(value, c.value) << std::hex << c.flags;
    }
}

// The controller page per build: X08 and older add the status fields behind "More".
TEST(XPages, ControllerPagePerBuildAndItsSecondPage) {
    struct Case {
        const BuildData& (*build)();
        const char* more_line;
    };
    const Case cases[] = {
        {&catalogue_ZB84X09, "More"},
        {&catalogue_ZB84X08, "More              0"},
        {&catalogue_ZB84X07, "More              0"},
    };
    for (const Case& c : cases) {
        XBench b(c.build());
        b.load({XBench::entry(kContr, 100)});
        b.start();
        b.keys("EE");
        const auto l = b.lines();
        ASSERT_GE(l.size(), 6u) << c.build().name;
        EXPECT_EQ(l[0], "100: CONTR");
        EXPECT_EQ(l[1].substr(0, 4), "X   ");
        EXPECT_EQ(l[5], c.more_line) << c.build().name;
        if (&c.build() != &catalogue_ZB84X07()) continue;
        EXPECT_EQ(XBench::picture("x_page_controller.png"), "");
        // Up from no field selects the last, "More", which opens the second page; Enter with
        // no field there goes back to the base page, and Enter there leaves it.
        b.keys("U");
        EXPECT_EQ(xline_highlighted_row(), 5);
        b.keys("E");
        EXPECT_EQ(xscreen().page_type, kXController2);
        EXPECT_EQ(b.lines()[1].substr(0, 4), "Tu H");
        EXPECT_EQ(XBench::picture("x_page_controller2.png"), "");
        b.keys("E");
        EXPECT_EQ(xscreen().page_type, kXController);
        // The sub-page lock input ("O hide") sends the second page back to the base page and
        // keeps "More" from opening it.
        b.keys("UE");
        EXPECT_EQ(xscreen().page_type, kXController2);
        b.set_din(100, 21, 1);
        EXPECT_EQ(xscreen().page_type, kXController);
        b.keys("UE");
        EXPECT_EQ(xscreen().page_type, kXController);
        // Key 1 flips the page toggle, which switches the controller to manual.
        EXPECT_EQ(b.lines()[4].substr(16), "Auto");
        b.keys("K");
        b.settle(5);
        EXPECT_EQ(b.lines()[4].substr(16), "Man.");
        EXPECT_EQ(b.lines()[5].substr(0, 12), "More  Man.  ");
        b.keys("DE");
        EXPECT_FALSE(xscreen().on_page);
    }
}

// Both bar kinds; a bar whose range ends are equal stays empty instead of dividing by zero.
TEST(XPages, BargraphKindsAndABarWithEqualRangeEnds) {
    struct Case {
        int16_t position;
        int16_t page_type;
        const char* golden;
    };
    for (const Case& c : {Case{0, kXBarAcross, "x_page_bar_across.png"}, Case{1, kXBarUpright, "x_page_bar_upright.png"}}) {
        XBench b;
        b.load({XBench::entry(kVbar, 100)});
        b.name(100, "Level", 2);
        b.name(100, "%", 3);
        b.name(100, "Temp", 4);
        b.name(100, "C", 5);
        EXPECT_EQ(b.rt.write(single_write(100, 3004, c.position)), 0);
        EXPECT_EQ(b.rt.write(single_write_float(100, 3051, 100.0f)), 0); // bar 1: 0 .. 100
        b.start();
        display::VbarRecord* r = display::vbar_record(100);
        ASSERT_NE(r, nullptr);
        set_input(100, 1, 40.0f, kDataPoolWords - 40);
        set_input(100, 3, 40.0f, kDataPoolWords - 42);
        set_input(100, 4, 7.0f, kDataPoolWords - 44);
        b.settle(2);
        r->bars[1].low = r->bars[1].high = 7.0f; // equal range ends
        b.keys("EE");
        ASSERT_EQ(xscreen().page_type, c.page_type);
        EXPECT_EQ(b.lines()[1].substr(0, 6), "Level ");
        EXPECT_EQ(XBench::picture(c.golden), "");
        // Bar 1 covers 40 % of its length; bar 2 nothing.
        const XScreen::Bar& b1 = xscreen().bars[0];
        const XScreen::Bar& b2 = xscreen().bars[1];
        EXPECT_EQ(b1.value[0], 97);
        EXPECT_EQ(b2.value[0], 1);
        int lit1 = 0, lit2 = 0;
        for (int y = 0; y < kXHeight; ++y)
            for (int x = 0; x < kXWidth; ++x) {
                const bool in1 = x >= b1.rect.x && x < b1.rect.x + b1.rect.width && y >= b1.rect.y && y < b1.rect.y + b1.rect.height;
                const bool in2 = x >= b2.rect.x && x < b2.rect.x + b2.rect.width && y >= b2.rect.y && y < b2.rect.y + b2.rect.height;
                lit1 += in1 && xscreen().display.pixel(x, y);
                lit2 += in2 && xscreen().display.pixel(x, y);
            }
        const int area = b1.rect.width * b1.rect.height;
        EXPECT_GT(lit1, area * 35 / 100) << c.golden;
        EXPECT_LT(lit1, area * 45 / 100) << c.golden;
        EXPECT_EQ(lit2, 0) << c.golden;
    }
}

TEST(XPages, VparaOpensTheParameterListWithTheBlockTitle) {
    XBench b;
    b.load({XBench::entry(5, 20), XBench::entry(kVpara, 100)});
    b.name(100, "Tuning");
    b.start();
    b.keys("E");
    b.keys("E");
    EXPECT_EQ(xscreen().page_type, kXParamList);
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"100: Tuning"}));
    EXPECT_EQ(XBench::picture("x_page_parameters.png"), "");
    b.keys("E");
    EXPECT_FALSE(xscreen().on_page);
}

TEST(XPages, VparaLineEditsItsParameterThroughAJobToTheOwningBlock) {
    XBench b;
    b.load({XBench::entry(5, 20), XBench::entry(kVpara, 100)});
    // Line 1 shows MUDI 20's first parameter "a"; line 2 names no block.
    EXPECT_EQ(b.rt.write(single_write(100, 3000, 20)), 0);
    EXPECT_EQ(b.rt.write(single_write(100, 3001, 1)), 0);
    b.name(100, "Tuning");
    b.name(100, "a", 2);
    b.start();
    b.keys("EE");
    ASSERT_EQ(xscreen().page_type, kXParamList);
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"100: Tuning", "a      = 1.000"}));
    // Down past the only field returns to none.
    b.keys("D");
    EXPECT_EQ(xline_highlighted_row(), 1);
    b.keys("D");
    EXPECT_EQ(xline_highlighted_row(), -1);
    b.keys("DEU");
    ASSERT_TRUE(xscreen().editing);
    b.keys("E");
    EXPECT_FALSE(xscreen().editing);
    b.settle(20);
    uint32_t word = 0;
    ASSERT_EQ(float_param_ptr(20, 1, &word), 1);
    EXPECT_FLOAT_EQ(pool_float(word), 1.001f);
    EXPECT_EQ(b.lines()[1], "a      = 1.001");
}

TEST(XPages, ProgrammerSegmentListEditsADataBlockThroughAParameterJob) {
    XBench b;
    device::BlockEntry prog = XBench::entry(24, 100);
    prog.analog[1] = {300, 1};
    device::BlockEntry data = XBench::entry(25, 300);
    b.load({data, prog});
    // Three segments: (time, end value) pairs, the fourth time ends the program.
    const float values[] = {10, 100, 5, 100, 20, 0, -32000};
    for (int n = 0; n < 7; ++n)
        EXPECT_EQ(b.rt.write(single_write_float(300, 1000 + n, values[n])), 0) << n;
    b.start();
    b.keys("EE");
    ASSERT_EQ(xscreen().page_type, kXAprog);
    // The last segment stands on row 5, the end below it, the block's own first value above
    // the first segment; each value with its own decimals, cut to six places.
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"100: APROG", "", "W0          0.0",
                                                   " 1   10.0 100.00", " 2    5.0 100.00", " 3   20.0  0.000",
                                                   "End", "End"}));
    EXPECT_EQ(XBench::picture("x_page_aprog.png"), "");
    // Field 2 is segment 1's end value: Up steps it, Enter queues the job to the data block.
    b.keys("DD");
    EXPECT_EQ(xline_highlighted_row(), 3);
    b.keys("EUE");
    b.rt.drain_param_jobs();
    b.settle(10);
    // Five significant digits: the step is 0.01.
    EXPECT_FLOAT_EQ(blocks::pair_value(300, 0), 100.01f);
    EXPECT_EQ(b.lines()[3], " 1   10.0 100.01");
}

// A program longer than the rows: the last segments before the end, the last on row 5.
TEST(XPages, ProgrammerSegmentListShowsTheLastSegmentsOfALongProgram) {
    XBench b;
    device::BlockEntry prog = XBench::entry(24, 100);
    prog.analog[1] = {300, 1};
    b.load({XBench::entry(25, 300), prog});
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(b.rt.write(single_write_float(300, 1000 + 2 * n, 1.0f + n)), 0) << n;
        EXPECT_EQ(b.rt.write(single_write_float(300, 1001 + 2 * n, 10.0f * n)), 0) << n;
    }
    EXPECT_EQ(b.rt.write(single_write_float(300, 1016, -32000.0f)), 0);
    b.start();
    b.keys("EE");
    const auto l = b.lines();
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[2].substr(0, 2), " 5");
    EXPECT_EQ(l[5].substr(0, 2), " 8");
    EXPECT_EQ(l[6], "End");
    EXPECT_EQ(l[7], "End");
}

TEST(XPages, KeyOneHeldOnAProgrammerPageOpensTheSegmentEditor) {
    XBench b;
    device::BlockEntry prog = XBench::entry(24, 100);
    prog.analog[1] = {300, 1};
    b.load({XBench::entry(25, 300), prog});
    const float values[] = {10, 100, 5, 100, -32000};
    for (int n = 0; n < 5; ++n) EXPECT_EQ(b.rt.write(single_write_float(300, 1000 + n, values[n])), 0) << n;
    b.start();
    b.keys("EE");
    ASSERT_EQ(xscreen().page_type, kXAprog);
    const uint8_t toggle = display::oppage_head(100)->toggle;
    b.keys("L");
    ASSERT_TRUE(display::segment_editor_active());
    EXPECT_EQ(display::oppage_head(100)->toggle, toggle) << "the long press went to the editor";
    const std::vector<std::string> l = b.lines();
    ASSERT_GE(l.size(), 7u);
    for (const std::string& t : l) EXPECT_LE(t.size(), 21u) << t << ": the row fits the display";
    EXPECT_EQ(l[0], "RecEdt =            1");
    EXPECT_EQ(l[2].substr(0, 9), "Tp 1   = ");
    EXPECT_EQ(l[3].substr(0, 9), "Wp 1   = ");
    EXPECT_EQ(l[6], "End");
    EXPECT_EQ(XBench::picture("x_segment_editor.png"), "");

    // Segment 1's end value one step up: a job for the data block.
    b.keys("DDDEUE");
    b.rt.drain_param_jobs();
    b.settle(10);
    EXPECT_FLOAT_EQ(blocks::pair_value(300, 0), 100.01f);
    EXPECT_EQ(b.lines()[3].substr(0, 9), "Wp 1   = ");
    // Enter on "End" leaves for the programmer's page.
    b.keys("DDDE");
    EXPECT_FALSE(display::segment_editor_active());
    EXPECT_EQ(xscreen().page_type, kXAprog);
    EXPECT_EQ(b.lines()[0], "100: APROG");
}

// ---- Value pages of the parameter, I/O data and configuration lists.

TEST(XValuePages, ParameterEditShowsTheNewValueAtOnceAndReachesTheBlock) {
    XBench b;
    b.load({XBench::entry(5, 5)});
    b.name(5, "Scale");
    b.start();
    b.keys("DEE");
    ASSERT_TRUE(xscreen().on_page);
    EXPECT_EQ(b.lines(), (std::vector<std::string>{"005: Scale", "a      =      1.000", "b      =      1.000",
                                                   "c      =      1.000", "a0     =      0.000", "b0     =      0.000",
                                                   "c0     =      0.000", "End"}));
    EXPECT_EQ(XBench::picture("x_page_value_list.png"), "");
    b.keys("DEU");
    ASSERT_TRUE(xscreen().editing);
    b.keys("E");
    EXPECT_FALSE(xscreen().editing);
    // The job has not run yet: the line shows the edited text, not the block's value.
    EXPECT_EQ(b.lines()[1], "a      =      1.001");
    b.rt.drain_param_jobs();
    b.settle(20);
    uint32_t word = 0;
    ASSERT_EQ(float_param_ptr(5, 1, &word), 1);
    EXPECT_FLOAT_EQ(pool_float(word), 1.001f);
    EXPECT_EQ(b.lines()[1], "a      =      1.001");
    // Past the last field the cursor is off the fields; Enter leaves for the list.
    b.keys("UE");
    EXPECT_FALSE(xscreen().on_page);
    EXPECT_EQ(b.lines()[0], "Parameter");
}

// An enumerated configuration value steps through its block's choice callbacks (0, then 2)
// and shows the choice texts while it is edited.
TEST(XValuePages, ConfigurationChoiceStepsThroughTheCallbacks) {
    XBench b;
    b.load({XBench::entry(kDprog, 120)});
    b.start();
    b.keys("DDDEE");
    ASSERT_EQ(b.lines()[1], "PwrUp  =     Cont.Prog");
    b.keys("DEU");
    EXPECT_STREQ(xscreen().edit_line.text, "PwrUp  =     Cont.Time");
    b.keys("E");
    b.rt.drain_param_jobs();
    b.settle(40);
    EXPECT_EQ(b.lines()[1], "PwrUp  =     Cont.Time") << "drawn from the block's value again";
}

// Every value line is a field, editable or not, so the cursor scrolls through a long list.
TEST(XValuePages, IoDataScrollsWithTheCursor) {
    XBench b;
    b.load({XBench::entry(kDprog, 120)});
    b.start();
    b.keys("DDEE");
    const std::vector<fline::FItem>& items = xscreen().list_items;
    ASSERT_GT(items.size(), 8u);
    ASSERT_EQ(xscreen().fields.size(), items.size()) << "one field per value line, and the head";
    b.keys("U"); // the last value line, the line before "End"
    EXPECT_EQ(xscreen().list_top, static_cast<int>(items.size()) - 7);
    EXPECT_EQ(b.lines().back(), "End");
    EXPECT_EQ(xline_highlighted_row(), 6);
    b.keys("E");
    EXPECT_FALSE(xscreen().editing) << "a signal is not edited";
    b.keys("D"); // off the fields: the list stays where it is
    b.keys("D"); // the first line again
    EXPECT_EQ(xscreen().list_top, 0);
    EXPECT_EQ(xline_highlighted_row(), 1);
}

TEST(XMenu, MenuListPicture) {
    XBench b;
    b.load({XBench::entry(kVwert, 100), XBench::entry(kVtrend, 101), XBench::entry(kDprog, 102)});
    b.start();
    b.keys("ED");
    EXPECT_EQ(XBench::picture("x_menu_list.png"), "");
}

} // namespace
} // namespace zm::blockserver::xline
