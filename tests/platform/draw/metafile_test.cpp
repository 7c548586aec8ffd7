/*
 * Records small pictures with MetafileRecorder and checks the resulting bytes, how they are read
 * back and how they are fitted to a window. sample_picture supplies one picture with a
 * description, lines, a font, text and a rectangle; tests find its records by type and then read
 * or overwrite fields at fixed byte offsets. close ends a recording and yields the
 * EnhancedMetafile, whose bytes from_bytes must accept intact and refuse once a length, count or
 * offset no longer fits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>

#include "platform/draw/emf_records.h"
#include "platform/draw/metafile_player.h"
#include "platform/draw/metafile_recorder.h"

using namespace zm::platform;

namespace {

EnhancedMetafile sample_picture() {
    // The length is given because the text contains zeros and would otherwise end after "AND". 16
    // counts the 15 characters written and the literal's own closing zero.
    MetafileRecorder rec(200, 100, std::string("AND\0Logic and\0\0", 16));
    rec.select_pen({PenStyle::Solid, 2, 0});
    rec.move_to(10, 10);
    rec.line_to(190, 90);
    const Point pts[] = {{0, 0}, {50, 0}, {50, 50}};
    rec.polyline(pts);
    rec.select_font({.height = -12, .face = "Arial"});
    rec.text_out(20, 60, "\xC4" "nd");
    rec.rectangle({5, 5, 30, 30});
    return rec.close();
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return emf::get_u32(b, at); }
// Stores v low byte first without a bounds check, so b must already reach at + 4.
void put(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

// Returns 0 when no record has the type. Offset 0 belongs to the header record, so 0 cannot be
// mistaken for a drawing record.
size_t first_record(const EnhancedMetafile& m, uint32_t type) {
    for (const auto& r : m.records()) {
        if (r.type == type) {
            return r.offset;
        }
    }
    return 0;
}

} // namespace

TEST(MetafileRecorder, FrameFromScreenPixels) {
    const ScreenMetrics screen{1280, 1024, 338, 270};
    // Worked from the screen's size in millimetres and rounded down: 1000 * 33800 / 1280 =
    // 26406.25 and 500 * 27000 / 1024 = 13183.59.
    EXPECT_EQ(pixel_frame_to_hundredth_mm({0, 0, 1000, 500}, screen), (Rect{0, 0, 26406, 13183}));
    EXPECT_TRUE(pixel_frame_to_hundredth_mm({0, 0, 0, 500}, screen).empty());
    // The reference screen converts both ways without loss.
    MetafileRecorder rec(71, 84);
    const EnhancedMetafile m = rec.close();
    // One reference pixel is 25 hundredths of a millimetre in both directions, so no fraction is
    // lost.
    EXPECT_EQ(m.frame(), (Rect{0, 0, 71 * 25, 84 * 25}));
    EXPECT_EQ(m.frame_pixels(), (Rect{0, 0, 71, 84}));
    // The bounds include their right and bottom edge, so 0, 0, 0, 0 would already be one pixel; -1
    // marks them as empty.
    EXPECT_EQ(m.bounds(), (Rect{0, 0, -1, -1})); // nothing drawn
}

TEST(MetafileRecorder, HeaderDescriptionFontAndBounds) {
    const EnhancedMetafile m = sample_picture();
    EXPECT_EQ(m.description(), std::string("AND\0Logic and\0\0", 16));
    // Offset 48 holds the byte count of the whole file and 52 the record count, both known only
    // once recording ends.
    EXPECT_EQ(u32(m.bytes(), 48), m.bytes().size());
    EXPECT_EQ(u32(m.bytes(), 52), m.records().size());
    EXPECT_EQ(m.records().back().type, emf::kEof);
    // The face name is stored as "Arial" in UTF-16.
    const size_t font = first_record(m, emf::kExtCreateFont);
    ASSERT_NE(font, 0u);
    const std::u16string face(u"Arial");
    for (size_t i = 0; i < face.size(); ++i) {
        // The name starts 40 bytes in: 12 bytes of type, size and handle, then 28 bytes of font
        // values.
        EXPECT_EQ(emf::get_u16(m.bytes(), font + 40 + 2 * i), face[i]);
    }
    EXPECT_EQ(u32(m.bytes(), font + 4), emf::kFontRecordSize);
    // The 1252 byte 0xC4 is written as U+00C4.
    const size_t text = first_record(m, emf::kExtTextOutW);
    // The characters directly follow the 76-byte fixed part of the text record.
    EXPECT_EQ(emf::get_u16(m.bytes(), text + 76), 0xC4);
    const Rect b = m.bounds();
    // Inequalities, because pen width and text extent may widen the bounds beyond the given
    // points.
    EXPECT_LE(b.left, 5);
    EXPECT_LE(b.top, 5);
    EXPECT_GE(b.right, 190);
    EXPECT_GE(b.bottom, 90);
}

TEST(MetafileReader, RefusesBrokenFiles) {
    const EnhancedMetafile good = sample_picture();
    const size_t poly = first_record(good, emf::kPolyline);
    const size_t text = first_record(good, emf::kExtTextOutW);
    // The header's own size is also the offset of the record after it, which two of the cases
    // damage.
    const size_t header = u32(good.bytes(), 4);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The point count 0x40000000 is chosen to overflow: times 8 bytes per point it wraps to 0 in
    // 32 bits. The last case removes the 20-byte end record and corrects nBytes too, so the file
    // length still agrees.
    const Case cases[] = {
        {"shorter than a header", [](auto& b) { b.resize(60); }},
        {"wrong signature", [](auto& b) { put(b, 40, 0x12345678); }},
        {"nBytes beyond the file", [](auto& b) { put(b, 48, uint32_t(b.size() + 4)); }},
        {"header size beyond nBytes", [](auto& b) { put(b, 4, 0x7FFFFFF0); }},
        {"record size 0", [&](auto& b) { put(b, header + 4, 0); }},
        {"record size beyond the end", [&](auto& b) { put(b, header + 4, 0x10000000); }},
        {"point count beyond the record", [&](auto& b) { put(b, poly + 24, 0x40000000); }},
        {"text beyond the record", [&](auto& b) { put(b, text + 44, 0xFFFFFFFF); }},
        {"text offset inside the fixed part", [&](auto& b) { put(b, text + 48, 8); }},
        {"description beyond the header", [](auto& b) { put(b, 60, 0xFFFF); }},
        {"no end record", [](auto& b) { b.resize(b.size() - 20); put(b, 48, uint32_t(b.size())); }},
    };
    for (const Case& c : cases) {
        // A new copy each time keeps the damage of one case out of the next.
        std::vector<uint8_t> bytes = good.bytes();
        c.damage(bytes);
        std::string error;
        EXPECT_FALSE(EnhancedMetafile::from_bytes(bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // The undamaged bytes must load, or the refusals above would prove nothing.
    EXPECT_TRUE(EnhancedMetafile::from_bytes(good.bytes()));
}

TEST(MetafileFile, SaveAndLoad) {
    const EnhancedMetafile m = sample_picture();
    // The process number keeps test runs in parallel from sharing a file.
    const auto path = std::filesystem::path(testing::TempDir()) / ("zm_draw_sample_" + std::to_string(getpid()) + ".emf");
    ASSERT_TRUE(m.save_file(path));
    const auto back = EnhancedMetafile::load_file(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes(), m.bytes());
    std::string error;
    EXPECT_FALSE(EnhancedMetafile::load_file(path.string() + ".missing", &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    std::filesystem::remove(path);
}

TEST(FittedPlayback, TargetKeepsAspectAndNeverDividesByZero) {
    const Rect bounds{0, 0, 200, 100};
    // At 2:1, a 400 x 300 window is limited by its width and gives 400 x 200; at 400 x 150 the
    // height limits it to 300 x 150.
    EXPECT_EQ(fitted_target(400, 300, bounds), (Rect{0, 0, 400, 200}));
    EXPECT_EQ(fitted_target(400, 150, bounds), (Rect{0, 0, 300, 150}));
    EXPECT_FALSE(fitted_target(400, 300, {0, 0, 0, 100}));
    EXPECT_FALSE(fitted_target(400, 300, {0, 0, 200, -1}));
    EXPECT_FALSE(fitted_target(0, 300, bounds));
    // A tall picture in a wide window: the height is compared before it is converted.
    EXPECT_EQ(fitted_target(1920, 1080, {0, 0, 1, 2000000000}), (Rect{0, 0, 0, 1080}));
    MetafileRecorder empty(10, 10);
    MetafileRecorder target(10, 10);
    // With nothing drawn the bounds are empty, so there is no size to scale from and playback
    // reports false.
    EXPECT_FALSE(play_metafile_fitted(target, 400, 300, empty.close()));
}
