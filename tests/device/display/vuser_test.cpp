// VUSER with a TXTOBJ and an IMGOBJ through the device runtime: the page window by its
// cover settings, the objects' texts and images, presses through the window manager, page
// jumps, the choice callbacks the PC calls, and a picture of a page with fixed texts.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "blockserver/display/menu_engine.h"
#include "blockserver/display/text_block.h"
#include "blockserver/display/vuser.h"
#include "blockserver/display/vuser_objects.h"
#include "tests/device/display/display_bench.h"
#include "tests/device/programmers/programmer_bench.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::display {
namespace {

// The text field is a fixed 16 bytes filled up with spaces and without a terminating zero, so
// `text` may have at most 16 characters. An empty string writes 16 spaces. The ASSERT returns from
// this helper alone; the calling test goes on.
void set_padded_text(int block, int n, const char* text) {
    uint32_t word = 0;
    ASSERT_NE(text_field_ptr(block, n, &word), 0);
    char buf[16];
    std::memset(buf, ' ', sizeof buf);
    std::memcpy(buf, text, std::strlen(text));
    std::memcpy(&state().data_pool[word], buf, 16);
}

struct VuserPageBench {
    DisplayBench b;
    // The display's image table holds pointers to these two pictures, so they are members and live
    // as long as the bench that enters them.
    embgfx::Framebuffer lamp_off{24, 24, embgfx::rgb(90, 90, 90)};
    embgfx::Framebuffer lamp_on{24, 24, embgfx::rgb(255, 220, 0)};
    static constexpr int kPage = 100, kText = 101, kImage = 102;

    // Loads the page with its two objects; `config` runs before the start (offline writes).
    template <class F> explicit VuserPageBench(F&& config) {
        auto page = DisplayBench::block(kTypeVuser, kPage, 16, 2);
        // The page's inputs name its objects: each is wired to an output that carries the object's
        // own block number, output 2 of the TXTOBJ and output 1 of the IMGOBJ. The order of the
        // inputs gives the index in the page record's `objects`.
        page.analog[0] = {kText, 2};
        page.analog[1] = {kImage, 1};
        auto text = DisplayBench::block(kTypeTxtobj, kText, 2, 4);
        // The predecessors chain the blocks as page, text, image.
        text.predecessor = kPage;
        auto image = DisplayBench::block(kTypeImgobj, kImage, 1, 3);
        image.predecessor = kText;
        EXPECT_EQ(b.rt.load({page, text, image}), "");
        // The names entered here are the ones written into the IMGOBJ's text fields 2 and 3 below;
        // they have to stay the same for the lamp to get its pictures.
        device_display().images[0] = {"LAMP_OFF", &lamp_off, 24, 24};
        device_display().images[1] = {"LAMP_ON", &lamp_on, 24, 24};
        set_padded_text(kImage, 2, "LAMP_OFF");
        set_padded_text(kImage, 3, "LAMP_ON");
        // Runs after the default image names are set, so a test can overwrite them as well as the
        // parameters.
        config(*this);
        EXPECT_TRUE(b.rt.start());
    }
    // A write answers 0 when it is taken and an error code when it is refused; the parameter code
    // is printed so that a refused one can be found.
    void write(int block, int code, int16_t v) { EXPECT_EQ(b.rt.write(single_write(block, code, v)), 0) << code; }
    // The objects are calculated before the page, so the page works with outputs and states of the
    // same pass.
    void cycle() {
        b.calc(kText);
        b.calc(kImage);
        b.calc(kPage);
    }
    VuserRecord& page() { return *vuser_record(kPage); }
};

TEST(Vuser, PageWindowByCoverSettingsAndObjectsAttached) {
    struct Case {
        int16_t cover_status, cover_title;
        // The corners are inclusive. With cover_status 1 the window starts at y 0, whatever
        // cover_title is; with cover_status 0 it starts at 59, or at 34 when cover_title is 1.
        embgfx::Rect rect;
    } cases[] = {{0, 0, {0, 59, 319, 239}}, {1, 0, {0, 0, 319, 239}}, {1, 1, {0, 0, 319, 239}}, {0, 1, {0, 34, 319, 239}}};
    for (const Case& c : cases) {
        VuserPageBench p([&](VuserPageBench& p) {
            p.write(VuserPageBench::kPage, 3000, c.cover_status);
            p.write(VuserPageBench::kPage, 3001, c.cover_title);
            // Each object takes two codes, x at 3002 + 2i and y at 3003 + 2i with i counted from
            // 0, so the second object is placed by 3004 and 3005.
            p.write(VuserPageBench::kPage, 3002 + 2, 40); // object 2 at (40, 8)
            p.write(VuserPageBench::kPage, 3003 + 2, 8);
        });
        p.cycle();
        EXPECT_EQ(p.page().page_window, 0) << "not opened by the menu yet";
        // The test sets by hand what the menu otherwise sets; the windows come and go in the
        // page's next calculation, not at the assignment.
        p.page().opened = 1;
        p.cycle();
        embgfx::WindowManager& wm = device_display().windows();
        ASSERT_TRUE(wm.is_window(p.page().page_window));
        EXPECT_EQ(wm.rect(p.page().page_window), c.rect);
        EXPECT_EQ(p.page().update_mode, 2);
        EXPECT_EQ(p.page().objects[0].type, kTypeTxtobj);
        EXPECT_EQ(p.page().objects[1].type, kTypeImgobj);
        const embgfx::Rect lamp = wm.rect(p.page().objects[1].window);
        // An object's position counts from the page window's corner, not the screen's. With the
        // window top at 59, the 24 pixel lamp at (40, 8) covers x 40 to 63 and y 67 to 90.
        EXPECT_EQ(lamp, (embgfx::Rect{40, c.rect.y0 + 8, 63, c.rect.y0 + 31}));
        p.page().opened = 0;
        p.cycle();
        EXPECT_EQ(wm.count(), 0u) << "leaving the page deletes its windows";
        // Closing the page also resets the object's own mark, not just the page's window numbers.
        EXPECT_EQ(object_head(VuserPageBench::kText)->shown, 0);
    }
}

// "fkey", "down" and "up" follow the device's front keys through the runtime's key handlers
// while the menu shows the page: the move keys' hold counters decay after the release.
TEST(Vuser, KeyOutputsFollowTheFrontKeys) {
    VuserPageBench p([](VuserPageBench&) {});
    const auto ticks = [&](int n) {
        for (int i = 0; i < n; ++i)
            p.b.rt.tick();
    };
    // The page is opened here by the runtime's own ticks, not by setting `opened`, because the
    // keys must go through the real menu.
    ticks(3);
    ASSERT_EQ(p.page().opened, 1) << "the menu shows the first block's page";
    const auto outputs = [&] {
        const blocks::Unit u = p.b.rt.unit(VuserPageBench::kPage);
        return std::vector<int>{u.dout(1), u.dout(2), u.dout(3)};
    };
    EXPECT_EQ(outputs(), (std::vector<int>{0, 0, 0}));
    struct Step {
        device::FrontKey key;
        std::vector<int> held; // fkey, down, up
    } steps[] = {{device::FrontKey::kKey1, {1, 0, 0}},
                 {device::FrontKey::kDown, {0, 1, 0}},
                 {device::FrontKey::kUp, {0, 0, 1}}};
    for (const Step& s : steps) {
        SCOPED_TRACE(static_cast<int>(s.key));
        p.b.rt.press_key(s.key);
        ticks(4);
        EXPECT_EQ(outputs(), s.held);
        // Checked while the key is held: if the key made the menu leave the page, the outputs
        // would no longer say anything about it.
        ASSERT_EQ(p.page().opened, 1);
        p.b.rt.release_key(s.key);
        // Four ticks are enough to come back to rest: a move key's counter stands at about 4 after
        // the hold and loses 3 per tick, so it reaches 0 on the second.
        ticks(4);
        EXPECT_EQ(outputs(), (std::vector<int>{0, 0, 0}));
    }
}

// The move keys' hold counters as the key handlers keep them: +1 per tick held alone, -3 per
// tick with no key or keys together, and the other move key's count taken over on a press, so
// a fast repeat does not start slow again when the user turns round. The user page leaves the
// counters alone.
TEST(Vuser, MoveKeyCountersPassToEachOther) {
    using device::FrontKey;
    struct Step {
        std::vector<FrontKey> keys; // none: idle
        int ticks;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // Held 20 ticks, Down counts 20; two idle ticks leave 14, and a new press of either move
        // key makes it 15. Seven idle ticks would take 21, so the count stops at 0 and the next
        // press starts at 1. Both keys together also end at 14 and pass nothing over. Another key
        // alone clears the counters at once: by decay, three ticks would still leave 11.
        int down, up; // the counters after the last step
    } cases[] = {
        {"Up right after Down held", {{{FrontKey::kDown}, 20}, {{FrontKey::kUp}, 1}}, 0, 21},
        {"Down right after Up held", {{{FrontKey::kUp}, 10}, {{FrontKey::kDown}, 1}}, 11, 0},
        {"Down again after a pause", {{{FrontKey::kDown}, 20}, {{}, 2}, {{FrontKey::kDown}, 1}}, 15, 0},
        {"Up after Down and a pause", {{{FrontKey::kDown}, 20}, {{}, 2}, {{FrontKey::kUp}, 1}}, 0, 15},
        {"a long pause starts slow", {{{FrontKey::kDown}, 20}, {{}, 7}, {{FrontKey::kUp}, 1}}, 0, 1},
        {"the count saturates", {{{FrontKey::kDown}, 300}, {{FrontKey::kUp}, 1}}, 0, 255},
        {"both together: idle", {{{FrontKey::kDown}, 20}, {{FrontKey::kDown, FrontKey::kUp}, 2}}, 14, 0},
        {"another key alone ends them", {{{FrontKey::kDown}, 20}, {{FrontKey::kKey1}, 3}}, 0, 0},
        {"Enter alone ends them", {{{FrontKey::kUp}, 20}, {{FrontKey::kEnter}, 1}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VuserPageBench p([](VuserPageBench&) {});
        for (int i = 0; i < 3; ++i)
            p.b.rt.tick();
        ASSERT_EQ(p.page().opened, 1) << "the menu shows the first block's page";
        for (const Step& s : c.steps) {
            // A step's keys are all pressed before its first tick and released after its last. No
            // tick runs between that release and the next step's press, so without an explicit
            // idle step the count is passed on undiminished.
            for (FrontKey k : s.keys)
                p.b.rt.press_key(k);
            for (int i = 0; i < s.ticks; ++i)
                p.b.rt.tick();
            for (FrontKey k : s.keys)
                p.b.rt.release_key(k);
        }
        // The counters are read after the release but before any further tick, so the decay has
        // not begun.
        EXPECT_EQ(menu().keys.down_hold, c.down);
        EXPECT_EQ(menu().keys.up_hold, c.up);
        ASSERT_EQ(p.page().opened, 1);
    }
}

TEST(Txtobj, ValueTextsByFormatModeAndFunction) {
    // A marker that is compared and not calculated with. The value is exact as a float, so the
    // `!=` below is reliable.
    constexpr float kOpen = -32001.0f; // "X 1" left unwired
    struct Case {
        // In format 7, 12345 and -1000 do not fit the four places and turn into plus or minus
        // signs, while -999 just fits. Format 1 gives one decimal, 12.34 as 12.3. Mode 2 reads the
        // value as minutes: 61.5 is 1 hour, 1 minute and 30 seconds.
        int16_t func, mode, format;
        const char* a;
        const char* b;
        float x;
        const char* want;
    } cases[] = {
        {0, 0, 7, "", "", 12345, "++++"},
        {0, 0, 7, "", "", -1000, "----"},
        {0, 0, 7, "", "", -999, "-999"},
        {0, 0, 1, "T", "C", 12.34f, "T   12.3 C"},
        {0, 0, 4, "", "bar", 99999, "99999 bar"},
        {0, 2, 0, "Run", "", 61.5f, "Run 01:01:30"},
        {0, 1, 0, "off", "on", 0, ""}, // digital without "d1": nothing
        {0, 0, 0, "Level", "m", kOpen, "Level m"}, // a display without its value: the texts
    };
    for (const Case& c : cases) {
        VuserPageBench p([&](VuserPageBench& p) {
            p.write(VuserPageBench::kText, 3000, c.func);
            p.write(VuserPageBench::kText, 3001, c.mode);
            p.write(VuserPageBench::kText, 3002, c.format);
            // Without text the field holds 16 spaces. The expected strings show that this padding
            // is cut and that an empty text leaves no separating space either.
            set_padded_text(VuserPageBench::kText, 2, c.a);
            set_padded_text(VuserPageBench::kText, 3, c.b);
        });
        if (c.x != kOpen) {
            p.b.set_ain(VuserPageBench::kText, 1, c.x);
        }
        p.cycle();
        EXPECT_EQ(txtobj_text(VuserPageBench::kText), c.want) << c.format << " " << c.x;
        // Output 2 carries the block's own number, which the page's first input is wired to.
        EXPECT_EQ(p.b.rt.unit(VuserPageBench::kText).aout(2), VuserPageBench::kText) << "OBJ X";
    }
}

TEST(Txtobj, ModeChoicesSkipDigitalWhenAdjustable) {
    // Function 1 makes the text adjustable. The mode choices are then 0, 2 and 3: the step from 0
    // goes past 1, and 3, as the last, leads to itself.
    VuserPageBench p([](VuserPageBench& p) { p.write(VuserPageBench::kText, 3000, 1); });
    EXPECT_EQ(blocks::txtobj_mode_next(VuserPageBench::kText, 0), 2);
    EXPECT_EQ(blocks::txtobj_mode_next(VuserPageBench::kText, 2), 3);
    EXPECT_EQ(blocks::txtobj_mode_next(VuserPageBench::kText, 3), 3);
    EXPECT_EQ(blocks::txtobj_mode_first(VuserPageBench::kText, 2), 0);
    EXPECT_EQ(blocks::txtobj_mode_first(VuserPageBench::kText, 0), 0);
    // The parameter write keeps the same rule as the choice callbacks and refuses mode 1 with 108.
    // The function has to go back to 0 first; then 1 is again the next choice after 0 and the same
    // write is taken.
    EXPECT_EQ(p.b.rt.write(single_write(VuserPageBench::kText, 3001, 1)), 108) << "Digital is no choice then";
    EXPECT_EQ(p.b.rt.write(single_write(VuserPageBench::kText, 3000, 0)), 0);
    EXPECT_EQ(blocks::txtobj_mode_next(VuserPageBench::kText, 0), 1);
    EXPECT_EQ(p.b.rt.write(single_write(VuserPageBench::kText, 3001, 1)), 0);
}

TEST(Txtobj, AdjustableTextChosenFromTheSelectionList) {
    DisplayBench b;
    auto text = DisplayBench::block(kTypeTxtobj, 101, 2, 4);
    // The TXTOBJ's input leads to the first TEXT block, and that block's second input leads on to
    // the next. The selection list follows this chain, so two blocks give 2 x 4 = 8 entries.
    text.analog[0] = {103, 1};
    auto first = DisplayBench::block(kTypeText, 103, 3, 0);
    first.analog[1] = {104, 1};
    first.predecessor = 101;
    auto second = DisplayBench::block(kTypeText, 104, 3, 0);
    second.predecessor = 103;
    ASSERT_EQ(b.rt.load({text, first, second}), "");
    ASSERT_EQ(b.rt.write(single_write(101, 3000, 1)), 0); // Adjust
    ASSERT_EQ(b.rt.write(single_write(101, 3001, 3)), 0); // Text
    ASSERT_TRUE(b.rt.start());
    b.calc(101);
    EXPECT_EQ(txtobj_record(101)->max, 8.0f) << "four entries a TEXT block";
    DisplayWords& d = display_words();
    // From here the test plays the menu's part: it creates the list window and names the object
    // and its current number in the shared display words. The object's own calculation then fills
    // the list.
    d.selection_list = device_display().windows().create_list(0, 60, 320, 180, embgfx::kDesktop, 1);
    d.selected_object = 101;
    // Numbers count from 1 and list entries from 0. Number 6 is entry 5; 5 / 4 = 1 picks the
    // second block and the remainder 1 its second text, which is why the entry reads TEXT_2 and
    // not TEXT_6.
    d.selected_number = 6;
    d.selection[0] = 1;
    b.calc(101);
    const auto& entries = device_display().windows().list_entries(d.selection_list);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0], "TEXT_1          ");
    EXPECT_EQ(entries[5], "TEXT_2          ") << "entry 6: the second block's second text";
    EXPECT_EQ(device_display().windows().list_selection(d.selection_list), 5);
    EXPECT_EQ(d.selection[0], 2) << "the list is complete";
    // Empties the queue of earlier writes, so that the count below belongs to the confirmation
    // alone.
    b.rt.drain_nv_writes();
    d.selection[2] = 4; // confirmed
    b.calc(101);
    EXPECT_EQ(b.rt.unit(101).fp(1), 6.0f);
    EXPECT_EQ(b.rt.drain_nv_writes(), 1) << "kept as retained start value";
    // The output and the cleared selection words are checked one calculation after the
    // confirmation, whose own pass is checked for the retained value.
    b.calc(101);
    EXPECT_EQ(b.rt.unit(101).aout(1), 6.0f);
    EXPECT_EQ(d.selected_object, 0);
    // All four bytes go back to zero together with the selected object, so no part of this
    // selection is left for the next one.
    EXPECT_EQ(d.selection, (std::array<uint8_t, 4>{}));
}

// The number is read as decimal RRGGBB with 0 to 99 for each colour, stretched to 0 to 255 and cut
// to a whole number: 50 gives 50 x 255 / 99 = 128.8, thus 128. A NaN compares false with both ends
// of the range, so limiting by comparisons alone would not catch it; both signs are tried.
TEST(Vuser, DecimalColours) {
    struct Case {
        float v;
        embgfx::Colour want;
    } cases[] = {{990000, embgfx::rgb(255, 0, 0)},
                 {999999, embgfx::rgb(255, 255, 255)},
                 {9900, embgfx::rgb(0, 255, 0)},
                 {99, embgfx::rgb(0, 0, 255)},
                 {505050, embgfx::rgb(128, 128, 128)},
                 {0, 0},
                 // Past the range: the nearer end; no number (a downloaded text record can hold
                 // one): black.
                 {-1, 0},
                 {-1e30f, 0},
                 {1e7f, embgfx::rgb(255, 255, 255)},
                 {std::numeric_limits<float>::infinity(), embgfx::rgb(255, 255, 255)},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {-std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(decimal_colour(c.v), c.want) << c.v;
    }
}

TEST(Imgobj, SwitchTogglesOnPressNotOnRelease) {
    VuserPageBench p([](VuserPageBench& p) { p.write(VuserPageBench::kImage, 3000, 2); }); // Switch
    p.page().opened = 1;
    p.cycle();
    p.cycle();
    embgfx::WindowManager& wm = device_display().windows();
    // The window exists only once the opened page has been calculated, so the rectangle is read
    // after the passes above.
    const embgfx::Rect lamp = wm.rect(p.page().objects[1].window);
    const blocks::Unit u = p.b.rt.unit(VuserPageBench::kImage);
    EXPECT_EQ(u.dout(1), 0);
    // A touch reaches the block with the next pass, so each change of the touch is followed by a
    // cycle before the output is looked at.
    wm.touch(lamp.x0 + 2, lamp.y0 + 2, true);
    p.cycle();
    EXPECT_EQ(u.dout(1), 1) << "toggled on the press";
    EXPECT_EQ(u.sp(1), 1) << "and kept as start value";
    EXPECT_EQ(imgobj_record(VuserPageBench::kImage)->shown_b, 1);
    wm.touch(lamp.x0 + 2, lamp.y0 + 2, false);
    p.cycle();
    EXPECT_EQ(u.dout(1), 1) << "not on the release";
    // The second press toggles back to 0, which shows that the release in between armed the switch
    // again without changing it.
    wm.touch(lamp.x0 + 2, lamp.y0 + 2, true);
    p.cycle();
    EXPECT_EQ(u.dout(1), 0);
}

TEST(Txtobj, ChangePageJumpsOnTheRelease) {
    VuserPageBench jump([](VuserPageBench& p) {
        p.write(VuserPageBench::kText, 3000, 2); // Chg page
        p.write(VuserPageBench::kPage, 3004, 200); // the lamp out of the way
    });
    // The jump target comes from the block's second input.
    jump.b.set_ain(VuserPageBench::kText, 2, 555);
    // The display words are shared, so the target is cleared first; otherwise a value left there
    // could pass for a jump.
    display_words().call_target = 0;
    jump.page().opened = 1;
    jump.cycle();
    const embgfx::Rect text = device_display().windows().rect(jump.page().objects[0].window);
    device_display().windows().touch(text.x0 + 1, text.y0 + 1, true);
    jump.cycle();
    EXPECT_EQ(display_words().call_target, 0) << "a press alone does not jump";
    device_display().windows().touch(text.x0 + 1, text.y0 + 1, false);
    jump.cycle();
    EXPECT_EQ(display_words().call_target, 555);
    // The jump and the closing of the page take place in the same pass.
    EXPECT_EQ(jump.page().page_window, 0) << "the page was left and its objects closed";
}

TEST(Vuser, ProgressBarAttachedBarObjectNot) {
    DisplayBench b;
    // Without a recorder the display draws into a framebuffer, which the pixel checks at the end
    // need. It has to be set before the page draws.
    reset_device_display(); // pixels
    auto page = DisplayBench::block(kTypeVuser, 100, 16, 2);
    page.analog[0] = {101, 1};
    // The BAROBJ is wired and sized like a proper object, so its missing entry in the page record
    // comes from its type and not from an open input.
    page.analog[1] = {102, 1};
    auto progress = DisplayBench::block(kTypeProobj, 101, 1, 2);
    progress.predecessor = 100;
    auto bar = DisplayBench::block(kTypeBarobj, 102, 3, 2);
    bar.predecessor = 101;
    ASSERT_EQ(b.rt.load({page, progress, bar}), "");
    ASSERT_EQ(b.rt.write(single_write(101, 3000, 1)), 0); // half line
    ASSERT_EQ(b.rt.write(single_write(101, 3002, 1)), 0); // framed
    ASSERT_EQ(b.rt.write(single_write(100, 3002, 10)), 0);
    ASSERT_EQ(b.rt.write(single_write(100, 3003, 20)), 0);
    ASSERT_EQ(b.rt.write(single_write(102, 3000, 50)), 0);
    ASSERT_EQ(b.rt.write(single_write(102, 3001, 10)), 0);
    ASSERT_TRUE(b.rt.start());
    for (int block : {101, 102}) b.calc(block);
    vuser_record(100)->opened = 1;
    b.calc(100);
    const VuserRecord& r = *vuser_record(100);
    EXPECT_EQ(r.objects[0].type, kTypeProobj);
    EXPECT_EQ(r.objects[1].type, 0) << "BAROBJ is never attached";
    EXPECT_EQ(r.update_mode, 1);
    const embgfx::Rect box = device_display().windows().rect(r.objects[0].window);
    // The page window starts at y 59 without cover settings, so the position (10, 20) gives the
    // corner (10, 79). Half a line is 160 pixels wide and 20 high: x 10 to 169, y 79 to 98.
    EXPECT_EQ(box, (embgfx::Rect{10, 79, 169, 98}));
    const embgfx::Framebuffer& fb = *device_display().framebuffer();
    EXPECT_EQ(fb.pixel(box.x0, box.y0), device_display().screen().colour_of_code(251)) << "the frame";
    EXPECT_EQ(fb.pixel(box.x0 + 5, box.y0 + 5), embgfx::rgb(255, 255, 255)) << "BgCol 999999";
}

// A PROOBJ on a page, its "Bl-No" wired to the "Bl-no" output of an APROG running a
// profile of two 10 s segments in seconds.
struct ProgressBench {
    static constexpr int kObject = 201, kPage = 202, kRun = 3, kHalt = 8;
    device::ProgBench pb;
    embgfx::Recorder rec;

    static constexpr int kNames = 203;
    // Static because the constructor calls it for the arguments of `pb`, before any member exists.
    static std::vector<device::BlockEntry> blocks(bool programmer, bool names) {
        auto object = DisplayBench::block(kTypeProobj, kObject, 1, 2);
        // Output 9 of the programmer is its "Bl-no". The other choice wires the input to a data
        // block, so that the object finds no programmer.
        object.analog[0] = programmer ? device::InputSource{device::kProg, 9} : device::InputSource{device::kFirstData, 1};
        object.predecessor = device::kProg;
        auto page = DisplayBench::block(kTypeVuser, kPage, 16, 2);
        page.analog[0] = {kObject, 1};
        page.predecessor = kObject;
        if (!names) {
            return {object, page};
        }
        auto text = DisplayBench::block(kTypeText, kNames, 3, 0); // "Index" open: names only
        text.predecessor = kPage;
        return {object, page, text};
    }
    // `value` "tPro"/"tSeg", `text` the text choice; the programmer runs from the start;
    // `names`: a TEXT block at the programmer's ProgNo names its programs.
    ProgressBench(int16_t value, int16_t text, bool programmer = true, bool names = false)
        : pb(blocks::kTypeAprogd, {{10, 50}, {10, 80}}, {}, {kRun, kHalt}, 0, false, blocks(programmer, names),
             names ? device::InputSource{kNames, 1} : device::InputSource{0, 0}) {
        // The time unit is written before the start; the segment times of 10 then count as seconds
        // and the program lasts 20 s.
        pb.write_short(device::kProg, 3002, 1); // seconds
        pb.write_short(kObject, 3001, value);
        pb.write_short(kObject, 3003, text);
        pb.start();
        pb.set_din(kRun, 1);
        pb.cycles(2);
        // The recorder comes in after the programmer has started, so the recorded drawing begins
        // with the page being opened.
        reset_device_display(&rec);
        vuser_record(kPage)->opened = 1;
    }
    // The display draws into `rec`, a member of this bench; the reset takes it away from the
    // display before it is destroyed.
    ~ProgressBench() { reset_device_display(); }
    void cycle() {
        pb.cycle();
        for (int block : {kObject, kPage}) {
            // The block functions work on the current instance, so it is set before each
            // calculation. The programmer has run by then, and the object comes before the page.
            state().device.current_instance = static_cast<int16_t>(block);
            pb.rt.calc(block);
        }
    }
    // Runs until the net program time passes t (or the program ends).
    void run_to(float t) {
        // At least one cycle runs, even when t has already passed. The end output stops the loop
        // for a time the program does not reach, such as 30 s in a 20 s program.
        do {
            cycle();
        } while (pb.tnetto() < t && pb.end_out() == 0);
    }
    // The last fill in the bar colour (9900: green) inside the object's window.
    embgfx::Rect bar() const {
        const embgfx::Rect box = device_display().windows().rect(vuser_record(kPage)->objects[0].window);
        embgfx::Rect found{};
        // The recording holds every drawing since the page was opened, so the last match is the
        // bar as it stands now. The window's rows keep green fills above or below the object out.
        for (const embgfx::Recorded& op : rec.ops) {
            if (op.kind == embgfx::Recorded::Fill && op.colour == embgfx::rgb(0, 255, 0) && op.rect.y0 >= box.y0 &&
                op.rect.y1 <= box.y1) {
                found = op.rect;
            }
        }
        return found;
    }
};

TEST(Proobj, BarAndTextFollowTheProgrammerTimes) {
    struct Case {
        int16_t value, text;
        float at;
        // The length is cut, not rounded: 5.1 of 20 s gives 0.255 x 319 = 81.3, thus 81, and 5.1
        // of 10 s gives 162.7, thus 162. The texts differ in rounding: choice 1 shows 5.1 s as 6,
        // while choice 7 shows the 16.9 s left as 16.
        int length; // of 319 pixels
        const char* shown;
    } cases[] = {
        // Stops at the first 0.1 s step past `at`: 5.1 of 20 s, begun seconds shown.
        {0, 1, 5.05f, 81, "0:06"},
        {1, 2, 15.05f, 162, "0:04"},  // 5.1 of the second segment's 10 s; 4.9 s left as whole ones
        {0, 3, 12.55f, 200, "0:08"},  // the segment's 7.4 s left as begun seconds
        {0, 5, 12.55f, 200, "Segment 2"},
        {0, 6, 3.05f, 49, "1, Segment 1"},
        {0, 7, 3.05f, 49, "1, 0:16"},
        {0, 4, 30.0f, 319, "1"},      // ended: the bar is full
    };
    for (const Case& c : cases) {
        ProgressBench b(c.value, c.text);
        b.run_to(c.at);
        const ProobjRecord& r = *proobj_record(ProgressBench::kObject);
        EXPECT_EQ(r.bar_length, c.length) << c.at;
        EXPECT_EQ(proobj_text(ProgressBench::kObject), c.shown) << c.text;
        const embgfx::Rect bar = b.bar();
        // Both corners belong to the bar, hence the + 1. The drawn length is compared as well as
        // the record's, so that the two cannot drift apart.
        EXPECT_EQ(bar.x1 - bar.x0 + 1, c.length) << "the drawn bar";
        EXPECT_EQ(bar.y1 - bar.y0 + 1, 20);
    }
}

TEST(Proobj, TheProgramIsShownByItsTextBlockName) {
    // The first element spells out std::pair so that the loop's list has a type; the others take
    // it over.
    for (const auto& [text, shown] : {std::pair{4, "TEXT_1"}, {6, "TEXT_1, Segment 1"}, {7, "TEXT_1, 0:16"},
                                      {8, "TEXT_1, Start"}}) {
        // Program number 1 picks the first text of the wired block, and that name takes the place
        // of the "1" in the same text choices; the segment, time and status parts stay as they
        // are.
        ProgressBench b(0, static_cast<int16_t>(text), true, true);
        b.run_to(3.05f);
        EXPECT_EQ(proobj_text(ProgressBench::kObject), shown) << text;
    }
}

// A programmer's program or segment that is no number, or past any, shows as the number the
// word holds.
TEST(Proobj, AProgramOrSegmentThatIsNoNumber) {
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so the texts
    // depend on a conversion with fixed results: 0 for NaN and the nearer end of the 32-bit range
    // otherwise.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v;
        int16_t text;
        const char* shown;
    } cases[] = {{kNaN, 4, "0"},
                 {kNaN, 5, "Segment 0"},
                 {3.4e38f, 4, "2147483647"},
                 {-std::numeric_limits<float>::infinity(), 5, "Segment -2147483648"}};
    for (const Case& c : cases) {
        ProgressBench b(0, c.text);
        b.cycle();
        const blocks::Unit p(device::kProg);
        // Both outputs get the value, so one loop serves the program and the segment choice. They
        // are set after the cycle and the text is read without another, since the programmer's
        // next pass could write them again.
        p.set_aout(5, c.v);
        p.set_aout(7, c.v);
        EXPECT_EQ(proobj_text(ProgressBench::kObject), c.shown) << c.v;
    }
}

TEST(Proobj, StatusTextAndNoProgrammer) {
    ProgressBench b(0, 8);
    b.cycle();
    EXPECT_EQ(proobj_text(ProgressBench::kObject), "1, Start") << "the page status of a running program";
    ProgressBench none(0, 1, false); // "Bl-No" names a data block
    // The programmer still runs for 5 s here, so the empty bar and text come from the wiring and
    // not from a program at time zero.
    none.run_to(5.0f);
    EXPECT_EQ(proobj_record(ProgressBench::kObject)->bar_length, 0);
    EXPECT_EQ(proobj_text(ProgressBench::kObject), "");
}

// The arguments are the part, the total and the full length. A total of zero or less, a negative
// part and a NaN all give 0, so a programmer without times draws no bar; a complete part gives
// exactly the full length.
TEST(Proobj, FractionNeverDividesByAnEmptyTotal) {
    EXPECT_EQ(proobj_fraction(5, 0, 319), 0);
    EXPECT_EQ(proobj_fraction(5, -1, 319), 0);
    EXPECT_EQ(proobj_fraction(-1, 10, 319), 0);
    EXPECT_EQ(proobj_fraction(std::nanf(""), 10, 319), 0);
    EXPECT_EQ(proobj_fraction(10, 10, 319), 319);
}

TEST(Proobj, ReleaseOpensTheProgrammersPage) {
    ProgressBench b(0, 0);
    display_words().call_target = 0;
    b.cycle();
    embgfx::WindowManager& wm = device_display().windows();
    const embgfx::Rect box = wm.rect(vuser_record(ProgressBench::kPage)->objects[0].window);
    wm.touch(box.x0 + 2, box.y0 + 2, true);
    b.cycle();
    EXPECT_EQ(display_words().call_target, 0);
    wm.touch(box.x0 + 2, box.y0 + 2, false);
    b.cycle();
    // The target is the block number that the object reads at its "Bl-No" input, here the
    // programmer's own.
    EXPECT_EQ(display_words().call_target, device::kProg);
}

// A BAROBJ drawn in a window of its own (no page attaches it) at (10, 20).
struct VuserBarBench {
    static constexpr int kBar = 100;
    DisplayBench b;
    int window = 0;

    // The tests name just the members that differ from these defaults. Designated initialisers
    // must keep the order of declaration, so moving a member here can break the cases below.
    struct Config {
        int16_t typ = 0, frame = 0, text = 0;
        float low = 0, high = 100;
        int16_t width = 200, height = 20;
    };
    explicit VuserBarBench(const Config& c, const char* unit = "") {
        EXPECT_EQ(b.rt.load({DisplayBench::block(kTypeBarobj, kBar, 3, 2)}), "");
        // The order is that of the parameter codes from 3000: width, height, type, frame, text,
        // then two more that stay 1. The scale ends are floats and have codes of their own, 3050
        // and 3051.
        const int16_t shorts[] = {c.width, c.height, c.typ, c.frame, c.text, 1, 1};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(b.rt.write(single_write(kBar, 3000 + i, shorts[i])), 0);
        EXPECT_EQ(b.rt.write(single_write_float(kBar, 3050, c.low)), 0);
        EXPECT_EQ(b.rt.write(single_write_float(kBar, 3051, c.high)), 0);
        set_padded_text(kBar, 2, unit);
        EXPECT_TRUE(b.rt.start());
        b.calc(kBar);
        // The window takes its size from the object's head, which is read after a first
        // calculation with the configured width and height.
        const ObjectHead& head = barobj_record(kBar)->head;
        window = create_object_window(kTypeBarobj, kBar, 10, 20, head.width, head.height, embgfx::kDesktop);
    }
    void show(float x) {
        b.set_ain(kBar, 1, x);
        b.calc(kBar);
        // Cleared between the calculation and the drawing, so the recording holds what this one
        // value draws and nothing of the value before.
        b.rec.ops.clear();
        update_object(kTypeBarobj, kBar, window);
        device_display().windows().execute();
    }
    // The fills in the bar colour (9900: green).
    std::vector<embgfx::Rect> bars() const {
        std::vector<embgfx::Rect> found;
        for (const embgfx::Recorded& op : b.rec.ops) {
            if (op.kind == embgfx::Recorded::Fill && op.colour == embgfx::rgb(0, 255, 0)) found.push_back(op.rect);
        }
        return found;
    }
};

TEST(Barobj, BarGeometryByScaleDirectionAndFrame) {
    using C = VuserBarBench::Config;
    struct Case {
        C config;
        float x;
        // Corners are inclusive. A falling scale needs no special case: (25 - 100) / (0 - 100) =
        // 0.75 of 200 pixels is 150, x 10 to 159. The vertical bar keeps its bottom at y 119 and
        // takes 75 of 100 rows, so it starts at 45. With equal scale ends the divisor would be 0,
        // and no bar is drawn for a value on the scale or above it.
        std::vector<embgfx::Rect> bars;
    } cases[] = {
        {C{}, 25, {{10, 20, 59, 39}}},                                  // a quarter of 200 pixels
        {C{.frame = 1}, 50, {{11, 21, 109, 38}}},                       // half of the 198 inside the frame
        {C{.typ = 1, .width = 20, .height = 100}, 75, {{10, 45, 29, 119}}}, // vertical: grows upwards
        {C{.low = 100, .high = 0}, 25, {{10, 20, 159, 39}}},            // a falling scale
        {C{}, 150, {{10, 20, 209, 39}}},                                // above the scale: full
        {C{}, -5, {}},                                                  // below: empty
        {C{.low = 50, .high = 50}, 50, {}},                             // an empty scale has no inside
        {C{.low = 50, .high = 50}, 60, {}},
    };
    for (const Case& c : cases) {
        VuserBarBench bar(c.config);
        bar.show(c.x);
        EXPECT_EQ(bar.bars(), c.bars) << c.x << " on " << c.config.low << ".." << c.config.high;
        // The window keeps the full configured size whatever the bar's length; from (10, 20), a
        // width of 200 ends at x 209.
        EXPECT_EQ(device_display().windows().rect(bar.window),
                  (embgfx::Rect{10, 20, 9 + c.config.width, 19 + c.config.height}));
    }
}

TEST(Barobj, TextWithDecimalsAndUnitFollowsTheValue) {
    VuserBarBench bar({.text = 1}, "bar");
    bar.show(12.34f);
    // The second value has to replace the first; the loop below keeps the last text recorded.
    bar.show(42.0f);
    std::string shown;
    int height = 0;
    for (const embgfx::Recorded& op : bar.b.rec.ops) {
        if (op.kind == embgfx::Recorded::Text) {
            shown = op.text;
            height = op.font_height;
        }
    }
    EXPECT_EQ(shown, "42.0 bar") << "one decimal";
    EXPECT_EQ(height, 22) << "the middle font";
}

TEST(VuserPicture, PageWithFixedTexts) {
    VuserPageBench p([](VuserPageBench& p) {
        p.write(VuserPageBench::kText, 3002, 1);
        p.write(VuserPageBench::kPage, 3002, 16); // the text at (16, 16)
        p.write(VuserPageBench::kPage, 3003, 16);
        p.write(VuserPageBench::kPage, 3004, 260); // the lamp at (260, 18)
        p.write(VuserPageBench::kPage, 3005, 18);
        set_padded_text(VuserPageBench::kText, 2, "Temp");
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // in one piece, the C would become part of the character code.
        set_padded_text(VuserPageBench::kText, 3, "\xB0""C");
    });
    reset_device_display(); // draw into pixels
    // The display was reset after the bench had entered its images, so they are entered again for
    // the new one.
    device_display().images[0] = {"LAMP_OFF", &p.lamp_off, 24, 24};
    device_display().images[1] = {"LAMP_ON", &p.lamp_on, 24, 24};
    p.b.set_ain(VuserPageBench::kText, 1, 23.5f);
    p.b.set_din(VuserPageBench::kImage, 3, 1);
    // The whole screen is drawn before the page opens, so the picture has defined pixels outside
    // the page window too.
    device_display().screen().redraw_all();
    p.page().opened = 1;
    p.cycle();
    p.cycle();
    // The comparison answers with a text about the difference; an empty one means that the picture
    // matches.
    EXPECT_EQ(zm::test::compare_with_golden(*device_display().framebuffer(), "vuser_page.png"), "");
}

} // namespace
} // namespace zm::blockserver::display
