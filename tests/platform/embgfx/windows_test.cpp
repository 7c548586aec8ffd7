// The window manager: painting in z-order with transparent children over their parent,
// touches routed to the topmost shown window with the parent told, text widgets, deletion
// with children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/embgfx/windows.h"

namespace zm::embgfx {
namespace {

// Shared by all tests that use logging_proc, which is a free function and has no state of its own.
std::vector<std::string> g_log;

// Logs "kind:window", and for a notification also the sending child and its code: "4:1<3,1" is
// kind 4 sent to window 1 by child 3 with code 1. The entry is added before default_proc runs, so
// it precedes anything logged during that call.
void logging_proc(WindowManager& wm, const Message& m) {
    g_log.push_back(std::to_string(m.kind) + ":" + std::to_string(wm.id(m.window)) +
                    (m.kind == kMsgNotify ? "<" + std::to_string(wm.id(m.child)) + "," + std::to_string(m.code) : ""));
    wm.default_proc(m);
}

// The member order matters: the kit draws into fb and the manager draws through the kit, so each
// must be constructed after the one it uses. Construction also empties the shared log.
struct Bench {
    Framebuffer fb{kScreenWidth, kScreenHeight};
    Kit kit{fb};
    WindowManager wm{kit};
    Bench() { g_log.clear(); }
};

TEST(Windows, PaintOrderTransparencyAndVisibility) {
    Bench b;
    const int page = b.wm.create(0, 59, 320, 181, kDesktop, kWindowShow, 1, logging_proc);
    b.wm.set_background(page, rgb(0, 0, 200));
    const int solid = b.wm.create(10, 10, 20, 20, page, kWindowShow, 2, logging_proc);
    b.wm.set_background(solid, rgb(200, 0, 0));
    const int clear = b.wm.create(100, 10, 20, 20, page, kWindowShow | kWindowTransparent, 3, logging_proc);
    // Child positions are relative to the parent, so y = 10 in a page at 59 gives 69, and 20
    // pixels end at 88 inclusive.
    EXPECT_EQ(b.wm.rect(solid), (Rect{10, 69, 29, 88}));
    b.wm.execute();
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:1", "1:2", "1:3"}));
    EXPECT_EQ(b.fb.pixel(15, 75), rgb(200, 0, 0));
    EXPECT_EQ(b.fb.pixel(105, 75), rgb(0, 0, 200)) << "the parent shows through a transparent child";

    g_log.clear();
    b.wm.execute();
    EXPECT_TRUE(g_log.empty()) << "nothing invalid, nothing painted";
    b.wm.invalidate(clear);
    b.wm.execute();
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:1", "1:2", "1:3"})) << "a transparent window repaints its parent";
    g_log.clear();
    b.wm.invalidate(solid);
    b.wm.execute();
    // An opaque window covers its own area, so it is repainted without its parent or sibling.
    EXPECT_EQ(g_log, (std::vector<std::string>{"1:2"}));

    b.wm.hide(page);
    // The child was never hidden itself; visibility also depends on its parent.
    EXPECT_FALSE(b.wm.visible(solid));
    g_log.clear();
    b.wm.invalidate(solid);
    b.wm.execute();
    EXPECT_TRUE(g_log.empty());
    b.wm.remove(page);
    EXPECT_FALSE(b.wm.is_window(solid));
    // Removing the page took both children with it, and the desktop is not counted.
    EXPECT_EQ(b.wm.count(), 0u);
}

TEST(Windows, TouchGoesToTheTopmostWindowAndItsParentIsTold) {
    Bench b;
    const int page = b.wm.create(0, 34, 320, 206, kDesktop, kWindowShow, 1, logging_proc);
    b.wm.create(0, 0, 50, 50, page, kWindowShow, 2, logging_proc);
    const int over = b.wm.create(20, 20, 50, 50, page, kWindowShow | kWindowTransparent, 3, logging_proc);
    // Touches use screen coordinates: row 60 is row 26 of the page, inside both children, and the
    // later-created one wins although it is transparent.
    b.wm.touch(30, 60, true);
    b.wm.touch(200, 200, false); // the release goes to the pressed window wherever it is
    EXPECT_EQ(g_log, (std::vector<std::string>{"2:3", "4:1<3,1", "3:3", "4:1<3,2"}));
    g_log.clear();
    b.wm.hide(over);
    b.wm.touch(30, 60, true);
    EXPECT_EQ(g_log, (std::vector<std::string>{"2:2", "4:1<2,1"})) << "hidden windows take no touch";
    g_log.clear();
    b.wm.touch(5, 5, true); // above the page: nothing there
    EXPECT_TRUE(g_log.empty());
}

TEST(Windows, TextWidgetDrawsOverItsParent) {
    Framebuffer fb(kScreenWidth, kScreenHeight);
    Kit kit(fb);
    WindowManager wm(kit);
    const int page = wm.create(0, 0, 320, 240, kDesktop, kWindowShow, 1, nullptr);
    wm.set_background(page, rgb(255, 255, 255));
    const int text = wm.create_text(8, 8, 100, 22, page, 2, "AB");
    wm.set_text_colour(text, rgb(0, 0, 0));
    wm.execute();
    int dark = 0;
    for (int y = 8; y < 30; ++y) {
        for (int x = 8; x < 8 + 2 * kFontData22.width; ++x) {
            // Counts pure black pixels within the two character cells; the loose threshold below
            // avoids depending on exact glyph shapes.
            dark += fb.pixel(x, y) == 0;
        }
    }
    EXPECT_GT(dark, 20);
    wm.set_text(text, "");
    wm.execute();
    EXPECT_EQ(fb.pixel(12, 15), rgb(255, 255, 255)) << "a changed text repaints its background";
}

TEST(Windows, ListWidgetEntriesAndSelection) {
    Framebuffer fb(kScreenWidth, kScreenHeight);
    Kit kit(fb);
    WindowManager wm(kit);
    // At 66 pixels high, the list holds three lines of 22.
    const int list = wm.create_list(0, 0, 200, 66, kDesktop, 7);
    for (const char* e : {"one", "two", "three"}) {
        wm.add_list_entry(list, e);
    }
    wm.set_list_selection(list, 1);
    EXPECT_EQ(wm.list_selection(list), 1);
    // Valid indexes are 0 to 2 here; an index outside them clears the selection instead of keeping
    // the old one.
    wm.set_list_selection(list, 5);
    EXPECT_EQ(wm.list_selection(list), -1) << "no entry there";
    wm.set_list_selection(list, 1);
    wm.execute();
    EXPECT_EQ(fb.pixel(199, 22 + 2), rgb(0, 0, 0)) << "the selected line inverted";
    EXPECT_EQ(fb.pixel(199, 2), rgb(255, 255, 255));
    EXPECT_EQ(wm.list_entries(list).size(), 3u);
}

} // namespace
} // namespace zm::embgfx
