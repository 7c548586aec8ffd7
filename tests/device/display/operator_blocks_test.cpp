// TEXT, INFO, STATUS, CALLPG and VIDLE through the device runtime: the engineering check
// takes them, and each does what its inputs and the device words say.
#include <gtest/gtest.h>

#include <cstring>

#include "blockserver/core/device_options.h"
#include "blockserver/core/rings.h"
#include "blockserver/display/operator_blocks.h"
#include "blockserver/display/status_pages.h"
#include "blockserver/display/text_block.h"
#include "blockserver/display/valarm.h"
#include "tests/device/display/display_bench.h"

namespace zm::blockserver::display {
namespace {

void set_text(int block, int n, const char* text) {
    uint32_t word = 0;
    ASSERT_NE(text_field_ptr(block, n, &word), 0);
    char buf[16] = {};
    std::memcpy(buf, text, std::strlen(text));
    std::memcpy(&state().data_pool[word], buf, 16);
}

TEST(TextBlock, IndexCascadeAndLanguageLink) {
    DisplayBench b;
    auto text100 = DisplayBench::block(kTypeText, 100, 3, 0);
    text100.analog[1] = {102, 1}; // "Casc": the texts of entries 5..8
    text100.analog[2] = {101, 1}; // "AltLan": the same texts in the next language
    auto text101 = DisplayBench::block(kTypeText, 101, 3, 0);
    auto text102 = DisplayBench::block(kTypeText, 102, 3, 0);
    text101.predecessor = 100;
    text102.predecessor = 101;
    ASSERT_EQ(b.rt.load({text100, text101, text102}), "");
    set_text(101, 3, "zwei");
    set_text(102, 3, "five"); // user text 2 of the second block: entry 6
    ASSERT_TRUE(b.rt.start());
    b.set_ain(100, 1, 3.7f);
    for (int block : {100, 101, 102}) {
        b.calc(block);
    }
    EXPECT_EQ(b.rt.unit(100).aout(1), 3.0f);
    EXPECT_EQ(text_language_link(100), 101);
    EXPECT_FALSE(text_cascade_error(100));
    EXPECT_FALSE(text_language_error(100));
    EXPECT_TRUE(text_language_error(101)) << "no TEXT block at AltLan";
    EXPECT_TRUE(text_cascade_error(101));

    int16_t list[10] = {};
    // The TEXT blocks behind an input: 102 at 100's "Casc", whose own "Casc" is open.
    EXPECT_EQ(collect_text_blocks(100, 2, list, 10), 1);
    EXPECT_EQ(list[0], 102);

    const int16_t blocks[2] = {100, 102};
    char out[17] = {};
    display_words().text_language = 0;
    format_text_block_entry(out, 2, blocks, 2, text_block_source());
    EXPECT_EQ(std::string(out, 16), "TEXT_2          ");
    format_text_block_entry(out, 6, blocks, 2, text_block_source());
    EXPECT_EQ(std::string(out, 16), "five            ");
    display_words().text_language = 1;
    format_text_block_entry(out, 2, blocks, 2, text_block_source());
    EXPECT_EQ(std::string(out, 16), "zwei            ") << "one hop along the language link";
}

TEST(InfoBlock, MessagesFollowTheInputsAndHideClearsThem) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeInfo, 97, 0, 13)}), "");
    set_text(97, 3, "Door open");
    ASSERT_TRUE(b.rt.start());
    InfoRecord* r = info_record(97);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(oppage_head(97), &r->head);
    EXPECT_EQ(r->head.type, kTypeInfo);
    EXPECT_EQ(r->head.title[0], 0) << "INFO pages have no title";
    EXPECT_EQ(std::string(r->text[0], 16), ">INFORMATION  1<");
    EXPECT_EQ(std::string(r->text[2], 9), "Door open");
    b.set_din(97, 3, 1);
    b.calc(97);
    EXPECT_EQ(r->state[2], 1);
    EXPECT_EQ(r->state[0], 0);
    b.set_din(97, 13, 1);
    b.calc(97);
    EXPECT_EQ(r->state[2], 0);
}

TEST(StatusBlock, ColourSchemeWordsAndClock) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeStatus, 98, 1, 7)}), "");
    ASSERT_TRUE(b.rt.start());
    Screen& screen = device_display().screen();
    b.set_din(98, 6, 1); // "colour"
    b.rec.ops.clear();
    b.calc(98);
    EXPECT_EQ(screen.colour_of_code(255), screen.schemes[2][0]) << "colour 1, di-inv 0: scheme 2";
    EXPECT_FALSE(b.rec.ops.empty());
    b.rec.ops.clear();
    b.calc(98);
    EXPECT_TRUE(b.rec.ops.empty()) << "the same inputs do not redraw";

    DisplayWords& d = display_words();
    d.lock_flags = 1u << 4; // button lock from the device
    d.page_in_view = 321;
    b.set_din(98, 1, 1);    // "p-hide"
    b.set_din(98, 5, 1);    // "pwrchk"
    b.set_ain(98, 1, 2.0f); // "UsrLan"
    b.rt.set_clock({2031, 7, 14, 9, 45, 0});
    b.calc(98);
    EXPECT_EQ(d.page_inputs[0], 1);
    EXPECT_EQ(b.rt.unit(98).dout(1), 1);
    EXPECT_EQ(b.rt.unit(98).dout(4), 1) << "b-lock from the device's lock flags";
    EXPECT_EQ(b.rt.unit(98).dout(8), 1) << "the power check it set";
    EXPECT_EQ(d.text_language, 2);
    EXPECT_EQ(b.rt.unit(98).aout(8), 321.0f);
    EXPECT_EQ(b.rt.unit(98).dout(11), 1);
    EXPECT_EQ(b.rt.unit(98).aout(2), 9.0f);
    EXPECT_EQ(b.rt.unit(98).aout(5), 31.0f);
    EXPECT_EQ(b.rt.unit(98).dout(13), 0) << "option slots ready";
    // "io-err" follows the slots the device expects: one that fails, then runs again.
    SlotStatus& slot = status_inputs().slots[2];
    slot.expected = true;
    slot.state = 5;
    b.calc(98);
    EXPECT_EQ(b.rt.unit(98).dout(13), 1) << "an expected slot in error";
    slot.state = 3;
    b.calc(98);
    EXPECT_EQ(b.rt.unit(98).dout(13), 0);
    slot = SlotStatus{};
}

// The older lines clear the clock outputs at init unless the device has a real-time clock
// (dll_set_hardware's b = 2 gives one); the newer line leaves them.
TEST(StatusBlock, OlderLinesClearTheClockOutputsWithoutAClock) {
    using BuildFn = const BuildData& (*)();
    struct Case {
        BuildFn build;
        int16_t b;
        bool cleared;
    };
    const Case cases[] = {{catalogue_ZB84F02, 0, true},  {catalogue_ZB84F02, 2, false}, {catalogue_ZB84X05, 0, true},
                          {catalogue_ZB84X09, 2, false}, {catalogue_ZB84N03, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.build().name << " b " << c.b);
        DisplayBench b(c.build());
        ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeStatus, 98, 1, 7)}), "");
        ASSERT_EQ(set_hardware(0, c.b, 0), 0);
        for (int n = 1; n <= 6; ++n) {
            b.rt.unit(98).set_aout(n, 5.0f);
        }
        ASSERT_TRUE(b.rt.start());
        EXPECT_EQ(b.rt.unit(98).aout(6), c.cleared ? 0.0f : 5.0f);
    }
}

// The F line's STATUS hands "colour" and "di-inv" on as device flags instead of choosing a
// colour scheme, and reports "dp-err" from the fieldbus status bits.
TEST(StatusBlock, FLineFlagsInsteadOfColourSchemes) {
    DisplayBench b(catalogue_ZB84F02());
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeStatus, 98, 1, 7)}), "");
    ASSERT_TRUE(b.rt.start());
    DisplayWords& d = display_words();
    b.set_din(98, 6, 1);
    b.set_din(98, 7, 1);
    b.rec.ops.clear();
    b.calc(98);
    EXPECT_EQ(d.colour_flag, 1);
    EXPECT_EQ(d.invert_request, 1);
    EXPECT_TRUE(b.rec.ops.empty()) << "no colour scheme drawn";
    EXPECT_EQ(b.rt.unit(98).dout(10), 0);
    status_inputs().dp_status = 0x04;
    b.set_din(98, 7, 0);
    b.calc(98);
    EXPECT_EQ(d.invert_request, 0);
    EXPECT_EQ(b.rt.unit(98).dout(10), 1) << "dp-err";
    status_inputs().dp_status = 0;
}

// The F builds' STATUS row ends its digital outputs at "fkey": no "io-err" pin and no text
// for it, and the instance keeps the size of the other lines.
TEST(StatusBlock, FRowHasTwelveDigitalOutputs) {
    using BuildFn = const BuildData& (*)();
    for (const auto& [build, outputs] : {std::pair<BuildFn, int>{catalogue_ZB84F02, 12}, std::pair<BuildFn, int>{catalogue_ZB84F01, 12},
                                         std::pair<BuildFn, int>{catalogue_ZB84X09, 13}, std::pair<BuildFn, int>{catalogue_ZB84N03, 13}}) {
        const BuildData& data = build();
        SCOPED_TRACE(data.name);
        const CatalogueRow& row = data.rows[kTypeStatus];
        EXPECT_EQ(row.digital_outputs, outputs);
        EXPECT_EQ(row.block_template[tmpl::kDigitalOutputs], outputs);
        EXPECT_EQ(row.block_template[tmpl::kSize], 73);
        // Texts: the name, then the pins in order, then the title field.
        const int last_output = data.type_name_index[kTypeStatus] + row.analog_inputs + row.digital_inputs +
                                row.analog_outputs + row.digital_outputs;
        EXPECT_STREQ(data.texts[1][last_output], outputs == 13 ? "io-err" : "fkey");
        EXPECT_STREQ(data.texts[1][last_output + 1], "title");
    }
}

// "fkey" follows the device's first front key as the runtime's key handlers see it, on
// every line that has STATUS: held from the tick after the press, down again after the release.
TEST(StatusBlock, FkeyFollowsTheFirstFrontKeyOnEveryLine) {
    using BuildFn = const BuildData& (*)();
    for (BuildFn build :
         {BuildFn{catalogue_ZB84N03}, BuildFn{catalogue_ZB84F02}, BuildFn{catalogue_ZB84X09}}) {
        SCOPED_TRACE(build().name);
        DisplayBench b(build());
        ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeStatus, 98, 1, 7)}), "");
        ASSERT_TRUE(b.rt.start());
        b.rt.tick();
        EXPECT_EQ(b.rt.unit(98).dout(12), 0);
        b.rt.press_key(device::FrontKey::kKey1);
        for (int n = 0; n < 5; ++n) {
            b.rt.tick();
        }
        EXPECT_EQ(b.rt.unit(98).dout(12), 1) << "held for five ticks";
        b.rt.release_key(device::FrontKey::kKey1);
        b.rt.tick();
        b.rt.tick();
        EXPECT_EQ(b.rt.unit(98).dout(12), 0) << "released";
    }
}

TEST(DeviceDisplay, StartEventAsksForTheSchemesWhichAReloadKeeps) {
    DisplayBench b;
    Screen& screen = device_display().screen();
    screen.select_colour_scheme(1);
    ASSERT_EQ(post_start_event(), 0);
    const Event* e = next_event();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value1, 6148u);
    EXPECT_EQ(e->value2, 160u);
    EXPECT_EQ(e->reference, screen.schemes.data());
    // The consumer answers by filling the table; the reload keeps the scheme number.
    screen.schemes[1][0] = embgfx::rgb(1, 2, 3);
    screen.select_colour_scheme(-1);
    EXPECT_EQ(screen.colour_of_code(255), embgfx::rgb(1, 2, 3));
    while (post_start_event() == 0) {
    }
    EXPECT_EQ(post_start_event(), 1) << "a full ring is reported";
}

TEST(CallpgBlock, CallsOnlyPagesOfPageTypesOnARisingEdge) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeCallpg, 90, 1, 1), DisplayBench::block(kTypeText, 100, 3, 0),
                         DisplayBench::block(kTypeValarm, 41, 1, 10)}),
              "");
    ASSERT_TRUE(b.rt.start());
    DisplayWords& d = display_words();
    struct Case {
        float target;
        int16_t in_view;
        int16_t want;
    } cases[] = {{100, 0, 0}, {41, 0, 41}, {41, 41, 0}, {2000, 0, 0}, {-1, 0, 0}, {55, 0, 0}};
    for (const Case& c : cases) {
        d.call_target = 0;
        d.page_in_view = c.in_view;
        b.set_ain(90, 1, c.target);
        b.set_din(90, 1, 0);
        b.calc(90);
        b.set_din(90, 1, 1);
        b.calc(90);
        EXPECT_EQ(d.call_target, c.want) << c.target;
    }
    d.call_target = 0;
    b.set_ain(90, 1, 41);
    b.calc(90); // held: no edge
    EXPECT_EQ(d.call_target, 0);
}

TEST(VidleBlock, ClockAfterTheIdleTimeEndsOnRelease) {
    DisplayBench b;
    ASSERT_EQ(b.rt.load({DisplayBench::block(kTypeVidle, 88, 0, 1)}), "");
    EXPECT_EQ(b.rt.write(single_write(88, 1251, 2)), 0); // "Time" 2 s: 20 calcs
    EXPECT_EQ(b.rt.write(single_write(88, 1251, 0)), 108);
    ASSERT_TRUE(b.rt.start());
    b.set_din(88, 1, 0);
    DisplayWords& d = display_words();
    for (int i = 1; i < 20; ++i) {
        b.calc(88);
        ASSERT_EQ(b.rt.unit(88).dout(1), 0) << i;
    }
    b.calc(88);
    EXPECT_EQ(b.rt.unit(88).dout(1), 1);
    EXPECT_TRUE(d.idle_clock_shown);
    d.touch = 1;
    b.calc(88);
    EXPECT_EQ(b.rt.unit(88).dout(1), 1) << "touching the clock does not end it";
    d.touch = 0;
    b.calc(88);
    EXPECT_EQ(b.rt.unit(88).dout(1), 0) << "its release does";
    EXPECT_FALSE(d.idle_clock_shown);
}

} // namespace
} // namespace zm::blockserver::display
