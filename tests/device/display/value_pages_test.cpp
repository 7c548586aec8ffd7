// The value list page of VWERT and the trend page of VTREND over blocks run through the device
// runtime: lines, the key-1 lines, the cursor rule, scrolling and zooming the trend, and the
// cascades of trend blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blockserver/display/trend_page.h"
#include "blockserver/display/value_list_page.h"
#include "blockserver/display/vtrend.h"
#include "blockserver/display/vwert.h"
#include "tests/device/display/display_bench.h"
#include "tests/platform/embgfx/golden.h"
#include "tests/support/decimal_comma.h"

namespace zm::blockserver::display {
namespace {

struct Bench {
    device::DeviceRuntime rt;
    Bench() {
        reset_device_display();
        state().language = 1;
    }
    // The body of a destructor runs before the members are destroyed, so the display is reset
    // while rt still exists.
    ~Bench() { reset_device_display(); }
    // Trailing blanks are cut, so a blank line compares equal to an empty string. Leading blanks
    // stay and belong to the expected texts.
    static std::string text(int layout, int slot) {
        std::string t = device_display().screen().table_line(layout, slot).text;
        while (!t.empty() && t.back() == ' ') {
            t.pop_back();
        }
        return t;
    }
};

// ---- Value list page.

// One VWERT 100 with the given line kinds; names "Line n", units "U" for the analog lines.
struct ListBench : Bench {
    // kinds must have six entries, as the loop over the record reads kinds[0] to kinds[5] whatever
    // its size.
    explicit ListBench(const std::vector<uint8_t>& kinds) {
        EXPECT_EQ(rt.load({DisplayBench::block(kTypeVwert, 100, 7, 9)}), "");
        for (size_t n = 0; n < kinds.size(); ++n) {
            EXPECT_EQ(rt.write(single_write(100, static_cast<int>(3006 + n), kinds[n])), 0);
        }
        EXPECT_TRUE(rt.start());
        // The block is calculated once, before the test fills in its record. The page cycles below
        // do not call calc(), so the names and values set by hand are what the page shows.
        rt.calc(100);
        VwertRecord* r = vwert_record(100);
        for (int i = 0; i < 6; ++i) {
            std::snprintf(r->name[i], 16, "Line %d", i + 1);
            std::snprintf(r->unit[i], 16, "%s", kinds[static_cast<size_t>(i)] == kLineAnalog ? "U" : "on");
            r->digital_edit[i].display = r->analog_edit[i].display = 0;
        }
        list_page_open(device_display(), oppage_head(100));
    }
    static VwertRecord& record() { return *vwert_record(100); }
    // Tests that read the text run several ticks, not one: eight by default, or a chosen number
    // such as the 14 that stay within the hold after a key action.
    static void cycle(int ticks = 8) {
        for (int n = 0; n < ticks; ++n) {
            list_page_cycle(device_display(), nullptr);
        }
    }
};

// A value list page with a line of each kind, drawn: its lines and picture are checked.
void expect_lines_of_each_kind() {
    ListBench b({kLineAnalog, kLineDigital, kLineRadio, kLineMenu, kLineTime, kLineAnalog});
    VwertRecord& r = ListBench::record();
    // With two decimals 12.345 is rounded for display and appears as 12.35.
    r.analog[0] = 12.345f;
    r.analog_edit[0].decimals = 2;
    r.digital[1] = 1;
    r.digital[2] = 1;
    r.analog_edit[5].display = 2; // hidden
    // Set by hand to announce new values, since the record was changed without a calculation.
    r.head.updated = 1;
    device_display().screen().redraw_all();
    // The constructor has already opened the page with the untouched record; opening it again
    // starts it from the values set above.
    list_page_open(device_display(), oppage_head(100));
    ListBench::cycle();
    EXPECT_EQ(device_display().screen().layout(), 8);
    EXPECT_EQ(Bench::text(8, 8), "Line 1 =    12.35 U");
    EXPECT_EQ(Bench::text(8, 9), "on") << "a digital line shows the text for its value";
    EXPECT_EQ(Bench::text(8, 10), "on \xA4");
    EXPECT_EQ(Bench::text(8, 11), "Line 4 \xA0\xA0");
    EXPECT_EQ(Bench::text(8, 13), "") << "hidden";
    EXPECT_EQ(Bench::text(8, 1), "") << "no next page";
    EXPECT_EQ(list_fields().fields[2].kind, kFieldFloat);
    EXPECT_EQ(list_fields().fields[4].kind, 102);
    device_display().screen().refresh(0);
    // An empty string means that the picture matches, so any other result is printed by the failed
    // check.
    EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "page_value_list.png"), "");
}

TEST(ValueListPage, LinesOfEachKind) { expect_lines_of_each_kind(); }

// The device's page is the same whatever locale the host that runs it set: "12.35", never
// "12,35", on the screen and in the picture.
TEST(ValueListPage, LinesOfEachKindInAGermanHost) {
    zm::test::GermanLocale german;
    // Without the locale the run below would pass without testing anything, so the test stops
    // here.
    ASSERT_TRUE(german.ok());
    expect_lines_of_each_kind();
}

TEST(ValueListPage, RadioGroupsEndAtAnotherKindAndPushButtonsFollowTheKey) {
    ListBench b({kLineRadio, kLineRadio, kLineToggle, kLineRadio, kLinePushButton, kLineAnalog});
    VwertRecord& r = ListBench::record();
    r.digital[0] = 1;
    r.digital[3] = 1;
    // The last two arguments are the first tick of a press and whether the key is down: true, true
    // is the press, false, true the hold and false, false the release.
    list_page_key(device_display(), 2, true, true); // line 2
    EXPECT_EQ(r.digital[0], 0);
    EXPECT_EQ(r.digital[1], 1);
    EXPECT_EQ(r.digital_edit[0].done, 1);
    EXPECT_EQ(r.digital[3], 1) << "behind the toggle line: another group";
    list_page_key(device_display(), 3, true, true);
    EXPECT_EQ(r.digital[2], 1);
    list_page_key(device_display(), 3, false, true);
    EXPECT_EQ(r.digital[2], 1) << "a toggle acts on the first tick only";

    list_page_key(device_display(), 5, true, true);
    EXPECT_EQ(r.digital[4], 1);
    list_page_key(device_display(), 5, false, true);
    EXPECT_EQ(r.digital[4], 1) << "held";
    list_page_key(device_display(), 5, false, false);
    EXPECT_EQ(r.digital[4], 0) << "released";

    // A key action holds the redrawing for 15 ticks.
    r.digital[5] = 0;
    r.analog[5] = 7;
    r.head.updated = 1;
    // 14 ticks are still within the hold, so slot 13 stays empty. The next eight make 22, which is
    // past it, and the line is drawn.
    ListBench::cycle(14);
    EXPECT_EQ(Bench::text(8, 13), "");
    ListBench::cycle(8);
    EXPECT_EQ(Bench::text(8, 13), "Line 6 =      7.0 U");
}

// Positions 1 and 8 are the page links and 2 to 7 the six lines. The function returns the given
// position if it can be selected, else the next one in the given direction, and 0 when going down
// runs past the end.
TEST(ValueListPage, LinksAreSelectableOnlyWithNeighbours) {
    ListBench b({kLineAnalog, kLineAnalog, kLineAnalog, kLineAnalog, kLineAnalog, kLineAnalog});
    VwertRecord& r = ListBench::record();
    EXPECT_EQ(list_page_skip(oppage_head(100), 1, 1), 2);
    EXPECT_EQ(list_page_skip(oppage_head(100), 8, 1), 0);
    EXPECT_EQ(list_page_skip(oppage_head(100), 8, -1), 7) << "Up from the wrap";
    r.analog_edit[0].display = 1;
    EXPECT_EQ(list_page_skip(oppage_head(100), 1, 1), 3);
    // With both neighbours set, the links are selectable themselves and come back unchanged.
    r.next_page = 101;
    r.prev_page = 102;
    EXPECT_EQ(list_page_skip(oppage_head(100), 1, 1), 1);
    EXPECT_EQ(list_page_skip(oppage_head(100), 8, 1), 8);
}

// ---- Trend page.

struct TrendBench : Bench {
    // VTRENDs 100.. with X1 from the given sources; their rings filled by the test.
    explicit TrendBench(std::vector<device::InputSource> x1) {
        std::vector<device::BlockEntry> list;
        for (size_t n = 0; n < x1.size(); ++n) {
            auto e = DisplayBench::block(kTypeVtrend, static_cast<int>(100 + n), 1, 4);
            // A source is a block and its output: {100, 1} is output 1 of block 100, and {0, 0}
            // leaves X1 unconnected.
            e.analog[0] = x1[n];
            // The blocks form one chain in load order: 100 has no predecessor, 101 has 100.
            e.predecessor = n == 0 ? 0 : static_cast<int>(99 + n);
            list.push_back(e);
        }
        EXPECT_EQ(rt.load(list), "");
        EXPECT_TRUE(rt.start());
    }
    // Puts `count` samples 0, 1, 2, ... (per mille = the sample) into a block's ring.
    static void fill(int block, int count, int first = 0) {
        // count must not exceed the ring's size, because the loop index is not wrapped. A full
        // ring leaves write_index at 0 while count stays at kTrendPoints, which is how full
        // differs from empty.
        TrendRing* ring = vtrend_ring(block);
        for (int k = 0; k < count; ++k) {
            ring->positions[k] = static_cast<int16_t>(first + k);
            ring->samples[k] = static_cast<float>(first + k);
        }
        ring->count = static_cast<int16_t>(count);
        ring->write_index = static_cast<int16_t>(count % kTrendPoints);
    }
    // Each character is one call with a fresh KeyState, so nothing carries over from the key
    // before. The result is that of the last character; earlier ones are dropped.
    static int keys(const char* script) {
        int result = 0;
        for (const char* c = script; *c; ++c) {
            KeyState k;
            k.up = *c == 'U';
            k.down = *c == 'D';
            k.enter = *c == 'E';
            k.escape = *c == 'X' ? 2 : 0;
            // u: Up held past the fast count; r: the same count decaying after the release.
            k.up_hold = *c == 'u' || *c == 'r' ? 10 : 0;
            // Only idle_ticks tells a released key from a held one here, as up_hold is 10 for
            // both.
            k.idle_ticks = *c == 'r' ? 1 : 0;
            result = trend_page_keys(device_display(), k);
        }
        return result;
    }
};

TEST(TrendPage, NavigationStates) {
    TrendBench b({{0, 0}});
    TrendBench::fill(100, 10);
    trend_page_open(device_display(), oppage_head(100));
    struct Case {
        const char* keys;
        int16_t state;
    };
    // "DEDE" step by step: Down selects the zoom switch, Enter turns the zoom on and stays there,
    // Down now reaches the zoom control, and Enter goes into it. With the zoom off, the second
    // Down selects scrolling instead, as in "DD".
    const Case cases[] = {
        {"U", kTrendScrollSelected}, {"UU", kTrendZoomSwitch}, {"UUU", kTrendIdle}, {"D", kTrendZoomSwitch},
        {"DD", kTrendScrollSelected}, {"UE", kTrendScrolling}, {"UEE", kTrendScrollSelected},
        {"DE", kTrendZoomSwitch}, {"DEU", kTrendIdle}, {"DED", kTrendZoomSelected},
        {"DEDE", kTrendZooming},
    };
    for (const Case& c : cases) {
        // The view keeps its state from one script to the next, so each case first has to be
        // brought back to idle with the zoom off.
        TrendBench::keys("X");
        TrendBench::keys("DDDD"); // any state back to 0 through the wrap of the cycle
        // Four Downs need not end at idle: with the zoom off the cycle has three states, so from
        // idle they end on the zoom switch and two more are needed.
        while (trend_page_view().navigation != kTrendIdle) {
            TrendBench::keys("D");
        }
        // The zoom starts off for every case.
        if (trend_page_view().zoom > 0) {
            // Enter on the zoom switch toggles, so this turns the zoom off. It must not run when
            // the zoom is already off.
            TrendBench::keys("DE");
            TrendBench::keys("X");
        }
        TrendBench::keys(c.keys);
        EXPECT_EQ(trend_page_view().navigation, c.state) << c.keys;
    }
    // The last case ended inside the zoom control; one Escape leaves from there and resets the
    // navigation to idle.
    EXPECT_EQ(TrendBench::keys("X"), 1);
    EXPECT_EQ(trend_page_view().navigation, kTrendIdle);
    EXPECT_EQ(TrendBench::keys("E"), 1) << "Enter with nothing selected leaves";
}

TEST(TrendPage, ScrolledBackTheViewStaysUntilTheOffsetIsZero) {
    TrendBench b({{0, 0}});
    TrendBench::fill(100, 40);
    device_display().screen().redraw_all();
    trend_page_open(device_display(), oppage_head(100));
    EXPECT_EQ(trend_page_view().graph_count, 40);
    EXPECT_EQ(Bench::text(5, 4), "0.0 S") << "a second a sample";
    // U selects scrolling, E goes into it, and each further U moves one sample back, so 40 - 2 =
    // 38 points remain in the graph.
    TrendBench::keys("UEUU");
    EXPECT_EQ(trend_page_view().offset, 2);
    EXPECT_EQ(trend_page_view().graph_count, 38);
    // A copy, because the view's own buffer is filled again when the new sample arrives.
    std::vector<int16_t> shown(trend_page_view().graph, trend_page_view().graph + 38);

    // A new sample comes in: the view moves with it.
    TrendRing* ring = vtrend_ring(100);
    // The sample is stored by hand in the next free slot, with count and write_index moved on and
    // the record marked as updated.
    ring->positions[40] = 500;
    ring->count = 41;
    ring->write_index = 41;
    vtrend_record(100)->head.updated = 1;
    trend_page_cycle(device_display(), nullptr);
    // The offset counts back from the newest sample, so it grows from 2 to 3 to keep the same 38
    // points: 41 - 3. At a second a sample the label becomes -3.0 S.
    EXPECT_EQ(trend_page_view().offset, 3);
    EXPECT_EQ(std::vector<int16_t>(trend_page_view().graph, trend_page_view().graph + 38), shown);
    EXPECT_EQ(Bench::text(5, 4), "-3.0 S");

    // The navigation is still in scrolling, so each Down goes one sample towards the newest.
    TrendBench::keys("DDD");
    EXPECT_EQ(trend_page_view().offset, 0);
    ring->positions[41] = 600;
    ring->count = 42;
    ring->write_index = 42;
    vtrend_record(100)->head.updated = 1;
    trend_page_cycle(device_display(), nullptr);
    EXPECT_EQ(trend_page_view().graph_count, 42) << "live again";
    TrendBench::keys("u");
    EXPECT_EQ(trend_page_view().offset, 25) << "held: 25 samples a step";
    TrendBench::keys("uu");
    // 75 lies beyond the 42 samples stored: the offset is limited by the size of the ring, not by
    // its filling.
    EXPECT_EQ(trend_page_view().offset, 75);
    TrendBench::keys("rrr");
    EXPECT_EQ(trend_page_view().offset, 75) << "a key let go moves nothing";
    // Twelve steps of 25 from 75 would give 375 and are cut to 249.
    TrendBench::keys("uuuuuuuuuuuu");
    EXPECT_EQ(trend_page_view().offset, 249) << "one ring: at most 249 back";
}

// Each bench has its own scope, so its runtime is gone and the display reset before the next one
// loads the same block numbers.
TEST(TrendPage, CascadedRingsAndCircularCascadesAreRefused) {
    {
        // 101 takes X-125 of 100: it holds the older samples.
        TrendBench b({{0, 0}, {100, 1}});
        EXPECT_EQ(vtrend_record(100)->next_page, 101);
        TrendBench::fill(100, 250, 1000);
        TrendBench::fill(101, 250, 0);
        trend_page_open(device_display(), oppage_head(100));
        EXPECT_EQ(trend_page_view().rings, 2);
        TrendBench::keys("UE");
        // 20 steps of 25 would reach 500; the limit for two rings of 250 is one less, 499.
        for (int n = 0; n < 20; ++n) {
            TrendBench::keys("u");
        }
        EXPECT_EQ(trend_page_view().offset, 499);
    }
    {
        // Each feeds the other: only one link stands, and the page reaches each ring once.
        TrendBench b({{101, 1}, {100, 1}});
        const int16_t a = vtrend_record(100)->next_page, c = vtrend_record(101)->next_page;
        // The two checks together demand exactly one link and leave open which of them stands.
        EXPECT_FALSE(a == 101 && c == 100) << "a circle of two";
        EXPECT_TRUE(a == 101 || c == 100);
        trend_page_open(device_display(), oppage_head(100));
        // The number depends on the link that was kept: block 100 may lead on to 101 or stand
        // alone.
        EXPECT_LE(trend_page_view().rings, 2);
    }
    {
        TrendBench b({{100, 1}});
        EXPECT_EQ(vtrend_record(100)->next_page, 0) << "a block feeding itself";
    }
}

TEST(TrendPage, TimeLabelsZoomAndPicture) {
    TrendBench b({{0, 0}});
    TrendBench::fill(100, 120);
    for (int k = 0; k < 120; ++k) {
        // A sawtooth in steps of 20 samples: from 500 down to 120 in the even stretches and up to
        // 880 in the odd ones. Only the positions change; samples keep the values from fill().
        vtrend_ring(100)->positions[k] = static_cast<int16_t>(500 + 400 * ((k / 20) % 2 ? 1 : -1) * (k % 20) / 20);
    }
    device_display().screen().redraw_all();
    trend_page_open(device_display(), oppage_head(100));
    // The time axis spans the whole ring of 250 samples at a second each, although only 120 are
    // filled.
    EXPECT_EQ(Bench::text(5, 3), "-250.0 S");
    EXPECT_EQ(Bench::text(5, 4), "0.0 S");
    EXPECT_EQ(Bench::text(5, 6), " 100.0");
    TrendBench::keys("DEDE"); // zoom on, into the zoom control
    TrendBench::keys("UU");
    // Switching the zoom on gives 1 and each Up adds one. At 3 the value axis shows a quarter of
    // its range, 25.0 to 50.0.
    EXPECT_EQ(trend_page_view().zoom, 3);
    EXPECT_EQ(Bench::text(5, 5), "  25.0");
    EXPECT_EQ(Bench::text(5, 6), "  50.0");
    device_display().screen().refresh(0);
    EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "page_trend.png"), "");
}

} // namespace
} // namespace zm::blockserver::display
