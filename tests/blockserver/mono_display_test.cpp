// The monochrome display layers of the older lines, checked against tables of set pixels.
#include "blockserver/lines/mono_f.h"
#include "blockserver/lines/mono_png.h"
#include "blockserver/lines/mono_x.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>
#include <unistd.h>

using namespace zm::blockserver;
namespace embgfx = zm::embgfx;

namespace {

using Pixels = std::set<std::pair<int, int>>;

struct Box {
    int x, y, w, h;
};

Pixels boxes(std::initializer_list<Box> list) {
    Pixels p;
    for (const Box& b : list)
        for (int x = b.x; x < b.x + b.w; ++x)
            for (int y = b.y; y < b.y + b.h; ++y) p.insert({x, y});
    return p;
}

Pixels set_pixels(const FDisplay& d) {
    Pixels p;
    for (int x = 0; x < kFWidth; ++x)
        for (int y = 0; y < kFHeight; ++y)
            if (d.pixel(x, y)) p.insert({x, y});
    return p;
}

// The pixels a glyph of a font puts at (x, y), from the font's column patterns.
Pixels glyph_pixels(int font, uint8_t code, int x, int y) {
    const MonoFontData& f = *mono_font(font);
    const int g = mono_glyph(f, code);
    Pixels p;
    for (int i = 0; i < f.widths[g]; ++i)
        for (int k = 0; k < f.height; ++k)
            if ((f.columns[f.offsets[g] + i] >> k) & 1) p.insert({x + i, y + k});
    return p;
}

std::unique_ptr<FDisplay> fresh_f() { return std::make_unique<FDisplay>(); }

Pixels set_pixels(const XDisplay& d) {
    Pixels p;
    for (int x = 0; x < kXWidth; ++x)
        for (int y = 0; y < kXHeight; ++y)
            if (d.pixel(x, y)) p.insert({x, y});
    return p;
}

// Glyph pixels clipped to a display size.
Pixels clip(const Pixels& in, int width, int height) {
    Pixels p;
    for (const auto& px : in)
        if (px.first >= 0 && px.first < width && px.second >= 0 && px.second < height) p.insert(px);
    return p;
}

} // namespace

TEST(MonoF, FillRectangleSetsTheCutPixels) {
    struct Case {
        int x, y, w, h, result;
        Pixels expected;
    };
    const std::vector<Case> cases = {
        {159, 0, 1, 1, 1, {}},                         // left column 0..158 only
        {158, 0, 5, 1, 0, boxes({{158, 0, 2, 1}})},    // cut at the right edge
        {-2, 3, 4, 2, 0, boxes({{0, 3, 2, 2}})},       // negative x shortens the width
        {5, -3, 1, 5, 0, boxes({{5, 0, 1, 2}})},       // negative y shortens the height
        {7, 79, 1, 1, 1, {}},                          // top row 0..78 only
        {7, 76, 2, 9, 0, boxes({{7, 76, 2, 4}})},      // cut at the bottom edge
        {0, 0, 0, 4, 1, {}},                           // empty width
        {3, 6, 1, 4, 0, boxes({{3, 6, 1, 4}})},        // rows 6..9: two bands
        {2, 5, 3, 20, 0, boxes({{2, 5, 3, 20}})},      // first, middle and last band
    };
    for (const Case& c : cases) {
        auto d = fresh_f();
        EXPECT_EQ(lcd_fill_rect(*d, c.x, c.y, c.w, c.h, 0), c.result) << c.x << "," << c.y;
        EXPECT_EQ(set_pixels(*d), c.expected) << c.x << "," << c.y;
    }
    // Rows 6..9 put bits 6, 7 into band 0 and bits 0, 1 into band 1, and dirty only those.
    auto d = fresh_f();
    lcd_fill_rect(*d, 3, 6, 1, 4, 0);
    EXPECT_EQ(d->frame[3][0], 0xc0);
    EXPECT_EQ(d->frame[3][1], 0x03);
    const uint32_t dirty[kFBands] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(d->band_dirty, dirty, sizeof dirty));

    // Clearing takes out exactly the rectangle.
    lcd_fill_rect(*d, 0, 0, 20, 30, 0);
    lcd_fill_rect(*d, 4, 7, 3, 12, 1);
    Pixels want = boxes({{0, 0, 20, 30}});
    for (const auto& px : boxes({{4, 7, 3, 12}})) want.erase(px);
    EXPECT_EQ(set_pixels(*d), want);
}

TEST(MonoF, TextIsXoredAcrossBandsAndClippedAtTheEdges) {
    // Font 1 at y = 4 spans bands 0 and 1; twice at the same place erases it.
    auto d = fresh_f();
    const uint8_t a[] = "A";
    EXPECT_EQ(lcd_draw_text(*d, 1, a, 10, 4), 16);
    EXPECT_EQ(set_pixels(*d), glyph_pixels(1, 'A', 10, 4));
    for (int x = 10; x < 16; ++x)
        for (int b = 2; b < kFBandBytes; ++b) EXPECT_EQ(d->frame[x][b], 0);
    lcd_draw_text(*d, 1, a, 10, 4);
    EXPECT_TRUE(set_pixels(*d).empty());

    // Over a filled box the glyph shows inverted.
    lcd_fill_rect(*d, 0, 0, 30, 16, 0);
    lcd_draw_text(*d, 1, a, 10, 4);
    Pixels want = boxes({{0, 0, 30, 16}});
    for (const auto& px : glyph_pixels(1, 'A', 10, 4)) want.erase(px);
    EXPECT_EQ(set_pixels(*d), want);

    // Near the bottom the spread stops at byte 10: byte 11 is never written.
    d = fresh_f();
    const uint8_t eight[] = "8";
    lcd_draw_text(*d, 5, eight, 0, 76);
    for (int x = 0; x < kFWidth; ++x) EXPECT_EQ(d->frame[x][11], 0) << x;
    Pixels shown;
    for (const auto& px : glyph_pixels(5, '8', 0, 76))
        if (px.second < kFHeight) shown.insert(px);
    EXPECT_EQ(set_pixels(*d), shown);

    // A text running past either side keeps to the 160 columns and touches nothing else.
    d = fresh_f();
    const uint8_t two[] = "88";
    EXPECT_EQ(lcd_draw_text(*d, 1, two, 157, 16), 169);
    EXPECT_EQ(lcd_draw_text(*d, 1, eight, -3, 16), 3);
    Pixels clipped;
    for (const auto& px : glyph_pixels(1, '8', 157, 16))
        if (px.first < kFWidth) clipped.insert(px);
    for (const auto& px : glyph_pixels(1, '8', -3, 16))
        if (px.first >= 0) clipped.insert(px);
    EXPECT_EQ(set_pixels(*d), clipped);
    EXPECT_EQ(d->band_dirty[0], 0u);
    EXPECT_EQ(d->band_dirty[2], 1u);
}

TEST(MonoF, TextStartFollowsTheAlignmentDivisor) {
    auto d = fresh_f();
    uint8_t text[40];
    std::memset(text, 'W', 35);
    text[35] = 0;
    struct Case {
        int16_t divisor;
        int chars, expected;
    };
    // Font 1: 6 columns a glyph; at most 28 characters are counted.
    for (const Case& c : std::vector<Case>{{0, 5, 20}, {1, 5, 20 + 100 - 30}, {2, 5, 20 + 35},
                                           {1, 35, 20 + 100 - 168}}) {
        text[c.chars] = 0;
        MonoStyle style{0, c.divisor, 1, 0, 0};
        MonoItem item{text, nullptr, &style, nullptr, nullptr, nullptr};
        EXPECT_EQ(lcd_text_x(*d, item, 100, 20), c.expected) << c.divisor << " " << c.chars;
        EXPECT_EQ(d->page.text_chars, c.chars > 28 ? 28 : c.chars);
        text[c.chars] = 'W';
    }
}

TEST(MonoF, FlushWritesDirtyBandsRowMajor) {
    auto d = fresh_f();
    lcd_fill_rect(*d, 0, 0, 1, 1, 0);
    lcd_fill_rect(*d, 9, 0, 1, 1, 0);
    lcd_fill_rect(*d, 157, 77, 3, 3, 0);
    std::memset(d->band_dirty, 0, sizeof d->band_dirty);
    d->band_dirty[0] = 1;
    lcd_flush(*d);
    EXPECT_EQ(d->mirror[0], 0x80);
    EXPECT_EQ(d->mirror[1], 0x40);
    for (int row = 0; row < kFHeight; ++row) EXPECT_EQ(d->row_changed[row], row < 8 ? 1 : 0) << row;
    EXPECT_EQ(d->mirror[79 * 20 + 19], 0); // band 9 was not dirty

    // Inverting forces every band out, each byte inverted; switching it on twice does not
    // force a second full flush.
    display_invert_on(*d);
    EXPECT_TRUE(d->full_redraw);
    lcd_flush(*d);
    EXPECT_FALSE(d->full_redraw);
    display_invert_on(*d);
    EXPECT_FALSE(d->full_redraw);
    EXPECT_EQ(d->mirror[0], 0x7f);
    EXPECT_EQ(d->mirror[79 * 20 + 19], 0xf8);
    EXPECT_EQ(d->mirror[40 * 20 + 3], 0xff);
    display_invert_off(*d);
    EXPECT_TRUE(d->full_redraw);

    // A whole picture in bands goes to the mirror with every row changed.
    auto e = fresh_f();
    static uint8_t image[kFBands][kFWidth] = {};
    image[0][0] = 0x01;  // (0, 0)
    image[9][159] = 0x80; // (159, 79)
    image[4][17] = 0x08;  // (17, 35)
    EXPECT_EQ(lcd_copy_image(*e, image), 0x01010101u);
    EXPECT_EQ(e->mirror[0], 0x80);
    EXPECT_EQ(e->mirror[79 * 20 + 19], 0x01);
    EXPECT_EQ(e->mirror[35 * 20 + 2], 0x40);
    for (int row = 0; row < kFHeight; ++row) EXPECT_EQ(e->row_changed[row], 1);
}

TEST(MonoF, RefreshDrawsInverseRepeatedAndBlinkingItems) {
    auto d = fresh_f();
    uint8_t inv_text[] = "A", blink_text[] = "B", rep_text[] = " ";
    const MonoStyle plain{0, 0, 1, 0, 0}, repeated{0, 0, 1, 2, 0};
    MonoRect inv_rect{10, 10, 8, 9}, blink_rect{40, 10, 6, 7}, rep_rect{0, 30, 3, 2, 5, 4};
    const uint8_t inverse = 4, blinking = 8;
    int16_t c0 = 1, c1 = 1, c2 = 1;
    const MonoItem layout[] = {
        {inv_text, nullptr, &plain, &inv_rect, &inverse, &c0},
        {blink_text, nullptr, &plain, &blink_rect, &blinking, &c1},
        {rep_text, nullptr, &repeated, &rep_rect, &inverse, &c2},
        {},
    };
    d->layouts[2] = layout;
    page_setup(*d, 2, 0);
    EXPECT_EQ(d->page.state, 2);
    EXPECT_EQ(c0, 0);

    // Inverse: the box set, the glyph cut out of it. Repeat: three boxes a step apart, the
    // blank text drawn at the last one. Blinking: phase 0 fills but hides the text.
    Pixels want = boxes({{10, 10, 8, 9}, {0, 30, 3, 2}, {5, 34, 3, 2}, {10, 38, 3, 2}});
    for (const auto& px : glyph_pixels(1, 'A', 10, 10)) want.erase(px);
    EXPECT_EQ(set_pixels(*d), want);
    EXPECT_EQ(d->page.blink_phase, 1);

    // The blinking text shows from phase 4: the refresh in phase 4 redraws it with its text.
    const Pixels b = glyph_pixels(1, 'B', 40, 10);
    for (int phase = 1; phase < 4; ++phase) display_refresh(*d, 0);
    EXPECT_EQ(d->page.blink_phase, 4);
    display_refresh(*d, 0);
    for (const auto& px : b) EXPECT_TRUE(d->pixel(px.first, px.second));
    for (int phase = 5; phase < 8; ++phase) display_refresh(*d, 0);
    display_refresh(*d, 0); // phase 0 again: hidden
    for (const auto& px : b) EXPECT_FALSE(d->pixel(px.first, px.second));
    EXPECT_EQ(d->page.blink_phase, 1);

    // Without a blinking item the phase stays 0 and nothing unchanged is redrawn.
    const uint8_t normal = 0;
    const MonoItem quiet[] = {{inv_text, nullptr, &plain, &inv_rect, &normal, &c0}, {}};
    d->layouts[3] = quiet;
    c0 = 1;
    page_setup(*d, 3, 2);
    EXPECT_EQ(d->page.state, 1);
    EXPECT_EQ(set_pixels(*d), glyph_pixels(1, 'A', 10, 10));
    lcd_fill_rect(*d, 100, 50, 2, 2, 0);
    display_refresh(*d, 0);
    display_refresh(*d, 0);
    EXPECT_EQ(d->page.blink_phase, 0);
    EXPECT_TRUE(d->pixel(100, 50));
}

TEST(MonoF, BarPageFillsTheBarAndMarksItsEnd) {
    auto d = fresh_f();
    uint8_t bar_text[4] = "", arrow_text[4] = "";
    uint8_t value[2] = {120, 0}, over[2] = {241, 250};
    const MonoStyle bar{0, 0, 2, 0, 2};
    MonoRect rect{10, 20, 100, 8}, rect2{10, 40, 100, 8};
    const uint8_t inverse = 4;
    int16_t c0 = 1, c1 = 1;
    // The first bar starts at 0: its left mark sits one column in. The second has a value
    // above its range and the origin past it: its arrow sits width - 4 columns right.
    bar_text[0] = 'x';
    arrow_text[0] = 'x';
    const MonoItem layout[] = {{bar_text, value, &bar, &rect, &inverse, &c0},
                               {arrow_text, over, &bar, &rect2, &inverse, &c1}, {}};
    d->layouts[1] = layout;
    page_setup(*d, 1, 0);
    Pixels want = boxes({{10, 20, 49, 8}, {10, 40, 100, 8}});
    for (const auto& px : glyph_pixels(2, 160, 10 + 1, 20)) want.erase(px);
    for (const auto& px : glyph_pixels(2, 161, 10 + 96, 40)) want.erase(px);
    EXPECT_EQ(set_pixels(*d), want);
    EXPECT_EQ(bar_text[0], 160); // origin 0: the left mark
    EXPECT_EQ(arrow_text[0], 161);
}

TEST(MonoF, TrendPlotsTheRingNewestRight) {
    struct Case {
        int v, zoom, row;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 68}, {240, 0, 8}, {41, 0, 58}, {1, 1, 68},
                                           {60, 1, 9}, {61, 1, 8}, {0, 1, 69}, {31, 2, 68}})
        EXPECT_EQ(trend_row(c.v, c.zoom), c.row) << c.v << " " << c.zoom;

    auto d = fresh_f();
    const uint8_t ring[4] = {40, 80, 0, 20}; // rows 58, 48, 68, 63
    int16_t pos = 1;
    d->trend = {ring, &pos, 4, 0};
    lcd_fill_rect(*d, 0, 8, kFWidth, 1, 0);
    lcd_fill_rect(*d, 0, 69, kFWidth, 1, 0);
    trend_draw_full(*d);
    // Newest (80, row 48) at column 125, then 40, 20, 0 to the left, each joined to its newer
    // neighbour by a run in its own column.
    Pixels want = boxes({{0, 8, kFWidth, 1}, {0, 69, kFWidth, 1}, {125, 48, 1, 1}, {124, 48, 1, 11},
                         {123, 58, 1, 6}, {122, 63, 1, 6}});
    EXPECT_EQ(set_pixels(*d), want);

    // One step: everything moves left, the frame rows stay, the new point joins the last.
    pos = 2;
    trend_draw_step(*d);
    want = boxes({{0, 8, kFWidth, 1}, {0, 69, kFWidth, 1}, {124, 48, 1, 1}, {123, 48, 1, 11},
                  {122, 58, 1, 6}, {121, 63, 1, 6}});
    for (const auto& px : boxes({{124, 48, 1, 21}, {125, 68, 1, 1}})) want.insert(px);
    EXPECT_EQ(set_pixels(*d), want);
}

TEST(MonoBars, GeometryOfHorizontalAndVerticalBars) {
    struct Case {
        int16_t mode;
        uint8_t v;
        MonoRect in, out;
    };
    const std::vector<Case> cases = {
        {2, 120, {10, 5, 100, 8}, {10, 5, 49, 8}},
        {2, 1, {10, 5, 100, 8}, {10, 5, 0, 8}},
        {2, 241, {10, 5, 100, 8}, {10, 5, 100, 8}},
        {1, 120, {10, 5, 100, 8}, {60, 5, 1, 8}},
        {1, 241, {10, 5, 100, 8}, {10, 5, 0, 8}},
        {3, 120, {10, 5, 100, 8}, {62, 5, 48, 8}},
        {3, 1, {10, 5, 100, 8}, {10, 5, 100, 8}},
        {3, 241, {10, 5, 100, 8}, {10, 5, 0, 8}},
        {12, 120, {4, 0, 8, 60}, {4, 31, 8, 29}},
        {11, 120, {4, 0, 8, 60}, {4, 29, 8, 1}},
        {13, 120, {4, 0, 8, 60}, {4, 0, 8, 28}},
        {12, 0, {4, 0, 8, 60}, {4, 0, 8, 0}},
        {13, 0, {4, 0, 8, 60}, {4, 0, 8, 60}},
        {2, 120, {4, 4, 10, 10}, {4, 4, 10, 10}}, // square: left alone
    };
    for (const Case& c : cases) {
        MonoPage page;
        uint8_t value[2] = {c.v, 0};
        uint8_t text[] = "x";
        MonoStyle style{0, 0, 1, 0, c.mode};
        MonoRect source = c.in;
        page.items[0] = {text, value, &style, &source, nullptr, nullptr};
        bar_geometry(page, 1);
        const MonoRect& r = *page.items[0].rect;
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
                  std::vector<int>({c.out.x, c.out.y, c.out.width, c.out.height}))
            << "mode " << c.mode << " v " << int(c.v);
        EXPECT_EQ(source.width, c.in.width); // the layout's rectangle stays as it was
    }
}

TEST(MonoBars, EndMarksNeverDivideByZero) {
    struct Case {
        int16_t mode;
        uint8_t v, t;
        int result;
        uint8_t text0;
        MonoRect out;
    };
    const MonoRect h{10, 5, 100, 8}, vert{4, 0, 8, 60};
    const std::vector<Case> cases = {
        {2, 100, 150, 1, 0, h},
        {2, 241, 250, 11, 161, h},
        {2, 200, 100, 0, 0, {60, 5, 50, 8}},
        {2, 120, 0, 10, 160, h},
        {3, 150, 100, 1, 0, h},
        {3, 1, 0, 10, 160, h},
        {3, 41, 141, 0, 0, {10, 5, 50, 8}},
        {3, 241, 241, 0, 0, {10, 5, 0, 8}},   // both at the top: nothing to cover
        {3, 100, 250, 11, 161, h},
        {12, 241, 250, 21, 162, {4, 0, 8, 0}},
        {12, 200, 100, 0, 0, {4, 0, 8, 30}},
        {12, 120, 0, 20, 163, vert},
        {13, 1, 0, 20, 163, {4, 60, 8, 0}},
        {13, 100, 250, 21, 162, vert},
        {13, 41, 141, 0, 0, {4, 30, 8, 30}},
        {13, 241, 241, 0, 0, {4, 60, 8, 0}},  // both at the top
    };
    for (const Case& c : cases) {
        uint8_t value[2] = {c.v, c.t};
        uint8_t text[4] = "abc";
        MonoStyle style{0, 0, 2, 0, c.mode};
        MonoRect r = c.mode < 10 ? h : vert;
        const MonoItem item{text, value, &style, &r, nullptr, nullptr};
        EXPECT_EQ(bar_end_mark(item, r), c.result) << c.mode << " " << int(c.v) << " " << int(c.t);
        EXPECT_EQ(text[0], c.text0); // an arrow code, or emptied
        if (c.text0) {
            EXPECT_EQ(text[1], 0);
        }
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.width, r.height}),
                  std::vector<int>({c.out.x, c.out.y, c.out.width, c.out.height}))
            << c.mode << " " << int(c.v) << " " << int(c.t);
    }
}

TEST(MonoBars, PositionInRange) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double x, start, end;
        int expected;
    };
    for (const Case& c : std::vector<Case>{{-1, 0, 100, 0},
                                           {101, 0, 100, 242},
                                           {0, 0, 100, 1},
                                           {100, 0, 100, 241},
                                           {50, 0, 100, 121},
                                           {0.3125, 0, 100, 2}, // 1.75 rounds up
                                           {100, 100, 0, 1},
                                           {0, 100, 0, 241},
                                           {5, 5, 5, 1},  // equal ends
                                           {4, 5, 5, 0},
                                           {6, 5, 5, 242},
                                           // No number, or no share of a scale without end:
                                           // off the scale's start, where a mark is not shown.
                                           {kNaN, 0, 100, 0},
                                           {kNaN, 100, 0, 0},
                                           {50, 0, kNaN, 0},
                                           {50, -kInf, kInf, 0},
                                           {-5, -kInf, 0, 0},
                                           {-kInf, 0, 100, 0},
                                           {kInf, 0, 100, 242}})
        EXPECT_EQ(bar_position(c.x, c.start, c.end), c.expected) << c.x << " " << c.start << " " << c.end;
}

TEST(MonoX, FillRectangleCoversWordsAndIsCut) {
    struct Case {
        int x, y, w, h, result;
        Pixels expected;
    };
    const std::vector<Case> cases = {
        {60, 60, 2, 10, 0, boxes({{60, 60, 2, 4}})},     // cut at row 64
        {30, 0, 40, 1, 0, boxes({{30, 0, 40, 1}})},      // words 0..2
        {0, 5, 128, 1, 0, boxes({{0, 5, 128, 1}})},      // every word whole
        {33, 2, 3, 2, 0, boxes({{33, 2, 3, 2}})},        // inside one word
        {120, 0, 20, 1, 0, boxes({{120, 0, 8, 1}})},     // cut at column 128
        {-5, 0, 6, 1, 0, boxes({{0, 0, 1, 1}})},
        {128, 0, 4, 4, 1, {}},
        {0, 64, 4, 4, 1, {}},
        {3, 3, 4, 0, 1, {}},
    };
    for (const Case& c : cases) {
        auto d = std::make_unique<XDisplay>();
        EXPECT_EQ(xline_fill_rect(*d, c.x, c.y, c.w, c.h, 0), c.result) << c.x << "," << c.y;
        EXPECT_EQ(set_pixels(*d), c.expected) << c.x << "," << c.y;
    }
    auto d = std::make_unique<XDisplay>();
    xline_fill_rect(*d, 60, 60, 2, 10, 0);
    for (int row = 0; row < kXHeight; ++row) EXPECT_EQ(d->row_dirty[row], row >= 60 ? 1 : 0) << row;
    EXPECT_EQ(d->frame[61][1], 0x0000000cu);
    xline_fill_rect(*d, 0, 0, 128, 64, 0);
    xline_fill_rect(*d, 31, 10, 34, 3, 1);
    Pixels want = boxes({{0, 0, 128, 64}});
    for (const auto& px : boxes({{31, 10, 34, 3}})) want.erase(px);
    EXPECT_EQ(set_pixels(*d), want);
}

TEST(MonoX, TextStraddlesWordsWithoutGapsAndIsClipped) {
    auto d = std::make_unique<XDisplay>();
    uint8_t text[] = "888A";
    const MonoStyle style{0, 0, 1, 0, 0};
    const MonoItem item{text, nullptr, &style, nullptr, nullptr, nullptr};
    // Starts 14, 20, 26, 32: the third character runs 26..31, the fourth starts word 1;
    // shifted by 4 the third crosses the boundary.
    ASSERT_EQ(xline_text_layout(*d, item, 18, 0), 4);
    EXPECT_EQ(std::vector<int>(d->classes, d->classes + 4), std::vector<int>({0, 0, 2, 4}));
    xline_draw_text(*d, 1, 4, 5);
    Pixels want;
    for (int k = 0; k < 4; ++k) {
        const auto g = glyph_pixels(1, text[k], 18 + 6 * k, 5);
        want.insert(g.begin(), g.end());
    }
    EXPECT_EQ(set_pixels(*d), want);

    // Right-aligned in a box and run past the right and bottom edges: clipped, nothing wraps.
    d = std::make_unique<XDisplay>();
    const MonoStyle right{0, 1, 5, 0, 0};
    const MonoItem big{text, nullptr, &right, nullptr, nullptr, nullptr};
    const int n = xline_text_layout(*d, big, 100, 60); // 4 glyphs of 19 columns
    EXPECT_EQ(d->starts[0], 100 + 60 - 4 * 19);
    EXPECT_EQ(d->starts[n], 160);
    xline_draw_text(*d, 5, n, 50);
    for (int row = 0; row < 50; ++row) EXPECT_EQ(d->row_dirty[row], 0) << row; // memory past row 63
    Pixels clipped;
    for (int k = 0; k < n; ++k) {
        const auto g = clip(glyph_pixels(5, text[k], d->starts[k], 50), kXWidth, kXHeight);
        clipped.insert(g.begin(), g.end());
    }
    EXPECT_EQ(set_pixels(*d), clipped);
    for (int x = 0; x < 70; ++x) EXPECT_FALSE(d->pixel(x, 50)) << x; // nothing wrapped round
}

TEST(MonoX, FlushRowsWritesMostSignificantByteFirst) {
    auto d = std::make_unique<XDisplay>();
    d->frame[60][0] = 0x12345678u;
    d->frame[63][3] = 0x000000ffu;
    d->frame[59][0] = 0xffffffffu;
    EXPECT_EQ(xline_flush_rows(*d, 60, 10), 0x01010101u);
    EXPECT_EQ(std::vector<int>(d->mirror + 60 * 16, d->mirror + 60 * 16 + 4), std::vector<int>({0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(d->mirror[63 * 16 + 15], 0xff);
    EXPECT_EQ(d->mirror[59 * 16], 0);
    for (int row = 0; row < kXHeight; ++row) EXPECT_EQ(d->row_changed[row], row >= 60 ? 1 : 0) << row;
}

TEST(MonoX, PageRefreshAndTrend) {
    auto d = std::make_unique<XDisplay>();
    uint8_t title[] = "AB", cells[] = "123";
    const MonoStyle centred{0, 2, 1, 0, 0}, plain{0, 0, 1, 0, 0};
    MonoRect title_rect{0, 0, 128, 8}, second{0, 20, 6, 8}, cell_rect{10, 30, 40, 8};
    const uint8_t inverse = 4, normal = 0;
    int16_t c0 = 1, c1 = 1, c2 = 1;
    uint8_t skip[] = " ";
    const MonoItem layout[] = {{title, nullptr, &centred, &title_rect, &inverse, &c0},
                               {skip, nullptr, &plain, &second, &normal, &c1},
                               {cells, nullptr, &plain, &cell_rect, &normal, &c2}, {}};
    d->layouts[7] = layout;
    xline_page_setup(*d, 7, 0);
    // Page 7 draws items wider than a cell, other than the second, one character a cell from
    // the left: the centred inverse title does not move to the middle.
    Pixels want = boxes({{0, 0, 128, 8}});
    for (const auto& px : glyph_pixels(1, 'A', 0, 0)) want.erase(px);
    for (const auto& px : glyph_pixels(1, 'B', 6, 0)) want.erase(px);
    for (int k = 0; k < 3; ++k)
        for (const auto& px : glyph_pixels(1, cells[k], 10 + 6 * k, 30)) want.insert(px);
    EXPECT_EQ(set_pixels(*d), want);
    for (int row = 0; row < kXHeight; ++row) EXPECT_EQ(d->row_changed[row], 1) << row;
    EXPECT_EQ(d->mirror[0], 0xff);
    EXPECT_EQ(d->page.state, 2);

    struct Case {
        int v, row;
    };
    for (const Case& c : std::vector<Case>{{0, 52}, {240, 12}, {6, 51}, {11, 51}, {255, 12}})
        EXPECT_EQ(xline_trend_row(c.v), c.row) << c.v;

    // Trend: newest in column 100, older ones to the left, joined by runs.
    d = std::make_unique<XDisplay>();
    const uint8_t ring[3] = {60, 120, 0}; // rows 42, 32, 52
    int16_t pos = 1;
    d->trend = {ring, &pos, 3, 0};
    xline_fill_rect(*d, 0, 12, 1, 41, 0); // the frame column
    xline_trend_draw(*d, true);
    want = boxes({{0, 12, 1, 41}, {100, 32, 1, 1}, {99, 32, 1, 11}, {98, 42, 1, 11}});
    EXPECT_EQ(set_pixels(*d), want);
    // A new value moves the plot left across the word boundaries; the frame column stays and
    // the slot the new value took is gone from the left end.
    pos = 2;
    xline_trend_draw(*d, false);
    want = boxes({{0, 12, 1, 41}, {99, 32, 1, 1}, {98, 32, 1, 11}});
    const Pixels newest = boxes({{100, 52, 1, 1}, {99, 32, 1, 21}});
    want.insert(newest.begin(), newest.end());
    EXPECT_EQ(set_pixels(*d), want);
}

TEST(MonoPicture, PngShowsTheTransferImageOfBothDisplays) {
    auto f = fresh_f();
    lcd_fill_rect(*f, 0, 0, 3, 2, 0);
    lcd_fill_rect(*f, 150, 70, 10, 10, 0);
    lcd_flush(*f);
    auto x = std::make_unique<XDisplay>();
    xline_fill_rect(*x, 30, 60, 5, 4, 0);
    xline_flush_rows(*x, 0, kXHeight);

    struct Case {
        embgfx::Framebuffer picture;
        Pixels lit;
    };
    const std::vector<Case> cases = {
        {mono_picture(*f), set_pixels(*f)},
        {mono_picture(*x), set_pixels(*x)},
    };
    for (const Case& c : cases) {
        Pixels lit;
        for (int py = 0; py < c.picture.height(); ++py)
            for (int px = 0; px < c.picture.width(); ++px)
                if (c.picture.pixel(px, py) == kMonoLit) lit.insert({px, py});
        EXPECT_EQ(lit, c.lit);
    }
    // Inverted, the picture shows what the display shows; a scale enlarges each pixel.
    display_invert_on(*f);
    lcd_flush(*f);
    const auto big = mono_picture(*f, 3);
    ASSERT_EQ(big.width(), 480);
    EXPECT_EQ(big.pixel(8, 5), kMonoDark);
    EXPECT_EQ(big.pixel(9, 6), kMonoLit);

    const auto path = std::filesystem::temp_directory_path() / ("mono_picture_test_" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(write_mono_png(path.string(), big));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, embgfx::encode_png(big));
    std::filesystem::remove(path);
}
