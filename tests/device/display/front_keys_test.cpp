// The front keys of the F and X lines as a user works them, through the device runtime's
// key handlers: keys held and let go, a key pressed in the tick in which another goes up
// (a roll), and what the menus and operating pages make of each.
#include <cstddef>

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

} // namespace
} // namespace zm::blockserver
