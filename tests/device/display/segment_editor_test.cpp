// The programmer's segment editor over an APROG with its data blocks run through the device
// runtime: the lines of a program, scrolling, the wrap to the recipe line and the jump to the
// end, and edits that go to the data block as parameter jobs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blockserver/display/menu_engine.h"
#include "blockserver/display/output_pages.h"
#include "blockserver/display/page_loop.h"
#include "blockserver/display/segment_editor.h"
#include "tests/device/programmers/programmer_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::display {
namespace {

using device::kFirstData;
using device::kProg;
using device::ProgBench;
using device::Seg;

struct EditorBench {
    ProgBench b;
    EditorBench(int16_t type, const std::vector<Seg>& segs) : b(type, segs) {
        b.write_short(kProg, 1253, 1); // "dp": setpoints with one decimal
        reset_device_display();
        state().language = 1;
        b.start();
        segment_editor_clear();
        segment_editor_open(device_display(), oppage_head(kProg));
        tick();
    }
    ~EditorBench() {
        segment_editor_clear();
        reset_device_display();
    }
    static int tick(KeyState k = {}) { return segment_editor_step(device_display(), k); }
    // D, U fresh presses, d held Down, E Enter, X Escape; two idle ticks after each.
    static int keys(const std::string& script) {
        int result = 0;
        for (char c : script) {
            KeyState k;
            k.down = c == 'D';
            k.up = c == 'U';
            k.down_hold = c == 'D' ? 1 : c == 'd' ? 8 : 0;
            k.up_hold = c == 'U' ? 1 : 0;
            k.enter = c == 'E';
            k.escape = c == 'X' ? 2 : 0;
            result |= tick(k);
            KeyState idle;
            idle.idle_ticks = 1;
            tick(idle);
            tick(idle);
        }
        return result;
    }
    static std::string line(int n) {
        std::string t = device_display().screen().table_line(7, 37 + n).text;
        while (!t.empty() && t.back() == ' ') {
            t.pop_back();
        }
        return t;
    }
    static std::vector<std::string> lines() {
        std::vector<std::string> out;
        for (int n = 0; n < kSegmentLines; ++n) {
            out.push_back(line(n));
        }
        return out;
    }
};

TEST(SegmentEditor, ProgramWithTypesAndTheEndLine) {
    EditorBench e(blocks::kTypeAprgd2, {{10, 50, blocks::kSegTime}, {2, 80, blocks::kSegRate}, {5, 80, blocks::kSegDwell}});
    EXPECT_EQ(device_display().screen().layout(), 7);
    EXPECT_EQ(EditorBench::lines(),
              (std::vector<std::string>{"RecEdt =                 1", "Wp 0   =               0.0",
                                        "Typ 1  =              Time", "Tp 1   =            10.000",
                                        "Wp 1   =              50.0", "Typ 2  =              Rate",
                                        "Rt 2   =             2.000", "Wp 2   =              80.0"}))
        << "setpoints with the programmer's decimals, times and rates with their limits'";
    EXPECT_EQ(segment_editor_cursor(), 0);
    EditorBench::keys("DDDDDDD");
    EXPECT_EQ(segment_editor_cursor(), 7);
    EditorBench::keys("DDD");
    EXPECT_EQ(segment_editor_cursor(), 7) << "the values move up under the cursor";
    EXPECT_EQ(segment_editor_window(), 3);
    EXPECT_EQ(EditorBench::line(7), "Wp 3   =              80.0");
    EditorBench::keys("D");
    EXPECT_EQ(EditorBench::line(7), "End");
    EditorBench::keys("D");
    EXPECT_EQ(segment_editor_cursor(), 0) << "Down on End goes back to the recipe line";
    EXPECT_EQ(segment_editor_window(), 0);
    EditorBench::keys("U");
    EXPECT_EQ(segment_editor_cursor(), 7) << "Up on the recipe line shows the program's end";
    EXPECT_EQ(EditorBench::line(7), "Wp 3   =              80.0");
    EXPECT_EQ(EditorBench::keys("X"), 1);
    EXPECT_FALSE(segment_editor_active());
}

TEST(SegmentEditor, EditQueuesAParameterJobForTheDataBlock) {
    EditorBench e(blocks::kTypeAprgd2, {{10, 50, blocks::kSegTime}, {2, 80, blocks::kSegTime}});
    EditorBench::keys("DDDDE"); // Wp 1
    EXPECT_EQ(EditorBench::line(4).substr(0, 6), "Wp 1  ");
    EditorBench::keys("U");
    EXPECT_NE(EditorBench::line(4).find("50.1"), std::string::npos) << "edited with its decimal";
    EditorBench::keys("E");
    EXPECT_EQ(e.b.rt.drain_param_jobs(), 1);
    e.b.cycle(); // online, the block takes the value in its next calc
    EXPECT_FLOAT_EQ(e.b.rt.unit(kFirstData).fp(2), 50.1f);

    // A changed type: the lines behind it are built again two ticks after the edit.
    EditorBench::keys("UUE"); // Typ 1
    EditorBench::keys("U");   // Time -> Rate
    EditorBench::tick(KeyState{0, true});
    e.b.rt.drain_param_jobs();
    e.b.cycle();
    EXPECT_EQ(e.b.rt.unit(kFirstData).sp(1), blocks::kSegRate);
    EditorBench::keys("");
    EditorBench::tick();
    EditorBench::tick();
    EXPECT_EQ(EditorBench::line(3).substr(0, 4), "Rt 1");
}

TEST(SegmentEditor, FixedRecipeIsSelectableButNotEditable) {
    EditorBench e(blocks::kTypeAprogd, {{10, 50}});
    auto* r = reinterpret_cast<uint8_t*>(oppage_head(kProg));
    r[offsetof(blocks::ProgrammerPage, progno_fixed)] = 1;
    EditorBench::keys("E");
    EXPECT_EQ(device_display().screen().table_line(7, 37).attributes[0], kAttrInverse) << "still highlighted";
    EXPECT_EQ(e.b.rt.drain_param_jobs(), 0);
    EXPECT_EQ(EditorBench::lines()[2], "Tp 1   =              10.0");
    EXPECT_EQ(EditorBench::lines()[3], "Wp 1   =              50.0");
    EXPECT_EQ(EditorBench::lines()[4], "End");
}

TEST(SegmentEditor, Picture) {
    EditorBench e(blocks::kTypeAprgd2, {{10, 50, blocks::kSegTime}, {2, 80, blocks::kSegRate}});
    device_display().screen().redraw_all();
    segment_editor_open(device_display(), oppage_head(kProg));
    EditorBench::keys("DD");
    device_display().screen().refresh(0);
    EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "page_segment_editor.png"), "");
}

// The device's menu over the programmer's engineering: one display tick per key, a few idle
// ticks after each. D down, U up, E enter, X escape (fresh, short presses).
struct LoopEditorBench {
    ProgBench b;
    explicit LoopEditorBench(const std::vector<Seg>& segs) : b(blocks::kTypeAprgd2, segs) {
        b.write_short(kProg, 1253, 1);
        reset_device_display();
        reset_menu();
        state().language = 1;
        b.start();
        menu().device.requested_mode = 2;
        menu_enter(0);
        settle();
    }
    ~LoopEditorBench() {
        reset_menu();
        reset_device_display();
    }
    static void tick(const MenuKeys& k) {
        menu().keys = k;
        menu_main_loop_pass();
    }
    static void settle(int ticks = 6) {
        for (int n = 1; n <= ticks; ++n) {
            tick(MenuKeys{.idle_ticks = n});
        }
    }
    static void keys(const std::string& script) {
        for (char c : script) {
            MenuKeys k;
            k.down = c == 'D';
            k.up = c == 'U';
            k.down_hold = c == 'D' ? 1 : 0;
            k.up_hold = c == 'U' ? 1 : 0;
            k.enter = c == 'E' ? 2 : 0;
            k.escape = c == 'X' ? 2 : 0;
            tick(k);
            settle();
        }
    }
    static void hold_key1(int ticks) {
        for (int n = 1; n <= ticks; ++n) {
            tick(MenuKeys{.key1_hold = n});
        }
        tick(MenuKeys{.key1 = ticks});
        settle();
    }
};

TEST(SegmentEditor, HoldingKeyOneOnTheProfilePageOpensItAndItsEditsQueueJobs) {
    LoopEditorBench e({{10, 50, blocks::kSegTime}, {2, 80, blocks::kSegTime}});
    LoopEditorBench::keys("E"); // the operating-page list
    ASSERT_EQ(menu().page_id, kPageOperatingList);
    for (int n = 0; n < 8 && menu().current->id != kProg; ++n) {
        LoopEditorBench::keys("D");
    }
    LoopEditorBench::keys("E");
    ASSERT_EQ(oppage_state().kind, PageKind::kProfile);
    const uint8_t toggle = oppage_head(kProg)->toggle;

    LoopEditorBench::hold_key1(10);
    EXPECT_FALSE(segment_editor_active()) << "a short press is the block's key";
    EXPECT_EQ(oppage_head(kProg)->toggle, toggle ^ 1);
    LoopEditorBench::hold_key1(kSegmentEditorHold);
    ASSERT_TRUE(segment_editor_active());
    EXPECT_EQ(oppage_head(kProg)->toggle, toggle ^ 1) << "the release went to the editor";
    EXPECT_EQ(device_display().screen().layout(), 7);
    EXPECT_EQ(EditorBench::line(1), "Wp 0   =               0.0");

    LoopEditorBench::keys("DDDDE"); // Wp 1
    EXPECT_EQ(EditorBench::line(4).substr(0, 6), "Wp 1  ");
    LoopEditorBench::keys("UE");
    EXPECT_EQ(e.b.rt.drain_param_jobs(), 1) << "one job for the data block";
    e.b.cycle();
    EXPECT_FLOAT_EQ(e.b.rt.unit(kFirstData).fp(2), 50.1f);
    EXPECT_EQ(oppage_state().kind, PageKind::kProfile) << "the loop stays on the programmer";

    LoopEditorBench::keys("X");
    EXPECT_FALSE(segment_editor_active());
    EXPECT_EQ(device_display().screen().layout(), 2) << "the profile page again";
    EXPECT_EQ(menu().owner, DisplayOwner::kOperatingPage);
    LoopEditorBench::keys("X");
    EXPECT_EQ(menu().owner, DisplayOwner::kMenu);
}

// The device runtime's own ticks and front keys over a program of four segments: the device
// lands on the programmer's page, and key 1 held opens the editor.
struct RuntimeRoad {
    ProgBench b{blocks::kTypeAprgd2, {{10, 50, blocks::kSegTime}, {2, 80, blocks::kSegRate},
                                      {5, 80, blocks::kSegDwell}, {4, 20, blocks::kSegTime}}};
    RuntimeRoad() {
        b.write_short(kProg, 1253, 1);
        reset_device_display();
        state().language = 1;
        b.start();
        ticks(10);
        EXPECT_EQ(oppage_state().kind, PageKind::kProfile) << "the first listed block's page";
        hold(device::FrontKey::kKey1, kSegmentEditorHold);
        EXPECT_TRUE(segment_editor_active());
    }
    ~RuntimeRoad() {
        segment_editor_clear();
        reset_menu();
        reset_device_display();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) b.rt.tick();
    }
    void hold(device::FrontKey k, int n) {
        b.rt.press_key(k);
        ticks(n);
        b.rt.release_key(k);
        ticks(3);
    }
};

// Held, Down moves on its first tick and on every tick from its eighth: after 16 ticks ten
// steps, the last three moving the values up under the cursor on line 7; then on to the end
// line, where a held key stops; Up on the recipe line jumps to the program's end.
TEST(SegmentEditor, RuntimeKeysRunThroughALongProgramAndJumpToItsEnd) {
    using device::FrontKey;
    RuntimeRoad r;
    EXPECT_EQ(segment_editor_cursor(), 0);
    r.b.rt.press_key(FrontKey::kDown);
    r.ticks(16);
    EXPECT_EQ(segment_editor_cursor(), 7);
    EXPECT_EQ(segment_editor_window(), 3) << "the window moved while the key was held";
    r.ticks(30);
    r.b.rt.release_key(FrontKey::kDown);
    r.ticks(3);
    EXPECT_EQ(segment_editor_cursor(), 7);
    EXPECT_EQ(EditorBench::line(7), "End");
    EXPECT_EQ(EditorBench::line(6), "Wp 4   =              20.0");
    r.hold(FrontKey::kDown, 1);
    EXPECT_EQ(segment_editor_cursor(), 0) << "a fresh press on End goes back to the recipe line";
    EXPECT_EQ(segment_editor_window(), 0);
    r.hold(FrontKey::kUp, 1);
    EXPECT_EQ(segment_editor_cursor(), 7) << "Up on the recipe line shows the program's end";
    EXPECT_EQ(EditorBench::line(7), "Wp 4   =              20.0");
}

// A value edited with a held key: Down from 0.0 crosses zero on its first tick, which sets
// the key's counter to 32, so the key steps every tick at once; -0.9 to -1.0 slows it once
// (40 to 32). Let go, it moves nothing; Enter writes the value to the data block.
TEST(SegmentEditor, RuntimeHeldKeyOverZeroStepsEveryTick) {
    using device::FrontKey;
    RuntimeRoad r;
    r.hold(FrontKey::kDown, 1);
    r.hold(FrontKey::kEnter, 1);
    ASSERT_EQ(EditorBench::line(1), "Wp 0   =               0.0");
    r.b.rt.press_key(FrontKey::kDown);
    struct Point {
        int tick, value, hold;
    };
    int at = 0;
    for (const Point& p : {Point{1, -1, 32}, Point{2, -2, 33}, Point{9, -9, 40}, Point{10, -10, 32}, Point{12, -12, 34}}) {
        r.ticks(p.tick - at);
        at = p.tick;
        EXPECT_EQ(device_display().editor.value(), p.value) << "tick " << at;
        EXPECT_EQ(menu().keys.down_hold, p.hold) << "tick " << at;
    }
    r.b.rt.release_key(FrontKey::kDown);
    r.ticks(40);
    EXPECT_EQ(device_display().editor.value(), -12) << "a key let go moves nothing";
    r.hold(FrontKey::kEnter, 1);
    r.ticks(3);
    EXPECT_EQ(EditorBench::line(1), "Wp 0   =              -1.2");
}

TEST(SegmentEditor, ProfilePageOpensItOnRequest) {
    EditorBench e(blocks::kTypeAprogd, {{10, 50}});
    segment_editor_clear();
    profile_page_open(device_display(), oppage_head(kProg));
    segment_editor_request();
    profile_page_cycle(device_display(), nullptr);
    EXPECT_TRUE(segment_editor_active());
    EXPECT_EQ(device_display().screen().layout(), 7);
}

} // namespace
} // namespace zm::blockserver::display
