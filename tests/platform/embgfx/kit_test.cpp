// The graphics kit: primitive geometry through the recording surface, the PNG writer read
// back by an independent reader, and every glyph of the device character set in one sheet.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "platform/embgfx/charset.h"
#include "platform/embgfx/kit.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::embgfx {
namespace {

// Turns the recorded operations into text so that one comparison checks their number, order,
// coordinates and colours together.
std::vector<std::string> lines(const Recorder& r) {
    std::vector<std::string> out;
    for (const Recorded& op : r.ops) {
        out.push_back(op.str());
    }
    return out;
}

TEST(EmbgfxKit, PrimitivesRecordTheirGeometry) {
    Recorder rec;
    Kit kit(rec);
    kit.set_colour(rgb(1, 2, 3));
    kit.set_back_colour(rgb(9, 9, 9));
    // Corners are inclusive, so the rectangle becomes four one-pixel fills that share their corner
    // pixels: top, bottom, left, right.
    kit.draw_rect(10, 20, 30, 25);
    // The row comes first, then the two columns. The recorder keeps the end at 320 although clear
    // stops at column 319, so the kit passes the line on unclipped.
    kit.draw_hline(33, 0, 320);
    kit.clear();
    EXPECT_EQ(lines(rec), (std::vector<std::string>{
                              "fill 10,20-30,20 #010203", "fill 10,25-30,25 #010203",
                              "fill 10,20-10,25 #010203", "fill 30,20-30,25 #010203",
                              "fill 0,33-320,33 #010203", "fill 0,0-319,239 #090909"}));
}

TEST(EmbgfxKit, TextAlignmentInARectangle) {
    // font_22 cells are 11 wide; a 3-character text in a 100-wide box.
    struct Case {
        int align;
        // The box spans 10 to 109 and 40 to 79 inclusive, so it is 100 wide and 40 high. Three
        // cells take 33 pixels: right alignment starts at 110 - 33 = 77, centring at 10 + 67 / 2 =
        // 43 with integer division, and vertical centring at 40 + 18 / 2 = 49.
        int x, y;
    } cases[] = {
        {kAlignLeft, 10, 40},
        {kAlignRight, 110 - 33, 40},
        {kAlignHCentre, 10 + (100 - 33) / 2, 40},
        {kAlignLeft + kAlignVCentre, 10, 40 + (40 - 22) / 2},
        {kAlignRight + kAlignVCentre, 110 - 33, 40 + (40 - 22) / 2},
    };
    for (const Case& c : cases) {
        Recorder rec;
        Kit kit(rec);
        kit.set_font(&kFontData22);
        // The return value is the x just past the last cell, for example 43 for left-aligned text
        // starting at 10.
        EXPECT_EQ(kit.draw_text_in_rect("abc", {10, 40, 109, 79}, c.align), c.x + 33);
        ASSERT_EQ(rec.ops.size(), 1u);
        EXPECT_EQ(rec.ops[0].x, c.x) << c.align;
        EXPECT_EQ(rec.ops[0].y, c.y) << c.align;
        // The box travels with the text operation as its clip rectangle, unchanged by the
        // alignment.
        EXPECT_EQ(rec.ops[0].rect, (Rect{10, 40, 109, 79}));
    }
}

TEST(EmbgfxKit, TextIsClippedToItsRectangle) {
    Framebuffer fb(40, 30);
    Kit kit(fb);
    kit.set_font(&kFontData22);
    kit.set_colour(rgb(255, 255, 255));
    // Six cells need 66 pixels from x = 5, which overruns both the 10-pixel-wide box and the
    // 40-pixel framebuffer, so the clip has to hold at both limits.
    kit.draw_text_in_rect("MMMMMM", {5, 2, 14, 25}, kAlignLeft);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (x < 5 || x > 14 || y < 2 || y > 25) {
                EXPECT_EQ(fb.pixel(x, y), 0u) << x << "," << y;
            }
        }
    }
}

TEST(EmbgfxKit, MemoryDeviceReachesTheDisplayOnlyWhenCopied) {
    Framebuffer display(kScreenWidth, kScreenHeight);
    Kit kit(display);
    // The device covers columns 100 to 119 and rows 50 to 59 in display coordinates.
    const int dev = kit.create_memory_device(100, 50, 20, 10);
    // Selecting a target returns the previous one; 0 stands for the display itself.
    EXPECT_EQ(kit.select_target(dev), 0);
    kit.set_back_colour(rgb(0, 0, 255));
    kit.clear();
    EXPECT_EQ(display.pixel(100, 50), 0u);
    // Drawing goes back to the display before the copy, and the returned handle confirms that the
    // clear went to the device.
    EXPECT_EQ(kit.select_target(0), dev);
    kit.copy_to_display(dev);
    EXPECT_EQ(display.pixel(100, 50), rgb(0, 0, 255));
    // The last column and row of the device are copied, while column 120 just beyond stays
    // untouched.
    EXPECT_EQ(display.pixel(119, 59), rgb(0, 0, 255));
    EXPECT_EQ(display.pixel(120, 59), 0u);
}

TEST(EmbgfxPng, ReadBackByAnIndependentReader) {
    Framebuffer fb(300, 230); // rows of 901 bytes: several stored blocks
    for (int y = 0; y < fb.height(); ++y) {
        for (int x = 0; x < fb.width(); ++x) {
            // The three channels vary differently, so swapped channels or shifted rows would show
            // up. Red wraps to 0 at column 256.
            fb.set_pixel(x, y, rgb(x & 255, y & 255, (x * y) & 255));
        }
    }
    const std::vector<uint8_t> png = encode_png(fb);
    QImage image;
    ASSERT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
    ASSERT_EQ(image.width(), 300);
    ASSERT_EQ(image.height(), 230);
    for (int y = 0; y < fb.height(); y += 7) {
        for (int x = 0; x < fb.width(); x += 5) {
            ASSERT_EQ(image.pixel(x, y) & 0xFFFFFF, fb.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(EmbgfxFonts, EveryGlyphOfTheCharacterSetInOneSheet) {
    // Each font on its own band: 16 glyphs a row, codes in order, so a missing or shifted
    // glyph shows as a difference from the committed sheet.
    const FontData* fonts[] = {&kFontData16, &kFontData18, &kFontData22, &kFontData32, &kFontData48};
    int height = 0;
    for (const FontData* f : fonts) {
        // Reserves twelve rows of sixteen glyphs plus a 4-pixel gap for each font, which must
        // agree with the advance of y after each band.
        height += (192 / 16) * f->height + 4;
    }
    Framebuffer fb(16 * kFontData48.width, height, rgb(255, 255, 255));
    // The sheet is taller than the device screen, so the kit is given the sheet's own size.
    Kit kit(fb, fb.width(), fb.height());
    kit.set_colour(0);
    int y = 0;
    for (const FontData* f : fonts) {
        kit.set_font(f);
        // Counts only codes that have a glyph, so codes outside the set leave no hole in the
        // sheet: the glyph with n = 17 goes to column 1 of row 1.
        int n = 0;
        for (int code = 0; code < 256; ++code) {
            if (!in_device_charset(static_cast<uint8_t>(code))) {
                EXPECT_EQ(glyph_bits(*f, static_cast<uint8_t>(code)), nullptr);
                continue;
            }
            ASSERT_NE(glyph_bits(*f, static_cast<uint8_t>(code)), nullptr) << code;
            const int x = (n % 16) * f->width, row = y + (n / 16) * f->height;
            const char ch = static_cast<char>(code);
            // The explicit length of 1 lets a single char be passed without a terminator, and the
            // -1 terms make the cell's far corner inclusive.
            kit.draw_text_in_rect(std::string_view(&ch, 1), {x, row, x + f->width - 1, row + f->height - 1},
                                  kAlignLeft);
            ++n;
        }
        // Rounds up to whole rows, so 192 glyphs advance twelve rows and a 193rd would start a
        // thirteenth.
        y += (n + 15) / 16 * f->height + 4;
    }
    EXPECT_EQ(zm::test::compare_with_golden(fb, "glyph_sheet.png"), "");
}

TEST(EmbgfxFonts, SpecialCodesHaveOwnGlyphs) {
    // The off-scale arrows must differ from each other and show something at every size.
    for (const FontData* f : {&kFontData16, &kFontData18, &kFontData22, &kFontData32, &kFontData48}) {
        const uint8_t codes[] = {kGlyphAboveRight, kGlyphBelowLeft, kGlyphAboveUp, kGlyphBelowDown,
                                 kGlyphLineMark};
        std::vector<std::vector<bool>> shapes;
        for (uint8_t c : codes) {
            const uint8_t* g = glyph_bits(*f, c);
            std::vector<bool> s;
            int set = 0;
            for (int y = 0; y < f->height; ++y) {
                for (int x = 0; x < f->width; ++x) {
                    // Flattens the glyph row by row into one bit list; within a font all lists
                    // have the same length, so comparing them compares shapes.
                    s.push_back(glyph_pixel(*f, g, x, y));
                    set += s.back();
                }
            }
            EXPECT_GT(set, 0) << int(c) << " at " << f->height;
            // Each shape is checked against those before it, which covers all ten pairs of the
            // five codes.
            for (const auto& other : shapes) {
                EXPECT_NE(other, s) << int(c) << " at " << f->height;
            }
            shapes.push_back(s);
        }
    }
}

} // namespace
} // namespace zm::embgfx
