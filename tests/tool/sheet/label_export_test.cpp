/*
 * Checks the sheet's drawing by its output: block labels and symbol pictures are compared pixel by
 * pixel with a second surface, and an exported metafile is read back and converted to SVG. The two
 * rendering tests draw once through the sheet and once by a reference path, either a plain
 * text_out at a worked-out point or PlayingDc, which hands the drawing calls on to the second
 * surface. Each test calls qt_app() before it uses a surface or Qt's text measure. In the label
 * test both surfaces go through prepare first, because a difference in font or colour would count
 * as a difference in the picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/draw/qt/qt_drawing_context.h"
#include "qt_app.h"
#include "sheet_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/shell_word.h"
#include "tool/model/block_types.h"
#include "tool/sheet/sheet_export.h"

using namespace zm::editor;
using namespace zm::editor::test;
using zm::platform::ImageSurface;
namespace fs = std::filesystem;

namespace {

// Transparent mode keeps a background box out of the picture, so only the pixels of the glyphs
// take part in the comparison.
void prepare(zm::platform::DrawingContext& dc) {
    dc.select_font(sheet_font());
    dc.set_text_color(0);
    dc.set_background_mode(zm::platform::BackgroundMode::Transparent);
}

// Hands every call on to another context and plays every picture itself, as a printer
// or a metafile recorder does.
class PlayingDc final : public zm::platform::DrawingContext {
public:
    // Only a reference is kept, so the target context must outlive this object. Base class methods
    // that are not overridden here keep their base behaviour.
    explicit PlayingDc(DrawingContext& to) : to_(to) {}
    void select_pen(const zm::platform::Pen& p) override { to_.select_pen(p); }
    void select_brush(const zm::platform::Brush& b) override { to_.select_brush(b); }
    void select_font(const zm::platform::Font& f) override { to_.select_font(f); }
    void set_text_color(zm::platform::Rgb c) override { to_.set_text_color(c); }
    void set_background_color(zm::platform::Rgb c) override { to_.set_background_color(c); }
    void set_background_mode(zm::platform::BackgroundMode m) override { to_.set_background_mode(m); }
    void set_text_align(uint32_t a) override { to_.set_text_align(a); }
    void set_rop2(zm::platform::Rop2 r) override { to_.set_rop2(r); }
    void save() override { to_.save(); }
    void restore() override { to_.restore(); }
    void move_to(int32_t x, int32_t y) override { to_.move_to(x, y); }
    void line_to(int32_t x, int32_t y) override { to_.line_to(x, y); }
    void polyline(std::span<const zm::platform::Point> p) override { to_.polyline(p); }
    void polygon(std::span<const zm::platform::Point> p) override { to_.polygon(p); }
    void rectangle(const zm::platform::Rect& r) override { to_.rectangle(r); }
    void ellipse(const zm::platform::Rect& r) override { to_.ellipse(r); }
    void text_out(int32_t x, int32_t y, std::string_view t) override { to_.text_out(x, y, t); }
    void pat_blt(const zm::platform::Rect& r, uint32_t rop) override { to_.pat_blt(r, rop); }
    void stretch_bitmap(const zm::platform::Rect& d, const zm::platform::Bitmap& b, uint32_t rop) override {
        to_.stretch_bitmap(d, b, rop);
    }
    // The target does the measuring, so text placed by its width lands where it would if it were
    // drawn on the target directly.
    int32_t text_width(std::string_view t) override { return to_.text_width(t); }

private:
    DrawingContext& to_;
};

// Stops with false at the first pixel that is not opaque white. An image without pixels counts as
// blank.
bool blank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != 0xFFFFFFFFu) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

TEST(BlockLabel, RulesRenderedOffscreen) {
    qt_app();
    SheetOn f(33, zm::test::bin_dir());
    using namespace zm::model;
    auto& types = f.m().types;
    const int lib = f.block(types.get_block_type_of_index(0), 5, 100, 100);
    if (f.t().descriptor_of_row(lib).n_text > 0) {
        f.name(lib, ""); // no own name: only the number line
    }
    const int var = f.block(kTypeYVar, 2300, 100, 300);
    f.name(var, "FLOW");
    const int pin = f.block(kTypeXPin, 2301, 100, 400);
    // A connector refers to its variable by row plus one, so the variable in row 1 would be stored
    // as 2. The pin in loose gets no reference and is expected to read "NC".
    f.t().int_value(pin, 0) = var + 1;
    const int loose = f.block(kTypeXPin, 2302, 100, 500);
    // The fourth value of the symbol's rectangle gives its lower edge relative to the block. The
    // number is expected 2 above that edge, at y = 100 + h - 2 for the block at y = 100.
    const int32_t h = f.symbols->rects[size_t(f.t().row(lib).type_index)][3];

    // x and y are the expected text point on the sheet; for a right-aligned case x is the right
    // end of the text. The variable at (100, 300) has its name at (123, 303), an offset of 23 and
    // 3, and the connector at (100, 400) ends its name at (300, 403), an offset of 200 and 3.
    struct Case {
        const char* what;
        int row, number, sample, show_slots;
        bool metafile;
        std::string text;
        int32_t x, y;
        bool right_aligned;
    } cases[] = {
        {"number", lib, 5, 0, 0, false, "5", 100, 100 + h - 2, false},
        {"no number", lib, 0, 21, 1, false, "??", 100, 100 + h - 2, false},
        {"time slot shown", lib, 5, 21, 1, false, "5 ts=21", 100, 100 + h - 2, false},
        {"time slot hidden", lib, 5, 21, 0, false, "5", 100, 100 + h - 2, false},
        {"variable name", var, 2300, 0, 0, false, "FLOW", 123, 303, false},
        {"connector ends at its pin", pin, 2301, 0, 0, false, "FLOW", 300, 403, true},
        {"connector in metafile mode", pin, 2301, 0, 0, true, "FLOW", 300, 403, true},
        {"unconnected connector", loose, 2302, 0, 0, false, "NC", 300, 503, true},
    };
    for (const auto& c : cases) {
        // The row is changed in place, so its values last into later cases. Each case therefore
        // sets the number, the sample code, the slot setting and the metafile mode anew.
        auto& r = f.t().row(c.row);
        r.block_number = c.number;
        r.sample_code = c.sample;
        f.m().settings.values().show_time_slots = c.show_slots;
        f.sheet->label_metafile_mode = c.metafile;
        ImageSurface drawn(600, 600), expected(600, 600);
        prepare(drawn.dc());
        f.sheet->draw_block_label(c.row, r.type_index, drawn.dc(), 1.0, 0, 0);
        prepare(expected.dc());
        // In metafile mode the text is placed by right alignment, else moved by its width.
        const int32_t width = c.right_aligned && !c.metafile ? expected.dc().text_width(c.text) : 0;
        // Set after prepare and only on this case's own surface, so the alignment does not reach
        // the other cases.
        if (c.metafile) {
            expected.dc().set_text_align(zm::platform::kAlignRight);
        }
        expected.dc().text_out(c.x - width, c.y, c.text);
        // Two empty images would also be equal; this check makes sure that the label was drawn at
        // all.
        EXPECT_FALSE(blank(drawn.image())) << c.what;
        EXPECT_TRUE(drawn.image() == expected.image()) << c.what;
    }
    f.sheet->label_metafile_mode = false;
    // An I/O block names its terminal section once the device has the modules for it.
    {
        // The same row and number are drawn twice, with m1 at 5 and then at 0. The second pass
        // shows that the section is worked out anew for each drawing and disappears again.
        auto& r = f.t().row(lib);
        r.block_number = 61;
        r.sample_code = 0;
        auto device = f.m().device.get_device_fields();
        // The first entry fixes the element type as a pair of int and const char*, which lets the
        // second be written as plain braces.
        for (const auto& [m1, text] : {std::pair{5, "61 / A4"}, {0, "61"}}) {
            device.m1 = m1;
            f.m().device.set_device(device);
            ImageSurface drawn(600, 600), expected(600, 600);
            prepare(drawn.dc());
            f.sheet->draw_block_label(lib, r.type_index, drawn.dc(), 1.0, 0, 0);
            prepare(expected.dc());
            expected.dc().text_out(100, 100 + h - 2, text);
            EXPECT_TRUE(drawn.image() == expected.image()) << text;
        }
    }
    // Scaled for a printout: position and offset scale with the zoom.
    ImageSurface drawn(600, 600), expected(600, 600);
    prepare(drawn.dc());
    // The name now starts at 200 + 23 = 223 and 303. At zoom 0.5 these become 111 and 151 after
    // truncation, and subtracting the offsets -10 and -20 gives the text point (121, 171).
    f.t().row(var).x = 200;
    f.sheet->draw_block_label(var, f.t().row(var).type_index, drawn.dc(), 0.5, -10, -20);
    prepare(expected.dc());
    expected.dc().text_out(int32_t(223 * 0.5) + 10, int32_t(303 * 0.5) + 20, "FLOW");
    EXPECT_TRUE(drawn.image() == expected.image());
}

// The sheet copies its block symbols from pixels kept from one playing: every symbol of
// the line, overlapping each other and wired, looks as when each is played, but for the
// rounding of antialiased text edges (one step of a colour).
TEST(SheetPainting, KeptSymbolsLookAsPlayed) {
    qt_app();
    SheetOn f(33, zm::test::bin_dir());
    const int n = f.m().types.type_count();
    for (int i = 0; i < n; ++i) {
        // Twelve symbols stand in a row, 60 apart across and 50 apart down, so the type with i =
        // 12 starts the second row at (24, 74). This is close enough for symbols to overlap, which
        // makes the drawing order and the transparent parts count.
        f.block(f.m().types.get_block_type_of_index(i), 100 + i, 24 + (i % 12) * 60, 24 + (i / 12) * 50);
    }
    for (int row = 1; row < f.t().block_count; ++row) {
        // pin_of answers 0 when a block has no pin of that kind; such a pair of neighbours stays
        // unwired.
        const int out = f.pin_of(row - 1, kAnalogOut), in = f.pin_of(row, kAnalogIn);
        if (out != 0 && in != 0) {
            f.connect(row - 1, out, row, in);
        }
    }
    f.sheet->view.client_rect = {0, 0, 900, 700};
    ImageSurface kept(900, 700), played(900, 700);
    for (int round = 0; round < 2; ++round) { // the second from the kept pixels only
        f.sheet->paint_sheet(kept.dc());
    }
    PlayingDc playing(played.dc());
    f.sheet->paint_sheet(playing);
    int drawn = 0, largest = 0;
    for (int y = 0; y < kept.image().height(); ++y) {
        for (int x = 0; x < kept.image().width(); ++x) {
            const QRgb a = kept.image().pixel(x, y), b = played.image().pixel(x, y);
            // Dark pixels are counted on the played picture. The lower bound on them keeps the
            // comparison from passing with two nearly empty images.
            drawn += qGray(b) < 128;
            // Holds the largest difference of a single colour channel over the whole picture: 120
            // against 121 still passes, 120 against 122 fails.
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b))});
        }
    }
    EXPECT_GT(drawn, 20000);
    EXPECT_LE(largest, 1);
}

TEST(MetafileExport, SheetConvertsWithEmf2svg) {
    qt_app();
    SheetOn f(33, zm::test::bin_dir());
    using namespace zm::model;
    const int src = f.block(kTypeXPin, 2300, 24, 24);
    const int var = f.block(kTypeYVar, 2301, 480, 96);
    f.name(var, "LEVEL");
    f.connect(src, 7, var, 7);
    const int lib = f.block(f.m().types.get_block_type_of_index(0), 101, 24, 240);
    (void)lib;
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("zm_sheet_wmf_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "sheet.wmf";
    zm::platform::OsError written;
    const auto info = export_wmf(*f.sheet, out, &written, zm::platform::qt_text_measure());
    // Must stop the test here, because the checks that follow dereference info.
    ASSERT_TRUE(info) << written.message;
    std::string error;
    // The reported size is the sheet's extent plus a margin of 10 across and 30 down; an extent of
    // 700 by 400 would be reported as b=710 and h=430.
    EXPECT_EQ(info->b, f.sheet->view.extent_x + 10);
    EXPECT_EQ(info->h, f.sheet->view.extent_y + 30);
    EXPECT_EQ(wmf_info_text(1, *info), "b=" + std::to_string(info->b) + ";h=" + std::to_string(info->h) +
                                           "; 100 pix/inch");
    const auto picture = zm::platform::EnhancedMetafile::load_file(out, &error);
    ASSERT_TRUE(picture) << error;
    // The frame holds everything drawn: the lowest block's number and name lie below the
    // sheet's extent, which ends at the blocks.
    EXPECT_GE(picture->bounds().right, 480);
    EXPECT_GT(picture->bounds().bottom, f.sheet->view.extent_y);
    EXPECT_GE(picture->frame_pixels().right, std::max(f.sheet->view.extent_x, picture->bounds().right));
    EXPECT_GE(picture->frame_pixels().bottom, picture->bounds().bottom);
    // The shell's exit status tells whether the converter is installed. GTEST_SKIP leaves the test
    // at once, so the directory has to be removed before it.
    if (std::system("command -v emf2svg-conv >/dev/null 2>&1") != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "emf2svg-conv not installed";
    }
    const fs::path svg = dir / "sheet.svg";
    // Both paths are quoted for the shell, so a temporary directory with spaces in its name still
    // arrives as one argument.
    const std::string cmd = "emf2svg-conv -i " + zm::test::shell_word(out.string()) + " -o " +
                            zm::test::shell_word(svg.string()) + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(svg);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_NE(s.find("<path"), std::string::npos);
    EXPECT_NE(s.find("LEVEL"), std::string::npos) << "the connector's and the variable's name";
    // Looking for the number together with its CDATA bracket keeps a coordinate that happens to
    // contain 101 from matching.
    EXPECT_NE(s.find("CDATA[101]"), std::string::npos) << "the block number";
    EXPECT_NE(s.find("font-family=\"Arial\""), std::string::npos);
    fs::remove_all(dir);
}
