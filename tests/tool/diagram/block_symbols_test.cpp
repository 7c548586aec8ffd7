#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/draw/emf_records.h"
#include "tool/diagram/block_server_types.h"
#include "tool/diagram/block_symbols.h"
#include "tests/support/build_paths.h"

using namespace zm::diagram;
using zm::platform::Point;

namespace {

struct FakeType {
    int32_t block_type = 1;
    std::string short_name = "AND";
    std::vector<std::string> ai{}, di{}, ao{}, dout{};
    int16_t counts[5] = {1, 2, 3, 4, 1};
    int16_t select_result = 0;
};

class FakeSource final : public SymbolTypeSource {
public:
    std::vector<FakeType> types;
    const FakeType* selected = nullptr;
    int32_t block_type_of_index(int32_t i) override {
        return i >= 0 && size_t(i) < types.size() ? types[size_t(i)].block_type : 0;
    }
    int16_t select_type(int32_t t) override {
        for (const auto& f : types) {
            if (f.block_type == t) {
                selected = &f;
            }
        }
        return selected->select_result;
    }
    int16_t value_counts(int16_t c[5]) override {
        std::copy(std::begin(selected->counts), std::end(selected->counts), c);
        return 0;
    }
    int16_t pin_counts(int32_t& ai, int32_t& di, int32_t& ao, int32_t& dout) override {
        ai = int32_t(selected->ai.size()), di = int32_t(selected->di.size());
        ao = int32_t(selected->ao.size()), dout = int32_t(selected->dout.size());
        return 0;
    }
    std::string pin_name(int32_t kind, int32_t i) override {
        const auto& v = kind == 6 ? selected->ai : kind == 7 ? selected->di : kind == 8 ? selected->ao : selected->dout;
        return v[size_t(i)];
    }
    void type_text(std::string& s, std::string& l) override {
        s = selected->short_name;
        l = "long " + s;
    }
};

std::vector<Point> pins_of(const SymbolTables& t, int32_t i) {
    std::vector<Point> v;
    for (int32_t p = 7; auto pt = t.pin_position(i, p); ++p) {
        v.push_back(*pt);
    }
    return v;
}

} // namespace

TEST(BlockSymbols, LibraryGeometryFromPinCountsAndNames) {
    FakeSource src;
    src.types = {
        {.block_type = 1, .short_name = "ADD", .ai = {"X1", "X2"}, .ao = {"Y"}},
        {.block_type = 2, .short_name = "SEL", .ai = {"A"}, .di = {"S1", "S2"}, .ao = {"Y"}, .dout = {"Q"}},
        {.block_type = 3, .short_name = "NOPINS"},
        {.block_type = 4, .short_name = "TRIO", .ai = {"A"}, .di = {"a", "b", "c"}, .dout = {"q"}},
    };
    ASSERT_EQ(build_block_symbols(src, *std::make_unique<SymbolTables>()), 4);
    auto tables = std::make_unique<SymbolTables>();
    build_block_symbols(src, *tables);
    // Worked example: 71 x 84, body (24, 20) to (51, 64).
    EXPECT_EQ(tables->rects[0], (std::array<int32_t, 4>{0, 0, 71, 84}));
    EXPECT_EQ(tables->body_origins[0], (std::array<int32_t, 2>{24, 20}));
    EXPECT_EQ(pins_of(*tables, 0), (std::vector<Point>{{70, 33}, {5, 33}, {5, 45}}));
    const auto d0 = tables->type_descriptor(0);
    EXPECT_EQ(std::vector<int32_t>(d0.begin(), d0.begin() + 7), (std::vector<int32_t>{4, 6, 0, 0, 2, 1, 1}));
    EXPECT_EQ(tables->value_counts[0], (std::array<int32_t, 4>{3, 1, 4, 2}));
    // 94 x 72; DI pins at 48 and 60, DO pin at 60; order AO, DO, AI, DI.
    EXPECT_EQ(tables->rects[1], (std::array<int32_t, 4>{0, 0, 94, 72}));
    EXPECT_EQ(pins_of(*tables, 1), (std::vector<Point>{{93, 33}, {60, 71}, {5, 33}, {48, 0}, {60, 0}}));
    // No pins: body from 20 to 40, E = 24 + 12 + 6 + (6 / 3) x 12.
    EXPECT_EQ(tables->rects[2], (std::array<int32_t, 4>{0, 0, 24 + 12 + 6 + 24 + 20, 60}));
    EXPECT_TRUE(pins_of(*tables, 2).empty());
    // DI = 3, DO = 1: the DO pin lines up under the third DI pin.
    const auto trio = pins_of(*tables, 3);
    ASSERT_EQ(trio.size(), 5u);
    EXPECT_EQ(trio[0].x, trio[4].x);
    // The description is short name, NUL, long name, NUL, NUL.
    EXPECT_EQ(tables->symbols[0]->description(), std::string("ADD\0long ADD\0\0", 14));
    EXPECT_EQ(tables->descriptor_start[4], -1);
    EXPECT_EQ(tables->count, 4);
}

// What a symbol's records pass to the drawing calls, in record order.
struct Drawn {
    std::vector<Point> lines;                 // every MoveTo and LineTo point
    std::vector<Point> texts;                 // every text's reference point
    std::vector<std::pair<int32_t, int32_t>> fonts; // height and width of every font made
};

Drawn drawn(const zm::platform::EnhancedMetafile& m) {
    namespace emf = zm::platform::emf;
    Drawn d;
    const std::span<const uint8_t> b(m.bytes());
    for (const auto& r : m.records()) {
        const auto at = size_t(r.offset);
        if (r.type == emf::kMoveTo || r.type == emf::kLineTo) {
            d.lines.push_back({emf::get_i32(b, at + 8), emf::get_i32(b, at + 12)});
        } else if (r.type == emf::kExtTextOutW) {
            d.texts.push_back({emf::get_i32(b, at + 36), emf::get_i32(b, at + 40)});
        } else if (r.type == emf::kExtCreateFont) {
            d.fonts.emplace_back(emf::get_i32(b, at + 12), emf::get_i32(b, at + 16));
        }
    }
    return d;
}

TEST(BlockSymbols, ScalingEnlargesTheDrawingOnly) {
    FakeSource src;
    src.types = {{.block_type = 1, .ai = {"X1", "X2"}, .ao = {"Y"}}};
    auto plain = std::make_unique<SymbolTables>();
    auto large = std::make_unique<SymbolTables>();
    build_block_symbols(src, *plain);
    build_block_symbols(src, *large, {.scaling = 1.5});
    EXPECT_EQ(plain->rects[0], large->rects[0]);
    EXPECT_EQ(pins_of(*plain, 0), pins_of(*large, 0));
    EXPECT_EQ(plain->symbols[0]->frame(), large->symbols[0]->frame());
    EXPECT_NEAR(large->symbols[0]->bounds().right, plain->symbols[0]->bounds().right * 1.5, 2);

    // Every pin kind with names, a type without pins and a fixed function, at factors
    // on both sides of 1: the sizes, bodies, pins and frames are those of 1; every point
    // drawn is the point of 1 times the factor, truncated, and every font as much larger.
    src.types = {
        {.block_type = 2, .short_name = "SEL", .ai = {"A"}, .di = {"S1", "S2"}, .ao = {"Y"}, .dout = {"Q"}},
        {.block_type = 3, .short_name = "NOPINS"},
        {.block_type = 134},
    };
    build_block_symbols(src, *plain);
    for (const double s : {1.5, 0.5, 3.0}) {
        SCOPED_TRACE(s);
        build_block_symbols(src, *large, {.scaling = s});
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(plain->rects[size_t(i)], large->rects[size_t(i)]);
            EXPECT_EQ(plain->body_origins[size_t(i)], large->body_origins[size_t(i)]);
            const auto d1 = plain->type_descriptor(i), ds = large->type_descriptor(i);
            EXPECT_TRUE(std::equal(d1.begin(), d1.end(), ds.begin(), ds.end()));
            EXPECT_EQ(plain->symbols[size_t(i)]->frame(), large->symbols[size_t(i)]->frame());
            const Drawn one = drawn(*plain->symbols[size_t(i)]), scaled = drawn(*large->symbols[size_t(i)]);
            ASSERT_EQ(one.lines.size(), scaled.lines.size());
            ASSERT_FALSE(one.lines.empty());
            for (size_t k = 0; k < one.lines.size(); ++k) {
                EXPECT_EQ(scaled.lines[k], (Point{int32_t(one.lines[k].x * s), int32_t(one.lines[k].y * s)})) << k;
            }
            // A name's reference point may be moved by 5 after the scaling (its lift or
            // its half width), which does not grow with the drawing.
            ASSERT_EQ(one.texts.size(), scaled.texts.size());
            const auto fits = [s](int32_t v1, int32_t vs) {
                return vs == int32_t(v1 * s) || vs == int32_t((v1 + 5) * s) - 5;
            };
            for (size_t k = 0; k < one.texts.size(); ++k) {
                EXPECT_TRUE(fits(one.texts[k].x, scaled.texts[k].x) && fits(one.texts[k].y, scaled.texts[k].y))
                    << k << ": " << one.texts[k].x << "," << one.texts[k].y << " -> " << scaled.texts[k].x << ","
                    << scaled.texts[k].y;
            }
            ASSERT_EQ(one.fonts.size(), scaled.fonts.size());
            for (size_t k = 0; k < one.fonts.size(); ++k) {
                EXPECT_EQ(scaled.fonts[k].first, -int32_t(-one.fonts[k].first * s)) << k;
                EXPECT_EQ(scaled.fonts[k].second, int32_t(one.fonts[k].second * s)) << k;
            }
        }
    }
    // The fonts of 1: the type name 12, the pin names 10, the upright names 6 wide.
    const auto fonts = drawn(*plain->symbols[0]).fonts;
    EXPECT_EQ(fonts.front(), (std::pair<int32_t, int32_t>{-12, 0}));
    EXPECT_NE(std::find(fonts.begin(), fonts.end(), std::pair<int32_t, int32_t>{-10, 6}), fonts.end());
}

TEST(BlockSymbols, ErrorBoxesAndPoolLimit) {
    FakeSource src;
    src.types = {{.block_type = 1}, {.block_type = 2, .select_result = -1}, {.block_type = 3}};
    std::vector<std::string> shown;
    auto tables = std::make_unique<SymbolTables>();
    // Cancel ends the build and keeps what was built.
    EXPECT_EQ(build_block_symbols(src, *tables, {.error_box = [&](const std::string& t) {
                                                     shown.push_back(t);
                                                     return false;
                                                 }}),
              1);
    EXPECT_EQ(shown, (std::vector<std::string>{"set_function 1 error nr.:2\n"}));
    EXPECT_TRUE(tables->symbols[0]);
    EXPECT_TRUE(tables->type_descriptor(1).empty());
    // OK goes on with the type.
    EXPECT_EQ(build_block_symbols(src, *tables, {.error_box = [](const std::string&) { return true; }}), 3);

    // Types with many pins: the pool ends the build, and no built type lacks its descriptor.
    FakeSource big;
    for (int32_t t = 1; t <= 200; ++t) {
        big.types.push_back({.block_type = t, .ai = std::vector<std::string>(30, "X"), .ao = {"Y"}});
    }
    const int32_t built = build_block_symbols(big, *tables);
    EXPECT_GT(built, 10);
    EXPECT_LT(built, 200);
    for (int32_t i = 0; i < built; ++i) {
        EXPECT_EQ(tables->type_descriptor(i).size(), 7u + 2 * 31) << i;
        EXPECT_TRUE(tables->symbols[size_t(i)]) << i;
    }
    EXPECT_TRUE(tables->type_descriptor(built).empty());
}

TEST(BlockSymbols, EveryTypeOfTheBlockServerGetsSymbolAndDescriptor) {
    auto src = BlockServerTypeSource::open(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
    ASSERT_TRUE(src);
    auto tables = std::make_unique<SymbolTables>();
    const int32_t built = build_block_symbols(*src, *tables);
    EXPECT_EQ(size_t(built), src->type_map().size());
    for (int32_t i = 0; i < built; ++i) {
        ASSERT_TRUE(tables->symbols[size_t(i)]) << i;
        EXPECT_GE(tables->type_descriptor(i).size(), 7u) << i;
    }
    // The fixed functions: X-Pin has its analog output at the right end.
    const auto it = std::find(src->type_map().begin(), src->type_map().end(), 134);
    ASSERT_NE(it, src->type_map().end());
    const auto x_pin = int32_t(it - src->type_map().begin());
    EXPECT_EQ(tables->rects[size_t(x_pin)], (std::array<int32_t, 4>{0, 0, 225, 21}));
    EXPECT_EQ(pins_of(*tables, x_pin), (std::vector<Point>{{224, 9}}));
    EXPECT_EQ(starts_with("2OF3 sel", "2OF3"), 1);
    EXPECT_EQ(starts_with("2OF", "2OF3"), 0);
}
