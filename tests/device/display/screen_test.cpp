// The screen model: what a layout call draws, bar and trend geometry from the recording
// surface, cell mode, colour schemes, and one picture per layout against a golden file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "blockserver/display/display_state.h"
#include "blockserver/display/screen.h"
#include "device/device_runtime.h"
#include "platform/embgfx/charset.h"
#include "platform/os/numbers.h"
#include "tests/platform/embgfx/golden.h"

namespace zm::blockserver::display {
namespace {

using embgfx::Recorded;
using embgfx::Rect;

struct RecordedScreen {
    embgfx::Recorder rec;
    embgfx::Kit kit{rec};
    Screen screen{kit};

    std::string fill(int x0, int y0, int x1, int y1, int code) const {
        char buf[80];
        std::snprintf(buf, sizeof buf, "fill %d,%d-%d,%d #%06x", x0, y0, x1, y1, screen.colour_of_code(code));
        return buf;
    }
    bool has(const std::string& op) const {
        return std::any_of(rec.ops.begin(), rec.ops.end(), [&](const Recorded& r) { return r.str() == op; });
    }
    std::vector<const Recorded*> texts_with(uint8_t glyph) const {
        std::vector<const Recorded*> out;
        for (const Recorded& r : rec.ops) {
            if (r.kind == Recorded::Text && r.text.find(static_cast<char>(glyph)) != std::string::npos) {
                out.push_back(&r);
            }
        }
        return out;
    }
};

bool inside(const Rect& r, const Rect& box) {
    return r.x0 >= box.x0 && r.y0 >= box.y0 && r.x1 <= box.x1 && r.y1 <= box.y1;
}

// The device runtime's tick drives the screen: a line a page changed is drawn on the next
// tick, nothing else, and the blink phase steps once a tick.
TEST(Screen, RuntimeTickRedrawsTheChangedLines) {
    device::DeviceRuntime rt;
    embgfx::Recorder rec;
    reset_device_display(&rec);
    Screen& screen = device_display().screen();
    // The menu starts on the first tick and has drawn its page a few ticks later; from then
    // on it renders one line a tick.
    for (int n = 0; n < 12; ++n) rt.tick();
    EXPECT_EQ(screen.layout(), 7);
    const int phase = screen.blink_phase;
    rt.tick();
    EXPECT_EQ(screen.blink_phase, (phase + 1) % 8);
    rec.ops.clear();
    screen.set_text(3, "Hello");
    rt.tick();
    EXPECT_EQ(screen.blink_phase, (phase + 2) % 8);
    int hello = 0;
    for (const Recorded& op : rec.ops) {
        if (op.kind == Recorded::Text && op.text.find("Hello") != std::string::npos) {
            ++hello;
            EXPECT_TRUE(inside(op.rect, {244, 106, 315, 127})) << "in slot 3's box";
        }
    }
    EXPECT_EQ(hello, 1) << "the changed line is drawn in the same tick";
    reset_device_display();
}

TEST(Screen, HeaderCallDrawsOnlyTheHeaderThenTheFullCallAddsTitleAndSlots) {
    RecordedScreen s;
    EXPECT_EQ(s.screen.set_layout(1, 1), 1);
    ASSERT_FALSE(s.rec.ops.empty());
    for (const Recorded& op : s.rec.ops) {
        EXPECT_TRUE(inside(op.rect, {4, 35, 291, 56})) << op.str();
    }
    s.rec.ops.clear();
    EXPECT_EQ(s.screen.set_layout(1, 0), 2);
    EXPECT_EQ(s.rec.ops.front().str(), s.fill(0, 0, 319, 239, 250)) << "title bar first";
    EXPECT_TRUE(s.has(s.fill(0, 34, 319, 57, 252)));
    EXPECT_EQ(s.screen.slot_count(), 16);
    EXPECT_TRUE(s.has(s.fill(27, 218, 244, 218, 250))) << "the bar frame of slot 12";

    // A page may fill the layout's table: the current slots are its lines.
    s.rec.ops.clear();
    ScreenLine& t = s.screen.table_line(1, 5);
    std::strcpy(t.text, "42");
    t.dirty = 1;
    s.screen.refresh(0);
    ASSERT_FALSE(s.rec.ops.empty());
    EXPECT_EQ(s.rec.ops.back().text, "42");
}

TEST(Screen, HorizontalBarGeometry) {
    // Layout 4's first bar: box (6, 118) 309 x 20; parts in codes 250 (a) and 249 (b).
    struct Case {
        int16_t split, value;
        std::vector<std::string> fills; // each must be among the recorded fills
        int glyph;                      // 0: no off-scale glyph
        int glyph_x;
    } cases[] = {
        {0, 500, {"fill 6,118-160,137 249"}, 0, 0},
        {0, -1, {"fill 6,118-314,137 250"}, embgfx::kGlyphBelowLeft, 6},
        {1000, 1001, {"fill 6,118-314,137 250"}, embgfx::kGlyphAboveRight, 298},
        {500, 750, {"fill 160,118-160,137 251", "fill 162,118-238,137 249"}, 0, 0},
        {500, 1001, {"fill 162,118-314,137 249"}, embgfx::kGlyphAboveRight, 298},
        {500, 100, {"fill 6,118-158,137 250", "fill 37,118-158,137 249"}, 0, 0},
    };
    for (const Case& c : cases) {
        RecordedScreen s;
        BarPair& bar = *s.screen.table_line(4, 12).bar;
        bar = {c.split, c.value};
        s.screen.set_layout(4, 0);
        for (const std::string& f : c.fills) {
            int x0, y0, x1, y1, code;
            ASSERT_EQ(std::sscanf(f.c_str(), "fill %d,%d-%d,%d %d", &x0, &y0, &x1, &y1, &code), 5);
            EXPECT_TRUE(s.has(s.fill(x0, y0, x1, y1, code))) << c.split << "/" << c.value << ": " << f;
        }
        const auto glyphs = s.texts_with(static_cast<uint8_t>(c.glyph ? c.glyph : embgfx::kGlyphAboveRight));
        const auto below = s.texts_with(embgfx::kGlyphBelowLeft);
        if (c.glyph) {
            ASSERT_EQ(s.texts_with(static_cast<uint8_t>(c.glyph)).size(), 1u) << c.split << "/" << c.value;
            EXPECT_EQ(s.texts_with(static_cast<uint8_t>(c.glyph))[0]->x, c.glyph_x) << c.split << "/" << c.value;
        } else {
            EXPECT_TRUE(glyphs.empty() && below.empty()) << c.split << "/" << c.value;
        }
    }
}

TEST(Screen, VerticalBarGeometry) {
    // Layout 3's first bar: box (135, 71) 16 x 159.
    {
        RecordedScreen s;
        *s.screen.table_line(3, 12).bar = {1000, 1001};
        s.screen.set_layout(3, 0);
        EXPECT_TRUE(s.texts_with(embgfx::kGlyphAboveUp).empty()) << "no glyph with split 1000";
        EXPECT_TRUE(s.texts_with(embgfx::kGlyphAboveRight).empty());
    }
    {
        RecordedScreen s;
        *s.screen.table_line(3, 12).bar = {500, 1001};
        s.screen.set_layout(3, 0);
        EXPECT_EQ(s.screen.work_box(13).y, 152);
        EXPECT_EQ(s.screen.work_box(13).height, 78);
        EXPECT_EQ(s.screen.work_box(14).height, 78);
        EXPECT_TRUE(s.has(s.fill(135, 71, 150, 148, 249)));
        const auto up = s.texts_with(embgfx::kGlyphAboveUp);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0]->rect, (Rect{135, 71, 150, 88}));
    }
    {
        RecordedScreen s;
        *s.screen.table_line(3, 12).bar = {500, 250};
        s.screen.set_layout(3, 0);
        // Lower part from y 152, height 78: the upper piece of nearest(250 x 78 / 500) = 39.
        EXPECT_TRUE(s.has(s.fill(135, 152, 150, 190, 249)));
    }
}

TEST(Screen, CellModeOnlyWhereAttributesChange) {
    RecordedScreen s;
    s.screen.set_layout(7, 0);
    ScreenLine& l = s.screen.line(37); // (0, 62) 320 x 22
    std::strcpy(l.text, "ABC");
    const auto texts = [&] {
        int n = 0;
        for (const Recorded& op : s.rec.ops) n += op.kind == Recorded::Text;
        return n;
    };
    s.rec.ops.clear();
    l.dirty = 1;
    s.screen.refresh(0);
    EXPECT_EQ(texts(), 1) << "equal attributes: one text box";
    EXPECT_EQ(s.texts_with(embgfx::kGlyphLineMark).size(), 1u) << "a full-width line is marked";
    l.attributes[1] = 5; // inverted
    s.rec.ops.clear();
    l.dirty = 1;
    s.screen.refresh(0);
    EXPECT_EQ(texts(), 320 / 12) << "one cell a character";
}

TEST(Screen, ColourSchemes) {
    RecordedScreen s;
    s.screen.set_layout(7, 0);
    s.screen.select_colour_scheme(1);
    EXPECT_EQ(s.screen.colour_of_code(255), s.screen.schemes[1][0]);
    EXPECT_EQ(s.screen.colour_of_code(246), s.screen.schemes[1][9]);
    s.screen.select_colour_scheme(0x8000);
    EXPECT_EQ(s.screen.colour_of_code(255), s.screen.schemes[1][0]);
    s.screen.select_colour_scheme(7);
    EXPECT_EQ(s.screen.colour_of_code(255), s.screen.schemes[0][0]);
    EXPECT_EQ(s.screen.colour_of_code(12), s.screen.schemes[0][4]) << "outside the codes: the default";
    EXPECT_EQ(s.screen.colour_of_code(0x1FB), s.screen.schemes[0][4]) << "only the low byte counts";
}

TEST(Screen, TrendGraphMapping) {
    struct Case {
        int16_t zoom;
        std::vector<int16_t> ring;
        int16_t write_index;
        const char* ys;
    } cases[] = {
        {0, {0, 1000, 1001, -1}, 0, "211,61,61,211"},
        {0, {500, 0, 250}, 2, "174,136,211"}, // oldest first, from behind the write index
        {1, {-1, 0, 500}, 0, "211,212,60"},
        {3, {250, 500}, 0, "212,62"},
    };
    for (const Case& c : cases) {
        RecordedScreen s;
        const int16_t count = static_cast<int16_t>(c.ring.size());
        s.screen.set_trend_source({c.ring.data(), &c.write_index, &count, &c.zoom});
        s.screen.set_layout(5, 1);
        s.screen.set_layout(5, 0);
        const auto graph = std::find_if(s.rec.ops.begin(), s.rec.ops.end(),
                                        [](const Recorded& r) { return r.kind == Recorded::Graph; });
        ASSERT_NE(graph, s.rec.ops.end());
        EXPECT_EQ(graph->text, c.ys) << "zoom " << c.zoom;
        EXPECT_EQ(graph->x, 253 - count);
    }
}

TEST(PerMilleOfRange, RisingFallingAndEmptyRanges) {
    struct Case {
        float value, low, high;
        int32_t want;
    } cases[] = {
        {5, 0, 10, 500}, {11, 0, 10, 1001}, {-1, 0, 10, -1}, {2.5f, 10, 0, 750},
        {0.0005f, 0, 1, 1}, {10, 0, 10, 1000}, {0, 10, 0, 1000},
        // An empty range: below, at and above its one point, never a division by it.
        {4, 5, 5, -1}, {5, 5, 5, 0}, {6, 5, 5, 1001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(per_mille_of_range(c.value, c.low, c.high), c.want) << c.value << " in " << c.low << ".." << c.high;
    }
}

// A value or limit that is no number, or a range without end, has no position: below the
// range, never a conversion of no number into a position.
TEST(PerMilleOfRange, NoNumberHasNoPosition) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNoNumber = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value, low, high;
        int32_t want;
    } cases[] = {
        {kNoNumber, 0, 10, -1},
        {5, kNoNumber, 10, -1},
        {kNoNumber, 10, 0, -1},
        {5, -kInf, kInf, -1},
        {5, kInf, -kInf, -1},
        {5, -kInf, 10, -1},
        // A finite value in a range without upper end sits at its start.
        {5, 0, kInf, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(per_mille_of_range(c.value, c.low, c.high), c.want)
            << c.value << " in " << c.low << ".." << c.high;
    }
}

// Every layout with fixed texts in its slots and its bars part-filled, drawn as a picture.
TEST(ScreenPictures, EveryLayoutWithFixedTexts) {
    for (int layout : {1, 2, 3, 4, 5, 7, 8, 9}) {
        embgfx::Framebuffer fb(embgfx::kScreenWidth, embgfx::kScreenHeight);
        embgfx::Kit kit(fb);
        Screen screen(kit);
        for (int slot = 0; slot < kMaxSlots; ++slot) {
            const int table_slots[] = {45, 16, 19, 27, 27, 14, 45, 45, 15, 17};
            if (slot >= table_slots[layout]) break;
            ScreenLine& l = screen.table_line(layout, slot);
            if (l.size > 0) {
                char text[32];
                zm::platform::snprintf_c(text, sizeof text, slot == 0 ? "Layout %d" : "%d.%d", layout, slot);
                std::strncpy(l.text, text, static_cast<size_t>(l.size - 1));
            }
            if (l.bar) {
                *l.bar = {300, 700};
            }
        }
        if (layout == 9) {
            for (int slot = 1; slot <= 3; ++slot) screen.table_line(9, slot).attributes[1] = static_cast<char>(slot);
        }
        const int16_t ring[5] = {0, 250, 500, 750, 1000}, index = 0, count = 5, zoom = 0;
        screen.set_trend_source({ring, &index, &count, &zoom});
        screen.redraw_all();
        screen.set_layout(layout, 1);
        screen.set_layout(layout, 0);
        EXPECT_EQ(zm::test::compare_with_golden(fb, "layout" + std::to_string(layout) + ".png"), "") << layout;
    }
}

} // namespace
} // namespace zm::blockserver::display
