// The older lines' diagram painted from the terminal bitmaps of the program folder onto a
// recording context: where the pictures land for each device variant, and what is left
// out when bitmaps are missing.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../model/model_fixture.h"
#include "tool/terminals/bitmap_painter.h"
#include "tests/tool/terminals/recording_dc.h"
#include "tool/terminals/connection_diagram.h"
#include "tests/support/build_paths.h"

namespace zm::terminals {
namespace {

using platform::Rect;

using Recorder = test::RecordingDc;

// Each test builds its own fixture, so a device record set in one test never reaches another. The
// pictures are read in the constructor, and the tests hand this same set to the painter.
struct OlderLine : model::test::ModelOn {
    OlderLine() : ModelOn(22) { bitmaps.load(zm::test::bin_dir()); }
    TerminalBitmaps bitmaps;
    // Starts from the record the model already holds and writes the whole of it back, so the
    // fields not named here keep their values. Call it before painting, since the painter takes
    // the variant from the model.
    void device(int gg, int m1, int m2, int rel, int po) {
        model::device_record d = m().device.get_device_fields();
        d.gg = gg;
        d.m1 = m1;
        d.m2 = m2;
        d.rel = rel;
        d.po = po;
        m().device.set_device(d);
    }
    // Returns copies of the placements of one picture, in the order they were recorded. The match
    // is on the bitmap's identity, not its content, so it works only when the painter was given
    // this fixture's own set.
    std::vector<Recorder::Placed> of(const Recorder& r, const char* name) const {
        std::vector<Recorder::Placed> out;
        std::copy_if(r.placed.begin(), r.placed.end(), std::back_inserter(out),
                     [&](const Recorder::Placed& p) { return p.bitmap == bitmaps.get(name); });
        return out;
    }
};

bool has(const Recorder& dc, const std::string& t) { return dc.find(t) != nullptr; }

TEST(TerminalBitmaps, AllAreReadAtTheirSizes) {
    TerminalBitmaps b;
    b.load(zm::test::bin_dir());
    ASSERT_EQ(b.size(), terminal_bitmap_names().size());
    // A sample of four is measured. The 807 by 2079 of the device picture is also the ratio by
    // which the layout test derives its widths.
    const struct {
        const char* name;
        int32_t w, h;
    } sizes[] = {{"BM_Anschl_P", 807, 2079}, {"BM_Anschl_B", 708, 2169}, {"BM_Anschl_MINUS", 55, 12},
                 {"BM_ANSCHL_R_pu", 328, 218}};
    for (const auto& s : sizes) {
        ASSERT_NE(b.get(s.name), nullptr) << s.name;
        EXPECT_EQ(b.get(s.name)->width, s.w) << s.name;
        EXPECT_EQ(b.get(s.name)->height, s.h) << s.name;
    }
}

TEST(TerminalBitmaps, ReadWhenThePainterFirstAsks) {
    TerminalBitmaps b;
    // Naming the folder reads nothing yet. The first get loads the whole set, not just the picture
    // asked for, which is why the size jumps from 0 to the full count.
    b.set_folder(zm::test::bin_dir());
    EXPECT_FALSE(b.loaded());
    EXPECT_EQ(b.size(), 0u);
    ASSERT_NE(b.get("BM_ANSCHL_R_pu"), nullptr);
    EXPECT_TRUE(b.loaded());
    EXPECT_EQ(b.size(), terminal_bitmap_names().size());
}

TEST(BitmapDiagram, LayoutScalesFromTheDevicePictureOnScreenAndOnPaper) {
    OlderLine f;
    f.device(3, 0, 0, 0, 0);
    struct Case {
        bool printing;
        int32_t right, bottom;
        // Each step is cut to a whole number. On screen 800 x 0.4 gives height 320, 800 / 14 gives
        // top 57, and the width is 807 x 320 / 2079 = 124. On paper 3508 / 14 is cut to 250 before
        // doubling, so the top is 500 and not 501.
        Rect device;
    } cases[] = {
        // I = bottom x 0.4 on screen, bottom / 4.5 on paper; F = right / 2.5; H = bottom / 14, doubled on paper.
        {false, 1000, 800, {400, 57, 400 + int32_t(807 * (320.0 / 2079)), 57 + 320}},
        {true, 2480, 3508, {992, 500, 992 + int32_t(807 * (779.0 / 2079)), 500 + 779}},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case, otherwise the counts below would add up over both.
        Recorder dc;
        ASSERT_TRUE(paint_bitmap_diagram(dc, c.right, c.bottom, c.printing, f.m(), f.bitmaps));
        const auto device = f.of(dc, "BM_Anschl_P");
        ASSERT_EQ(device.size(), 1u);
        EXPECT_EQ(device[0].dest, c.device) << c.printing;
        // The white background only on screen.
        EXPECT_EQ(dc.fills.size(), c.printing ? 0u : 1u);
        // Mains supply and two relays with their brackets.
        EXPECT_EQ(f.of(dc, "BM_Anschl_LN").size(), 1u);
        EXPECT_EQ(f.of(dc, "BM_Anschl_r").size(), 2u);
        EXPECT_EQ(f.of(dc, "BM_Anschl_relGR").size(), 2u);
        EXPECT_TRUE(has(dc, "Connecting diagram"));
    }
}

TEST(BitmapDiagram, VariantsAndOptionsChooseThePictures) {
    struct Case {
        const char* what;
        int gg, m1, m2, rel, po;
        // Exact numbers of placements by picture name; a 0 demands that the picture is not drawn
        // at all.
        std::vector<std::pair<const char*, size_t>> counts;
        std::vector<std::string> texts;
        std::vector<std::string> absent;
    } cases[] = {
        {"transmitter supply", 1, 0, 0, 0, 1,
         {{"BM_Anschl_Speis", 1}, {"BM_Anschl_Spei1", 1}, {"BM_Anschl_Stern", 1}, {"BM_Anschl_24Vvcc", 1},
          {"BM_Anschl_LN", 0}},
         {"See operating instructions"}, {}},
        {"CAN without a DINPUT", 5, 0, 0, 1, 0, {{"BM_Anschl_s", 2}, {"BM_Anschl_r", 0}},
         {"CAN_G ", "CAN_H ", "CAN_L "}, {"di1/di2(-) "}},
        {"module carrier", 3, 2, 3, 0, 0, {{"BM_AnschlMC", 1}, {"BM_Anschl_C", 0}, {"BM_Anschl_B", 1},
                                           {"BM_Anschl_bus", 1}, {"BM_Anschl_G", 1}}, {}, {"GND"}},
        {"digital extension", 3, 4, 1, 0, 0, {{"BM_Anschl_C", 1}, {"BM_Anschl_busI", 1}, {"BM_ANSCHL_rueI", 1},
                                              {"BM_Anschl_PLUS", 3}, {"BM_Anschl_MINUS", 3}}, {"GND", " "}, {}},
    };
    for (const Case& c : cases) {
        // A new model for each case, so nothing of the previous variant stays in the record that
        // device() builds on.
        OlderLine f;
        f.device(c.gg, c.m1, c.m2, c.rel, c.po);
        Recorder dc;
        ASSERT_TRUE(paint_bitmap_diagram(dc, 1200, 900, false, f.m(), f.bitmaps)) << c.what;
        for (const auto& [name, n] : c.counts) {
            EXPECT_EQ(f.of(dc, name).size(), n) << c.what << ": " << name;
        }
        for (const auto& t : c.texts) {
            EXPECT_TRUE(has(dc, t)) << c.what << ": " << t;
        }
        for (const auto& t : c.absent) {
            EXPECT_FALSE(has(dc, t)) << c.what << ": " << t;
        }
    }
    // The transmitter supply is combined with what is there.
    OlderLine f;
    // The same supply variant, now with po at 0: its picture is still placed once. The AND
    // operation lets white areas of the picture keep what was painted beneath them.
    f.device(1, 0, 0, 0, 0);
    Recorder dc;
    paint_bitmap_diagram(dc, 1200, 900, false, f.m(), f.bitmaps);
    ASSERT_EQ(f.of(dc, "BM_Anschl_Speis").size(), 1u);
    EXPECT_EQ(f.of(dc, "BM_Anschl_Speis")[0].rop, platform::kSrcAnd);
}

// Each missing picture is told in its own error box, once a run: "test1".."test3" with
// the text "test1"; without the device picture nothing is drawn.
TEST(BitmapDiagram, MissingBitmapsAreBoxedOnce) {
    std::vector<zm::platform::MessageBox> boxes;
    // The handler stays installed across paint calls and writes into the local list by reference,
    // so it must be taken out before the list goes.
    set_diagram_report([&](const zm::platform::MessageBox& box) { boxes.push_back(box); });
    OlderLine f;
    f.device(3, 0, 0, 0, 0);
    // Neither loaded nor given a folder, so it has no picture to offer.
    TerminalBitmaps none;
    // The second pass is the proof of "once": boxes repeated on each call would make six instead
    // of three.
    for (int i = 0; i < 2; ++i) {
        Recorder dc;
        EXPECT_FALSE(paint_bitmap_diagram(dc, 800, 600, false, f.m(), none));
        EXPECT_TRUE(dc.placed.empty());
    }
    ASSERT_EQ(boxes.size(), 3u);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Only the caption counts up, "test1" for i = 0 to "test3" for i = 2; the text stays the
        // same.
        EXPECT_EQ(boxes[i].caption, "test" + std::to_string(i + 1));
        EXPECT_EQ(boxes[i].text, "test1");
        EXPECT_EQ(boxes[i].icon, zm::platform::Icon::error);
    }
    // With the bitmaps back the painter draws again: a stop never leaves it busy.
    Recorder dc;
    // The handler is still in place here, so the unchanged count of three shows that a full set
    // raises no box.
    EXPECT_TRUE(paint_bitmap_diagram(dc, 800, 600, false, f.m(), f.bitmaps));
    EXPECT_EQ(boxes.size(), 3u);
    set_diagram_report({});
}

} // namespace
} // namespace zm::terminals
