// The front keys as a user works them (mostly on the F and X lines), through the device runtime's
// key handlers: keys held and let go, a key pressed in the tick in which another goes up
// (a roll), and what the menus, operating pages and the value editor make of each.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "blockserver/display/menu_engine.h"
#include "blockserver/display/vwert.h"
#include "blockserver/lines/x_menu.h"
#include "blockserver/lines/x_pages.h"
#include "tests/device/display/f_bench.h"

namespace zm::blockserver {
namespace {

using device::FrontKey;

// Real key strokes on a runtime: between two ticks a key goes down or up, as a user's
// finger does it.
struct Panel {
    device::DeviceRuntime& rt;
    void ticks(int n) {
        for (int i = 0; i < n; ++i) rt.tick();
    }
    // Held for n ticks, then let go (the release is seen at the next tick).
    void hold(FrontKey k, int n) {
        rt.press_key(k);
        ticks(n);
        rt.release_key(k);
    }
    void press(FrontKey k) {
        hold(k, 1);
        ticks(3);
    }
    void press(std::initializer_list<FrontKey> keys) {
        for (FrontKey k : keys) press(k);
    }
    // `from` held for n ticks, then let go while `to` goes down before the next tick; `to`
    // is held for m ticks.
    void roll(FrontKey from, int n, FrontKey to, int m) {
        rt.press_key(from);
        ticks(n);
        rt.release_key(from);
        hold(to, m);
    }
};

// ---- The F line.

int f_cursor() { return fline::f_page().cursor; }

// Opens the CAN-bus status page of the main menu: 42 node lines and "End".
void open_can_page(Panel& p) {
    for (int n = 0; n < 5; ++n) p.press(FrontKey::kDown);
    ASSERT_EQ(fline::f_page().items[5].label, std::string("Status CAN-Bus"));
    p.press(FrontKey::kEnter);
    ASSERT_EQ(fline::f_page().id, fline::kPageCan);
    ASSERT_EQ(fline::f_page().count, 43);
}

// A held Down moves on its first tick and then every tick from a count of 8; once it is let
// go, its decaying counter moves nothing however long it was held, and at the last item it
// stops until a fresh press goes round.
TEST(FrontKeysF, MenuRepeatEndsWithTheKeyAndStopsAtTheEnd) {
    fline::FBench b;
    Panel p{b.rt};
    p.ticks(2);
    open_can_page(p);
    struct Case {
        int held, moves;
    };
    const Case cases[] = {{1, 1}, {7, 1}, {8, 2}, {20, 14}, {12, 6}};
    for (const Case& c : cases) {
        const int from = f_cursor();
        p.hold(FrontKey::kDown, c.held);
        EXPECT_EQ(f_cursor(), from + c.moves) << "held " << c.held << " ticks";
        p.ticks(100);
        EXPECT_EQ(f_cursor(), from + c.moves) << "after a hold of " << c.held << " ticks";
    }
    p.hold(FrontKey::kDown, 60);
    EXPECT_EQ(f_cursor(), 42) << "a held key stops on the last item";
    p.ticks(100);
    EXPECT_EQ(f_cursor(), 42);
    p.press(FrontKey::kDown);
    EXPECT_EQ(f_cursor(), 0) << "a fresh press goes round";
    p.press(FrontKey::kDown);
    p.hold(FrontKey::kUp, 30);
    EXPECT_EQ(f_cursor(), 0) << "a held Up stops on the first item";
    // The wrap starts the repeat over: the held key counts from 0 again.
    p.hold(FrontKey::kDown, 60);
    p.ticks(30);
    ASSERT_EQ(f_cursor(), 42);
    p.rt.press_key(FrontKey::kDown);
    p.ticks(1);
    EXPECT_EQ(f_cursor(), 0);
    p.ticks(7);
    EXPECT_EQ(f_cursor(), 0);
    p.ticks(1);
    EXPECT_EQ(f_cursor(), 1);
    p.rt.release_key(FrontKey::kDown);
    p.ticks(30);
    EXPECT_EQ(f_cursor(), 1);
}

// Rolls: each key of a roll acts once, in the order pressed; keys held together move nothing.
TEST(FrontKeysF, RolledKeysEachAct) {
    fline::FBench b;
    Panel p{b.rt};
    p.ticks(2);
    open_can_page(p);
    p.press(FrontKey::kDown);
    p.press(FrontKey::kDown);
    ASSERT_EQ(f_cursor(), 2);
    p.roll(FrontKey::kDown, 3, FrontKey::kUp, 2);
    p.ticks(3);
    EXPECT_EQ(f_cursor(), 2) << "Down then Up";
    p.roll(FrontKey::kUp, 1, FrontKey::kDown, 1);
    p.ticks(3);
    EXPECT_EQ(f_cursor(), 2) << "Up then Down, a tick each";
    // Down held long, then Enter pressed with it: the pair is the idle handler's, and the
    // decaying counter moves nothing.
    p.rt.press_key(FrontKey::kDown);
    p.ticks(20);
    const int held = f_cursor();
    p.rt.press_key(FrontKey::kEnter);
    p.ticks(40);
    EXPECT_EQ(f_cursor(), held);
    p.rt.release_key(FrontKey::kDown);
    p.rt.release_key(FrontKey::kEnter);
    p.ticks(20);
    EXPECT_EQ(f_cursor(), held);
    EXPECT_EQ(fline::f_page().id, fline::kPageCan);
    // Enter let go as Down goes down: the page opens, then the cursor moves on it.
    p.hold(FrontKey::kDown, 60);
    p.ticks(30);
    ASSERT_EQ(fline::f_page().items[static_cast<size_t>(f_cursor())].text, fline::kTextEnd);
    p.roll(FrontKey::kEnter, 2, FrontKey::kDown, 1);
    p.ticks(3);
    EXPECT_EQ(fline::f_page().id, fline::kPageMain);
    EXPECT_EQ(f_cursor(), 6) << "\"End\" went back to the main menu, Down moved there";
}

// An operating page: a decaying counter moves no field cursor, a held key repeats every
// fourth tick from a count of 8.
struct PageRecord {
    display::OppageHead head{};
    uint8_t opener_state = 0;
    uint8_t pad = 0;
    float value = 1;
    float min = 0, max = 10;
    uint8_t decimals = 0, state = 0, done = 0;
};
const fline::FField kPageFields[] = {{0, 0}, {offsetof(PageRecord, opener_state), 0}, {offsetof(PageRecord, value), 3}};
const fline::FPageKind kPageKind{7, kPageFields, 2};

TEST(FrontKeysF, OperatingPageMovesOnlyWhileTheKeyIsHeld) {
    fline::FBench b;
    Panel p{b.rt};
    p.ticks(2);
    PageRecord r{};
    r.head.type = 997;
    fline::fline_set_page_kind(997, &kPageKind);
    fline::fline_oppage_select(120, &r.head);
    const auto cursor = [] { return static_cast<int>(fline::f_oppage().cursor); };
    struct Case {
        int held, moves; // the cursor goes round no field, field 1 and field 2
    };
    const Case cases[] = {{1, 1}, {8, 2}, {20, 5}, {60, 15}, {250, 62}};
    for (const Case& c : cases) {
        const int from = cursor();
        p.hold(FrontKey::kDown, c.held);
        EXPECT_EQ(cursor(), (from + c.moves) % 3) << "held " << c.held << " ticks";
        p.ticks(100);
        EXPECT_EQ(cursor(), (from + c.moves) % 3) << "after a hold of " << c.held << " ticks";
    }
    const int from = cursor();
    p.roll(FrontKey::kDown, 2, FrontKey::kUp, 1);
    p.ticks(5);
    EXPECT_EQ(cursor(), from) << "Down rolled into Up";
}

// ---- The X line.

struct XPanelBench {
    device::DeviceRuntime rt{catalogue_ZB84X09()};
    XPanelBench() {
        display::reset_device_display();
        xline::reset_xmenu();
        state().language = 1;
    }
    ~XPanelBench() { xline::reset_xmenu(); }
};

int x_current() { return xline::xmenu().current; }

// The X panel's first tick of a press is a hold count of 1, also in the tick after another
// key went up; a held key repeats at 8, 12, 16 ... and stops at the end of a list.
TEST(FrontKeysX, RollsKeepTheirFirstTickAndHeldKeysStopAtTheEnd) {
    XPanelBench b;
    Panel p{b.rt};
    p.ticks(2);
    const int items = static_cast<int>(xline::xmenu().items.size());
    ASSERT_EQ(items, 6);
    p.press(FrontKey::kDown);
    EXPECT_EQ(x_current(), 1);
    p.roll(FrontKey::kDown, 3, FrontKey::kUp, 1);
    p.ticks(3);
    EXPECT_EQ(x_current(), 1) << "Down moved once, the rolled Up once";
    p.roll(FrontKey::kUp, 2, FrontKey::kDown, 2);
    p.ticks(3);
    EXPECT_EQ(x_current(), 1) << "Up then Down";
    p.hold(FrontKey::kDown, 12);
    EXPECT_EQ(x_current(), 4) << "moves at 1, 8 and 12";
    p.ticks(30);
    EXPECT_EQ(x_current(), 4);
    p.hold(FrontKey::kDown, 40);
    EXPECT_EQ(x_current(), items - 1) << "a held key stops on the last item";
    p.ticks(3);
    p.press(FrontKey::kDown);
    EXPECT_EQ(x_current(), 0) << "a fresh press goes round";
    // Keys held together are the idle handler's: nothing moves and the holds start over.
    p.rt.press_key(FrontKey::kDown);
    p.rt.press_key(FrontKey::kUp);
    p.ticks(30);
    EXPECT_EQ(x_current(), 0);
    p.rt.release_key(FrontKey::kUp);
    p.ticks(1);
    EXPECT_EQ(x_current(), 1) << "Down left alone counts from 1 again";
    p.ticks(6);
    EXPECT_EQ(x_current(), 1);
    p.rt.release_key(FrontKey::kDown);
    p.ticks(3);
    // Enter let go as Down goes down: the settings list opens, then Down moves on it.
    p.press(FrontKey::kUp);
    p.press(FrontKey::kUp);
    ASSERT_EQ(x_current(), items - 1);
    p.roll(FrontKey::kEnter, 2, FrontKey::kDown, 1);
    p.ticks(3);
    EXPECT_EQ(xline::xmenu().page_id, xline::kXSettings);
    EXPECT_EQ(x_current(), 1);
}

// A move key held for a minute keeps the panel active: the field cursor of an operating
// page is no idle page's.
TEST(FrontKeysX, HeldKeyKeepsThePanelActive) {
    XPanelBench b;
    Panel p{b.rt};
    p.ticks(2);
    p.rt.press_key(FrontKey::kDown);
    p.ticks(700);
    EXPECT_EQ(xline::xscreen().keys.idle, 0);
    EXPECT_EQ(xline::xscreen().keys.down_hold, 255);
    p.rt.release_key(FrontKey::kDown);
    p.ticks(1);
    EXPECT_EQ(xline::xscreen().keys.idle, 1);
    EXPECT_EQ(xline::xscreen().keys.down_hold, 0);
}

// ---- The value editor under a held key, on each line.

// A device of one line as power-up leaves it, with a VWERT 100 whose first line the operator
// may adjust (no decimals, limits -29999..999999); `open` takes it from there to the editor on
// that line's value "Y 1" (its start value), `value` and `down_hold` read the editor's value
// and the panel's Down counter. The menu's parameter list shows "Y 1" with three decimals:
// there the start value is a thousandth of the steps the editor counts.
struct EditorLine {
    const char* name;
    float unit;
    const BuildData& (*build)();
    void (*reset)();
    void (*open)(Panel&);
    int32_t (*value)();
    int (*down_hold)();
};

void reset_colour() {
    display::reset_device_display();
    display::reset_menu();
}
void reset_f() {
    fline::reset_f_menu();
    fline::reset_f_pages();
    fline::reset_f_alarms();
}
void reset_x() {
    display::reset_device_display();
    xline::reset_xmenu();
}
int32_t colour_value() { return display::device_display().editor.value(); }
int colour_down_hold() { return display::menu().keys.down_hold; }
int32_t f_value() { return fline::f_editor().value(); }

const EditorLine kEditorLines[] = {
    {"colour", 1.0f, catalogue_ZB84N03, reset_colour,
     [](Panel& p) {
         p.ticks(10); // the device lands on the first block's page
         p.press({FrontKey::kDown, FrontKey::kEnter});
         ASSERT_TRUE(display::oppage_state().editing);
     },
     colour_value, colour_down_hold},
    {"colour menu", 0.001f, catalogue_ZB84N03, reset_colour,
     [](Panel& p) {
         p.ticks(10);
         // Out to the main menu, on to the blocks with parameters and the VWERT's: z 1..z 6,
         // then Y 1.
         p.press({FrontKey::kEscape, FrontKey::kEscape, FrontKey::kDown, FrontKey::kEnter, FrontKey::kEnter});
         for (int n = 0; n < 6; ++n) p.press(FrontKey::kDown);
         p.press(FrontKey::kEnter);
         ASSERT_TRUE(display::menu().editing);
     },
     colour_value, colour_down_hold},
    {"F", 1.0f, catalogue_ZB84F02, reset_f,
     [](Panel& p) {
         p.ticks(2);
         fline::fline_oppage_select(100, display::oppage_head(100));
         p.press({FrontKey::kDown, FrontKey::kEnter});
         ASSERT_TRUE(fline::f_oppage().editing);
     },
     f_value, [] { return fline::f_menu().keys.down_hold; }},
    {"X", 1.0f, catalogue_ZB84X07, reset_x,
     [](Panel& p) {
         p.ticks(2);
         // The operating-page list, the VWERT's page, its first line.
         p.press({FrontKey::kEnter, FrontKey::kEnter, FrontKey::kDown, FrontKey::kEnter});
         ASSERT_TRUE(xline::xscreen().editing);
     },
     f_value, [] { return xline::xscreen().keys.down_hold; }},
};

struct EditorBench {
    const EditorLine& line;
    device::DeviceRuntime rt;
    Panel p{rt};
    EditorBench(const EditorLine& l, float start) : line(l), rt(l.build()) {
        line.reset();
        state().language = 1;
        EXPECT_EQ(rt.load({display::DisplayBench::block(display::kTypeVwert, 100, 7, 9)}), "");
        EXPECT_EQ(rt.write(display::single_write(100, 3000, 0)), 0); // line 1 shown and adjustable
        EXPECT_EQ(rt.write(display::single_write(100, 3012, 0)), 0); // no decimals
        EXPECT_EQ(rt.write(display::single_write_float(100, 1000, start * l.unit)), 0);
        EXPECT_TRUE(rt.start());
        line.open(p);
    }
    ~EditorBench() { line.reset(); }

    // Down pressed and held: after each given tick of the hold, the value and the counter.
    struct Point {
        int tick;
        int32_t value;
        int hold;
    };
    void hold_down(std::initializer_list<Point> points) {
        rt.press_key(FrontKey::kDown);
        int at = 0;
        for (const Point& pt : points) {
            p.ticks(pt.tick - at);
            at = pt.tick;
            EXPECT_EQ(line.value(), pt.value) << line.name << " line, tick " << at;
            EXPECT_EQ(line.down_hold(), pt.hold) << line.name << " line, tick " << at;
        }
        rt.release_key(FrontKey::kDown);
    }
};

// Down held from 3 steps on its first tick, then every second tick from a count of 8; the
// step from 0 to -1 sets the key's counter to 32, from which it steps every tick, and -9 to
// -10 slows it once (41 to 32). Let go, the key moves nothing more; Enter writes the value.
TEST(FrontKeysEditor, HeldKeyOverZeroCountsOnFromThirtyTwo) {
    for (const EditorLine& line : kEditorLines) {
        EditorBench b(line, 3.0f);
        b.hold_down({{1, 2, 1}, {10, 0, 10}, {12, -1, 32}, {13, -2, 33}, {20, -9, 40}, {21, -10, 32}, {29, -18, 40}});
        b.p.ticks(60);
        EXPECT_EQ(line.value(), -18) << line.name << " line: a key let go moves nothing";
        b.p.press(FrontKey::kEnter);
        b.p.ticks(3);
        EXPECT_NEAR(display::vwert_record(100)->analog_edit[0].value, -18.0f * line.unit, 1e-6f) << line.name << " line";
    }
}

// A held key that has reached steps of 10 steps from 1001 to 999, one digit less, and its
// counter is slowed twice (93 to 61 to 32): on from there by 1 a tick.
TEST(FrontKeysEditor, HeldKeyToFewerDigitsIsSlowedTwice) {
    for (const EditorLine& line : kEditorLines) {
        EditorBench b(line, 1200.0f);
        b.hold_down({{32, 1186, 32}, {88, 1041, 88}, {92, 1001, 92}, {93, 999, 32}, {94, 998, 33}, {100, 992, 39}});
        b.p.ticks(30);
        EXPECT_EQ(line.value(), 992) << line.name << " line";
    }
}

// ---- Rolls between a move key and the other keys, on each line.

// A line with a list long enough that a held move key builds a high count without reaching
// an end: `open` leaves the cursor at the list's start, or at its end for Up.
struct RollLine {
    const char* name;
    const BuildData& (*build)();
    void (*open)(device::DeviceRuntime&, Panel&);
    int hold; // ticks a move key is held: long enough to repeat, short of the list's end
    std::initializer_list<FrontKey> others;
};

void open_colour_list(device::DeviceRuntime& rt, Panel& p) {
    reset_colour();
    state().language = 1;
    std::vector<device::BlockEntry> blocks;
    for (int n = 100; n < 148; ++n) {
        blocks.push_back(display::DisplayBench::block(display::kTypeVwert, n, 7, 9));
        blocks.back().predecessor = n > 100 ? n - 1 : 0;
    }
    ASSERT_EQ(rt.load(blocks), "");
    for (int n = 100; n < 148; ++n) { // named, so that each block's page shows which it is
        uint32_t word = 0;
        ASSERT_EQ(text_field_ptr(n, 1, &word), 1);
        std::snprintf(reinterpret_cast<char*>(&state().data_pool[word]), 16, "Value %d", n);
    }
    ASSERT_TRUE(rt.start());
    p.ticks(10); // on the first block's page
    p.press(FrontKey::kEscape);
    ASSERT_EQ(display::menu().page_id, display::kPageOperatingList);
}

const RollLine kRollLines[] = {
    {"F", catalogue_ZB84F02,
     [](device::DeviceRuntime&, Panel& p) {
         reset_f();
         state().language = 1;
         p.ticks(2);
         open_can_page(p);
     },
     38, {FrontKey::kEnter, FrontKey::kKey1}},
    {"X", catalogue_ZB84X09,
     [](device::DeviceRuntime&, Panel& p) {
         reset_x();
         state().language = 1;
         p.ticks(2);
     },
     8, {FrontKey::kEnter, FrontKey::kKey1}},
    {"colour", catalogue_ZB84N03, open_colour_list, 38, {FrontKey::kEnter, FrontKey::kKey1, FrontKey::kEscape}},
};

// One run from a fresh device: `first` held for n ticks, `gap` ticks with no key, `second`
// held for m ticks, then no key until the run is 120 ticks long; the picture at its end.
struct RollRun {
    FrontKey first;
    int n, gap;
    FrontKey second;
    int m;
    embgfx::Framebuffer picture(const RollLine& line, bool from_end) const {
        device::DeviceRuntime rt(line.build());
        Panel p{rt};
        line.open(rt, p);
        if (from_end) p.press(FrontKey::kUp); // a fresh Up goes round to the last item
        p.hold(first, n);
        p.ticks(gap);
        p.hold(second, m);
        p.ticks(120 - n - gap - m);
        embgfx::Framebuffer picture = rt.display_picture();
        reset_colour();
        reset_f();
        reset_x();
        return picture;
    }
};

// A roll ends as the same two keys pressed far apart: a move key let go moves nothing while
// Enter, key 1 or Escape follows it within a few ticks, short or long, and the key after
// it acts on the item the move key left the cursor on; the other way round, the move key
// acts on the page the first key left. The X line keeps the same.
// One test for each line and move key: each is hundreds of runs from a fresh device.
class FrontKeysRolls : public ::testing::TestWithParam<std::tuple<int, FrontKey>> {};

TEST_P(FrontKeysRolls, AMoveKeyLetGoMovesNothingWhateverKeyFollows) {
    const RollLine& line = kRollLines[std::get<0>(GetParam())];
    const FrontKey move = std::get<1>(GetParam());
    const bool from_end = move == FrontKey::kUp;
    for (FrontKey other : line.others) {
        for (int m : {2, 10, 40}) {
            const RollRun apart{move, line.hold, 12, other, m};
            const embgfx::Framebuffer expected = apart.picture(line, from_end);
            for (int gap = 0; gap <= 10; ++gap) {
                const RollRun roll{move, line.hold, gap, other, m};
                EXPECT_TRUE(roll.picture(line, from_end).pixels() == expected.pixels())
                    << line.name << " line: move key " << static_cast<int>(move) << " held " << line.hold
                    << " ticks, " << gap << " ticks, then key " << static_cast<int>(other) << " for " << m;
            }
        }
        // Key 1, Enter and Escape act as they go up: a key pressed in that tick counts
        // from the next one. The menu draws a page it opens before it takes keys again,
        // for two ticks after an Escape.
        const int first_gap = line.build == catalogue_ZB84N03 && other == FrontKey::kEscape ? 2 : 0;
        for (int n : {1, 12}) {
            const RollRun apart{other, 2, 12, move, n};
            const embgfx::Framebuffer expected = apart.picture(line, from_end);
            for (int gap = first_gap; gap <= 10; ++gap) {
                const RollRun roll{other, 2, gap, move, gap == 0 ? n + 1 : n};
                EXPECT_TRUE(roll.picture(line, from_end).pixels() == expected.pixels())
                    << line.name << " line: key " << static_cast<int>(other) << ", " << gap
                    << " ticks, then move key " << static_cast<int>(move) << " held " << n;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachLine, FrontKeysRolls,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kRollLines))),
                                            ::testing::Values(FrontKey::kDown, FrontKey::kUp)),
                         [](const ::testing::TestParamInfo<FrontKeysRolls::ParamType>& info) {
                             return std::string(kRollLines[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == FrontKey::kUp ? "_Up" : "_Down");
                         });

} // namespace
} // namespace zm::blockserver
