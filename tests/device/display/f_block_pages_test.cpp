// The F line's operating pages of block types on its 160 x 80 display: controllers,
// outputs, bargraphs, programmer profiles, trends and cascades, with golden pictures.
#include "tests/device/display/f_bench.h"

namespace zm::blockserver::fline {
namespace {

struct FControllerBench : FBench {
    explicit FControllerBench(int16_t type = display::kTypeContr) {
        std::vector<device::InputSource> analog(type == display::kTypeContrPlus ? 11 : 10);
        analog[0] = {100, 1};
        EXPECT_EQ(rt.load({{1, 100, 1, 0, {{0, 0}}, {}},
                           {type, 200, 1, 100, analog, std::vector<device::InputSource>(22)}}),
                  "");
        EXPECT_TRUE(rt.start());
        rt.unit(100).set_aout(1, 42.5f);
        rt.calc(200);
    }
    static blocks::ControllerPage page() {
        blocks::ControllerPage p;
        std::memcpy(static_cast<void*>(&p), display::oppage_head(200), sizeof p);
        return p;
    }
    static void edit(void (*f)(blocks::ControllerPage&)) {
        blocks::ControllerPage p = page();
        f(p);
        std::memcpy(static_cast<void*>(display::oppage_head(200)), &p, sizeof p);
    }
    void open() {
        fline_oppage_select(200, display::oppage_head(200));
        settle();
    }
};

TEST(FBlockPages, ControllerPageEditsTheSetpointAndOpensItsSubPage) {
    FControllerBench b;
    b.edit([](blocks::ControllerPage& p) {
        p.bar_low = 0;
        p.bar_high = 100;
        p.bar_value = 42.5f;
    });
    b.open();
    b.print("controller page");
    ASSERT_EQ(f_oppage().kind->layout, 1);
    const std::vector<std::string> lines = b.lines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[5], "W     =       100");
    EXPECT_EQ(lines[6], "Y     =       100");
    EXPECT_EQ(lines[2], "Opt.  =        ->");
    for (const std::string& l : lines) EXPECT_LE(l.size(), 22u) << l << ": the line keeps clear of the bar";
    EXPECT_EQ(b.golden("f_page_controller.png"), "");

    // To the setpoint (field 4; the cascade selector of a controller outside a cascade and the
    // setpoint switch are locked), one step down, Enter: the record carries it to the block.
    b.keys("DD");
    EXPECT_EQ(f_oppage().cursor, 4);
    EXPECT_EQ(b.cursor(), 5);
    b.keys("ED");
    EXPECT_TRUE(f_oppage().editing);
    EXPECT_EQ(b.lines()[5], "W     =        99") << "the value edits in place";
    b.keys("E");
    EXPECT_FALSE(f_oppage().editing);
    EXPECT_FLOAT_EQ(b.page().w_entry.value, 99.0f);
    EXPECT_EQ(b.page().w_entry.done, 0) << "the block's calc took the setpoint";
    b.rt.calc(200);
    EXPECT_FLOAT_EQ(b.page().w_entry.value, 99.0f);

    // Field 1 opens the sub-page; Enter without a field goes back to the controller page.
    b.keys("U");
    EXPECT_EQ(f_oppage().cursor, 1);
    b.keys("E");
    ASSERT_EQ(f_oppage().kind->layout, 7);
    b.print("controller sub-page");
    EXPECT_EQ(b.lines()[0].substr(0, 7), "W     =");
    b.keys("E");
    EXPECT_EQ(f_oppage().kind->layout, 1);
    EXPECT_EQ(f_oppage().cursor, 0);
}

TEST(FBlockPages, BarsOfEmptyOrReversedRangesStayInTheirBox) {
    // A record of its own, so no calc resets the range: equal ends, a range turned round,
    // values far outside. No division by an empty range, and the bar keeps to its box
    // (outline in column 138, the bar in columns 140..155, rows 11..76).
    FBench b;
    enum Fill { kEmpty, kHalf, kFull };
    struct Case {
        float value, low, high;
        Fill fill;
    };
    const Case cases[] = {
        {5, 0, 0, kFull}, {0, 0, 0, kEmpty}, {-5, 7, 7, kEmpty}, {1e9f, 0, 100, kFull},
        {-1e9f, 0, 100, kEmpty}, {50, 100, 0, kHalf}, {50, 0, 100, kHalf},
    };
    static blocks::ControllerPage rec;
    for (const Case& c : cases) {
        rec = blocks::ControllerPage{};
        rec.type = display::kTypeContr;
        std::memcpy(rec.title, "PI", 2);
        rec.bar_value = c.value;
        rec.bar_low = c.low;
        rec.bar_high = c.high;
        fline_oppage_select(200, reinterpret_cast<display::OppageHead*>(&rec));
        for (int n = 0; n < 3; ++n) {
            f_menu().keys = display::MenuKeys{};
            fline_oppage_loop();
            f_display_tick();
        }
        const FDisplay& d = f_screen().display;
        int set = 0;
        for (int y = 11; y <= 76; ++y) set += d.pixel(147, y) ? 1 : 0;
        const std::string what = std::to_string(c.value) + " on " + std::to_string(c.low) + ".." + std::to_string(c.high);
        const int low[] = {0, 26, 60}, high[] = {0, 39, 66};
        EXPECT_GE(set, low[c.fill]) << what;
        EXPECT_LE(set, high[c.fill]) << what;
        for (int y = 9; y < 79; ++y) {
            EXPECT_FALSE(d.pixel(137, y)) << what;
            EXPECT_TRUE(d.pixel(138, y)) << what;
        }
    }
}

TEST(FBlockPages, OutputPageOfAnInput) {
    FBench b;
    // The F line fits its own analog inputs by the hardware flags: fit them all.
    ASSERT_EQ(blockserver::set_hardware(1, 0, 0), 0);
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeAinp1, 61, 1, 2)}), "");
    ASSERT_EQ(b.rt.write(display::single_write(61, 3000, 40)), 0); // a type with a page
    ASSERT_TRUE(b.rt.start());
    b.rt.calc(61);
    ASSERT_NE(display::oppage_head(61), nullptr);
    fline_oppage_select(61, display::oppage_head(61));
    b.settle();
    b.print("output page");
    const std::vector<std::string> lines = b.lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1], "x0    =       0.0");
    EXPECT_EQ(lines[2], "x100  =     100.0");
    EXPECT_EQ(lines[3], "fail  =       off");
    EXPECT_EQ(lines[4].substr(0, 7), "Y     =");
    EXPECT_EQ(b.golden("f_page_output.png"), "");
    b.keys("D");
    EXPECT_EQ(b.cursor(), 4) << "the output value is the first field";
}

// A VBAR block 100 across (position 0) or upright, its bars at 50 and 25 on 0..100, its
// limit marks at 80 and 50 (one on each bar; the others off the scale), the second value
// shown only.
display::VbarRecord* open_vbar(FBench& b, int16_t position) {
    EXPECT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVbar, 100, 8, 3)}), "");
    EXPECT_EQ(b.rt.write(display::single_write(100, 3000 + 4, position)), 0);
    b.name(100, "Tanks");
    b.name(100, "Flow", 2);
    b.name(100, "m3/h", 3);
    b.name(100, "Level", 4);
    b.name(100, "m", 5);
    EXPECT_TRUE(b.rt.start());
    b.rt.calc(100);
    display::VbarRecord* r = display::vbar_record(100);
    r->edit[0].display = r->edit[1].display = 0;
    r->bars[0].value = 50;
    r->bars[1].value = 25;
    r->edit[1].display = 1;
    r->marks[0] = 80;
    r->marks[1] = display::kNoMark;
    r->marks[2] = -5;
    r->marks[3] = 50;
    fline_oppage_select(100, display::oppage_head(100));
    b.settle();
    return r;
}

TEST(FBlockPages, BargraphPagesAcrossAndUpright) {
    for (int16_t position : {0, 1}) {
        FBench b;
        open_vbar(b, position);
        b.print(position ? "bargraph upright" : "bargraph across");
        EXPECT_EQ(b.lines()[0], position ? "Flow  =       0.0" : "Flow  =       0.0 m3/h");
        EXPECT_EQ(b.lines()[position ? 1 : 3], position ? "m3/h 0.0   ..   100.0" : "0.0                  100.0");
        EXPECT_EQ(f_screen().display.page.page_type, position ? 3 : 4);
        EXPECT_EQ(b.golden(position ? "f_page_bargraph_upright.png" : "f_page_bargraph.png"), "");
        b.keys("D");
        EXPECT_EQ(f_oppage().cursor, 1);
        b.keys("D");
        EXPECT_EQ(f_oppage().cursor, 0) << "a locked second value is passed over";
        b.keys("DEU");
        EXPECT_TRUE(f_oppage().editing);
        b.keys("E");
        EXPECT_FLOAT_EQ(b.rt.unit(100).fp(1), 0.1f) << "the edited start value reached the block";
    }
}

TEST(FBlockPages, BargraphLimitMarksFollowTheirValues) {
    // Each bar's strip shows only its marks on the scale, one pixel line where the bar would
    // end at the mark; a moved mark leaves nothing behind.
    struct Strip {
        int x, y, width, height;
    };
    struct Case {
        int16_t position;
        Strip strips[2];
        int at[2];    // column (across) or row (upright) of marks 80 and 50
        int moved;    // where mark 80 stands once moved to 20
    };
    const Case cases[] = {
        {0, {{4, 32, 152, 3}, {4, 68, 152, 3}}, {126, 80}, 35},
        {1, {{114, 11, 3, 66}, {137, 11, 3, 66}}, {23, 43}, 63},
    };
    for (const Case& c : cases) {
        FBench b;
        display::VbarRecord* r = open_vbar(b, c.position);
        const FDisplay& d = f_screen().display;
        // The places of set pixels in a strip, along the bar's direction; every pixel across
        // the strip is set there.
        auto marks = [&](const Strip& s) {
            std::vector<int> at;
            const bool across = s.width > s.height;
            for (int i = 0; i < (across ? s.width : s.height); ++i) {
                int set = 0;
                for (int j = 0; j < (across ? s.height : s.width); ++j)
                    set += d.pixel(across ? s.x + i : s.x + j, across ? s.y + j : s.y + i) ? 1 : 0;
                if (set != 0) {
                    EXPECT_EQ(set, across ? s.height : s.width) << "a mark crosses its strip";
                    at.push_back(across ? s.x + i : s.y + i);
                }
            }
            return at;
        };
        const std::string what = c.position ? "upright" : "across";
        EXPECT_EQ(marks(c.strips[0]), std::vector<int>{c.at[0]}) << what;
        EXPECT_EQ(marks(c.strips[1]), std::vector<int>{c.at[1]}) << what;
        r->marks[0] = 20;
        b.settle();
        EXPECT_EQ(marks(c.strips[0]), std::vector<int>{c.moved}) << what;
        r->marks[0] = 150; // above the scale
        b.settle();
        EXPECT_EQ(marks(c.strips[0]), std::vector<int>{}) << what;
        EXPECT_EQ(marks(c.strips[1]), std::vector<int>{c.at[1]}) << what;
    }
}

TEST(FBlockPages, ALimitMarkThatLeavesTheScaleAtAnEndLeavesNoTrace) {
    // Mark 80 of the first bar put at each end of the range and next to them, then moved off
    // the scale below and above: the page is then the one of the mark off the scale from the
    // start, across and upright (a mark at an end itself is no mark on the strip).
    for (int16_t position : {0, 1}) {
        const std::string what = position ? "upright" : "across";
        FBench b;
        display::VbarRecord* r = open_vbar(b, position);
        r->marks[0] = -5;
        b.settle();
        const std::vector<embgfx::Colour> off = mono_picture(f_screen().display).pixels();
        for (const float end : {0.0f, 5.0f, 95.0f, 100.0f}) {
            for (const float leave : {-5.0f, 105.0f}) {
                r->marks[0] = end;
                b.settle();
                if (end > 0.0f && end < 100.0f) {
                    EXPECT_FALSE(mono_picture(f_screen().display).pixels() == off)
                        << what << ": the mark at " << end;
                }
                r->marks[0] = leave;
                b.settle();
                EXPECT_TRUE(mono_picture(f_screen().display).pixels() == off)
                    << what << ": a mark at " << end << " moved to " << leave;
            }
        }
    }
}

TEST(FBlockPages, ProfilePageOfAProgrammer) {
    FBench b;
    ASSERT_EQ(b.rt.load({{blocks::kTypeAprogd, 300, 1, 0, {{0, 0}}, {}},
                         {blocks::kTypeAprog, 200, 1, 300, {{0, 0}, {300, 1}, {0, 0}, {0, 0}, {0, 0}},
                          std::vector<device::InputSource>(9)}}),
              "");
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_float(300, 1000, 10.0f), &bad), 0);
    ASSERT_TRUE(b.rt.start());
    b.rt.calc(300);
    b.rt.calc(200);
    fline_oppage_select(200, display::oppage_head(200));
    b.settle();
    b.print("profile page");
    EXPECT_EQ(f_screen().display.page.page_type, 2);
    const std::vector<std::string> lines = b.lines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[1], "ProgNo=         1");
    EXPECT_EQ(lines[3], "Segm  =         1");
    EXPECT_EQ(lines[5], "Mode  =      Auto");
    EXPECT_EQ(b.golden("f_page_profile.png"), "");
    // Enter on the first field asks the block for the next programmer of its chain.
    b.keys("D");
    ASSERT_EQ(f_oppage().cursor, 1);
    f_menu().keys = display::MenuKeys{};
    f_menu().keys.enter = 2;
    fline_oppage_loop();
    blocks::ProgrammerPage p;
    std::memcpy(static_cast<void*>(&p), display::oppage_head(200), sizeof p);
    EXPECT_EQ(p.reresolve_request, 1);
    EXPECT_FALSE(f_oppage().editing);
}

// A VTREND's ring as the block leaves it after 250 samples: the newest (index 249) last,
// `point(i)` the per-mille position and the sample of index i.
void fill_ring(int block, int16_t (*point)(int)) {
    display::TrendRing* ring = display::vtrend_ring(block);
    ASSERT_NE(ring, nullptr);
    auto* at = reinterpret_cast<uint8_t*>(ring);
    for (int i = 0; i < display::kTrendPoints; ++i) {
        const int16_t p = point(i);
        const float x = static_cast<float>(p) / 10;
        std::memcpy(at + offsetof(display::TrendRing, positions) + 2 * i, &p, 2);
        std::memcpy(at + offsetof(display::TrendRing, samples) + 4 * i, &x, 4);
    }
    const int16_t count = display::kTrendPoints, write = 0, last = 249;
    std::memcpy(at + offsetof(display::TrendRing, count), &count, 2);
    std::memcpy(at + offsetof(display::TrendRing, write_index), &write, 2);
    std::memcpy(at + offsetof(display::TrendRing, last_written), &last, 2);
}

// One tick of the shown page alone (no calc) with a key (D, U, E; anything else none) and
// its refresh.
int page_step(char c, int hold = 1) {
    display::MenuKeys k;
    if (c == 'D') { k.down = true; k.down_hold = static_cast<int16_t>(hold); }
    if (c == 'U') { k.up = true; k.up_hold = static_cast<int16_t>(hold); }
    if (c == 'E') k.enter = 2;
    f_menu().keys = k;
    const int r = fline_oppage_loop();
    f_display_tick();
    return r;
}

std::vector<int> graph_column(int x) {
    const FDisplay& d = f_screen().display;
    std::vector<int> rows;
    for (int y = 9; y <= 68; ++y)
        if (d.pixel(x, y)) rows.push_back(y);
    return rows;
}

TEST(FBlockPages, TrendPageScrollsAndZoomsWithItsKeys) {
    FBench b;
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVtrend, 100, 1, 4)}), "");
    b.name(100, "Temp");
    ASSERT_TRUE(b.rt.start());
    // Samples alternating between 80 % and 0 %, the newest (249) at 80 %. The page runs
    // without the block's calc, so the ring stays as set.
    fill_ring(100, [](int i) -> int16_t { return i % 2 ? 800 : 0; });
    auto step = [](char c) { return page_step(c); };
    auto column = graph_column;
    fline_oppage_select(100, display::oppage_head(100));
    step('-');
    const FDisplay& d = f_screen().display;
    EXPECT_EQ(d.page.page_type, 5);
    // 80 % of 240 is 192: row 68 - 48 = 20; 0 % is row 68. Column 125 is the newest sample;
    // column 124 also joins the two points.
    EXPECT_EQ(column(125), (std::vector<int>{20}));
    EXPECT_EQ(column(124).size(), 49u);
    EXPECT_TRUE(d.pixel(60, 8) && d.pixel(60, 69)) << "the frame rows";
    EXPECT_EQ(b.golden("f_page_trend.png"), "");

    // Up selects the scroll control, Enter takes it into use, Up goes one sample back.
    EXPECT_EQ(step('U'), 0);
    EXPECT_EQ(f_screen().lines[0].attributes[0], kCellCursor);
    step('E');
    EXPECT_EQ(f_screen().lines[0].attributes[0], kCellCursorBlink);
    step('U');
    EXPECT_EQ(column(125), (std::vector<int>{68})) << "the edge stands one sample back";
    EXPECT_EQ(FBench::text(f_screen().lines[7]), "-1.0 S") << "the block samples once a second";
    EXPECT_EQ(FBench::text(f_screen().lines[5]), "-127.0 S");
    step('D');
    EXPECT_EQ(column(125), (std::vector<int>{20}));
    step('D');
    EXPECT_EQ(column(125), (std::vector<int>{20})) << "never ahead of the newest sample";
    // Enter ends the scrolling, Down twice reaches the zoom switch, Enter turns the zoom on:
    // a window of 60 units puts 192 above the plot (row 8) and 0 below it (row 69).
    step('E');
    step('D');
    step('D');
    EXPECT_EQ(FBench::text(f_screen().lines[1]), "Z off");
    step('E');
    EXPECT_EQ(FBench::text(f_screen().lines[1]), "Z on");
    EXPECT_EQ(FBench::text(f_screen().lines[2]), "Z 1");
    EXPECT_EQ(column(125), (std::vector<int>{})) << "the newest point lies on the frame row";
    // Down: zoom switch, zoom control, scroll control, none; Enter there leaves the page.
    step('D');
    EXPECT_EQ(f_screen().lines[2].attributes[0], kCellCursor);
    step('D');
    step('D');
    EXPECT_EQ(step('E'), 1);
}

TEST(FBlockPages, TrendPageScrollsBackThroughTheCascadeAndKeepsItsViewWhileScrolled) {
    // VTREND 100 at 80 %, the one cascaded behind it (101) with the older samples at 20 %.
    FBench b;
    device::BlockEntry behind = display::DisplayBench::block(display::kTypeVtrend, 101, 1, 4);
    behind.predecessor = 100;
    ASSERT_EQ(b.rt.load({display::DisplayBench::block(display::kTypeVtrend, 100, 1, 4), behind}), "");
    ASSERT_TRUE(b.rt.start());
    fill_ring(100, [](int) -> int16_t { return 800; });
    fill_ring(101, [](int) -> int16_t { return 200; });
    display::VtrendRecord* r = display::vtrend_record(100);
    r->next_page = 101;
    r->unit_code = 1;
    r->sample = 2.0f;
    r->decimals = 1;
    auto offset = [&] { return display::vtrend_record(100)->page_fields[1]; };
    fline_oppage_select(100, display::oppage_head(100));
    page_step('-');
    EXPECT_EQ(FBench::text(f_screen().lines[5]), "-252.0 S");
    EXPECT_EQ(FBench::text(f_screen().lines[7]), "0.0 S");
    // Into the scroll control, then held Up: 25 samples a tick, past the block's own 250.
    page_step('U');
    page_step('E');
    for (int n = 0; n < 8; ++n) page_step('U', 10);
    ASSERT_EQ(offset(), 200);
    EXPECT_EQ(graph_column(125), (std::vector<int>{20})) << "200 back: still the block's own ring";
    EXPECT_EQ(graph_column(76), (std::vector<int>{20})) << "249 back: the block's oldest";
    EXPECT_EQ(graph_column(74), (std::vector<int>{56})) << "251 back: the cascaded ring's 20 %";
    for (int n = 0; n < 4; ++n) page_step('U', 10);
    ASSERT_EQ(offset(), 300);
    // The count decaying after the key is let go scrolls nothing.
    display::MenuKeys released;
    released.up_hold = 10;
    released.idle_ticks = 1;
    f_menu().keys = released;
    fline_oppage_loop();
    EXPECT_EQ(offset(), 300);
    EXPECT_EQ(graph_column(125), (std::vector<int>{56}));
    EXPECT_EQ(FBench::text(f_screen().lines[6]), "[   20.0]") << "the value at the right edge";
    EXPECT_EQ(FBench::text(f_screen().lines[5]), "-852.0 S");
    EXPECT_EQ(FBench::text(f_screen().lines[7]), "-600.0 S");
    // The two rings hold 500 samples: the view ends with the last one at the right edge.
    for (int n = 0; n < 20; ++n) page_step('U', 10);
    EXPECT_EQ(offset(), 499);
    EXPECT_EQ(graph_column(125), (std::vector<int>{56}));
    EXPECT_EQ(graph_column(124), (std::vector<int>{})) << "nothing older than the last ring";

    // Scrolled back, a new sample of the block leaves the graph as it is: the offset grows
    // with it (up to the limit, here one back again first).
    page_step('D');
    ASSERT_EQ(offset(), 498);
    display::TrendRing* ring = display::vtrend_ring(100);
    ring->write_index = 1;
    page_step('-');
    EXPECT_EQ(offset(), 499);

    // Back at the newest, each new sample scrolls the graph by one column.
    for (int n = 0; n < 25; ++n) page_step('D', 10);
    ASSERT_EQ(offset(), 0);
    EXPECT_EQ(graph_column(125), (std::vector<int>{20}));
    ring->positions[1] = 0;
    ring->write_index = 2;
    page_step('-');
    EXPECT_EQ(graph_column(125), (std::vector<int>{68})) << "the new 0 % stands at the right edge";
    EXPECT_EQ(graph_column(123), (std::vector<int>{20}));
}

blocks::ControllerPage page_of(int block) {
    blocks::ControllerPage p;
    std::memcpy(static_cast<void*>(&p), display::oppage_head(block), sizeof p);
    return p;
}

TEST(FBlockPages, CascadeSlaveShowsItsMastersValuesAndChoicesShowTheirWords) {
    // Controller 201 is the cascade slave of 200: its Casc input on the master's Bl-no, its
    // external setpoint the master's Y.
    FBench b;
    std::vector<device::InputSource> master(10), slave(10);
    master[0] = {100, 1};
    slave[0] = {101, 1};
    slave[3] = {200, 3};
    slave[9] = {200, 8};
    ASSERT_EQ(b.rt.load({{1, 100, 1, 0, {{0, 0}}, {}},
                         {1, 101, 1, 100, {{0, 0}}, {}},
                         {display::kTypeContr, 200, 1, 101, master, std::vector<device::InputSource>(22)},
                         {display::kTypeContr, 201, 1, 200, slave, std::vector<device::InputSource>(22)}}),
              "");
    int16_t bad = 0;
    ASSERT_EQ(b.rt.write(ParameterWriteMessage::single_short(201, 3002, 1), &bad), 0); // SP/Casc
    ASSERT_TRUE(b.rt.start());
    for (int n = 0; n < 5; ++n) b.rt.tick();
    ASSERT_NE(page_of(201).link & blocks::kLinkClosed, 0) << "the slave runs on the master's setpoint";
    // The page alone runs from here, over process values set in the records.
    auto set_x = [](int block, float x) {
        blocks::ControllerPage p = page_of(block);
        p.x_view.value = x;
        p.x_view.decimals = 1;
        std::memcpy(static_cast<void*>(display::oppage_head(block)), &p, sizeof p);
    };
    set_x(200, 40.0f);
    set_x(201, 12.5f);
    blocks::ControllerPage m = page_of(200);
    m.w_entry.value = 55.0f;
    std::memcpy(static_cast<void*>(display::oppage_head(200)), &m, sizeof m);
    fline_oppage_select(201, display::oppage_head(201));
    page_step('-');
    b.print("cascade slave");
    std::vector<std::string> lines = b.lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "X =    40.0 (    12.5)") << "the master's X, its own in brackets";
    EXPECT_EQ(lines[3], "Casc  =   Cascade");
    EXPECT_EQ(lines[4], "W-sel =      exit") << "the setpoint switch's word";
    EXPECT_EQ(lines[5], "W     =        55") << "the closed cascade's setpoint is the master's";

    // A controller of its own shows its X alone and no cascade word.
    fline_oppage_select(200, display::oppage_head(200));
    page_step('-');
    lines = b.lines();
    EXPECT_EQ(lines[0].substr(0, 7), "X     =");
    EXPECT_EQ(lines[3], "Casc  =");

    // The sub-page's tuning command offers what its rules allow: from rest only "Start",
    // whichever way it steps, and Enter hands the start to the block.
    fline_oppage_select(200, display::oppage_head(200), true);
    b.settle();
    b.keys("DD");
    ASSERT_EQ(f_oppage().cursor, 2);
    b.keys("EU");
    ASSERT_TRUE(f_oppage().editing);
    EXPECT_EQ(b.lines()[1], "Opt.  =     Start");
    b.keys("UD");
    EXPECT_EQ(b.lines()[1], "Opt.  =     Start");
    b.tick(display::MenuKeys{.enter = 2});
    EXPECT_FALSE(f_oppage().editing);
    EXPECT_EQ(page_of(200).tuning.value, 10);
    EXPECT_EQ(page_of(200).tuning.done, 1);
    b.settle();
    EXPECT_NE(page_of(200).status & 0x800, 0) << "the tuning runs";
}

TEST(FBlockPages, KeyOneHeldOnTheProfileOpensTheSegmentEditor) {
    // An APROG of an F02 device with two segments in a typed data block.
    device::ProgBench b(blocks::kTypeAprgd2, {{10, 50, blocks::kSegTime}, {2, 80, blocks::kSegTime}}, {}, {}, 0,
                        false, {}, {0, 0}, catalogue_ZB84F02);
    reset_f_menu();
    reset_f_pages();
    b.write_short(device::kProg, 1253, 1); // setpoints with one decimal
    state().language = 1;
    b.start();
    auto tick = [](display::MenuKeys k) {
        f_menu().keys = k;
        fline_oppage_loop();
        f_display_tick();
    };
    auto keys = [&](const std::string& script) {
        for (char c : script) {
            display::MenuKeys k;
            k.down = c == 'D';
            k.up = c == 'U';
            k.down_hold = c == 'D' ? 1 : 0;
            k.up_hold = c == 'U' ? 1 : 0;
            k.enter = c == 'E' ? 2 : 0;
            tick(k);
            for (int n = 1; n <= 3; ++n) tick(display::MenuKeys{.idle_ticks = n});
        }
    };
    auto line = [](int n) { return FBench::text(f_screen().lines[static_cast<size_t>(n)]); };
    display::OppageHead* head = display::oppage_head(device::kProg);
    fline_oppage_select(device::kProg, head);
    keys("");
    ASSERT_EQ(f_oppage().kind->layout, 2);
    const uint8_t toggle = head->toggle;
    for (int n = 1; n <= display::kSegmentEditorHold; ++n) tick(display::MenuKeys{.key1_hold = n});
    tick(display::MenuKeys{.key1 = display::kSegmentEditorHold});
    keys("");
    ASSERT_TRUE(display::segment_editor_active());
    EXPECT_EQ(head->toggle, toggle) << "the release went to the editor";
    EXPECT_EQ(f_screen().display.page.page_type, 7);
    EXPECT_EQ(line(0), "RecEdt =                 1");
    EXPECT_EQ(line(1), "Wp 0   =               0.0");
    EXPECT_EQ(line(2), "Typ 1  =              Time");
    EXPECT_EQ(zm::test::compare_with_golden(mono_picture(f_screen().display, 2), "f_segment_editor.png"), "");

    // The first segment's setpoint (line 4) one step up: a job for the data block.
    keys("DDDDE");
    ASSERT_EQ(line(4).substr(0, 6), "Wp 1  ");
    keys("UE");
    EXPECT_EQ(b.rt.drain_param_jobs(), 1);
    b.cycle();
    EXPECT_FLOAT_EQ(b.rt.unit(device::kFirstData).fp(2), 50.1f);

    // Down to "End" (the window moves on line 7); Enter there leaves for the profile page.
    keys("DDDD");
    EXPECT_EQ(line(7), "End");
    keys("E");
    EXPECT_FALSE(display::segment_editor_active());
    EXPECT_EQ(f_oppage().kind->layout, 2);
    EXPECT_EQ(f_screen().display.page.page_type, 2);
    reset_f_pages();
    reset_f_menu();
}

} // namespace
} // namespace zm::blockserver::fline
