/*
 * Checks reading, decoding, encoding and fitting of bitmaps against byte images built by hand. A
 * test lays out header, masks, colour table and pixel rows with info_bitmap or a ByteWriter, or
 * takes a file from encode_bmp, passes it to read_dib and compares the pixels from dib_to_bitmap
 * with colours worked out separately. Decoded pixels are 0xAARRGGBB with the top row first, while
 * the stored rows run bottom up unless the height is negative. read_dib's result must be tested
 * before it is dereferenced, hence the ASSERT_TRUE ahead of each decoding.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/draw/dib.h"
#include "platform/draw/emf_records.h"

using namespace zm::platform;

namespace {

// Red grows by 7 per column and green by 13 per row, so in these small pictures a swapped row,
// column or channel changes the value. Pixel (3, 3) is 0xFF152740.
Bitmap gradient(int32_t w, int32_t h) {
    Bitmap b{w, h, {}};
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            b.pixels.push_back(0xFF000000 | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 13 % 256) << 8 | 0x40);
        }
    }
    return b;
}

// A bitmap without file header: the info header of `header_size` bytes, then `extra`.
std::vector<uint8_t> info_bitmap(uint32_t header_size, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                                 uint32_t clr_used, const std::vector<uint8_t>& extra) {
    emf::ByteWriter out;
    out.u32(header_size);
    out.i32(w);
    out.i32(h);
    out.u16(1);
    out.u16(bits);
    out.u32(compression);
    out.u32(0);
    out.zeros(8);
    out.u32(clr_used);
    out.u32(0);
    // The fields above fill exactly 40 bytes. header_size must be at least 40, because the
    // unsigned subtraction would wrap to a huge count below that.
    out.zeros(header_size - 40);
    out.raw(extra);
    return std::move(out.bytes());
}

} // namespace

TEST(BitmapFile, RoundTripWithAndWithoutFileHeader) {
    const Bitmap b = gradient(13, 7); // odd width: padded rows
    const auto file = encode_bmp(b);
    // 14 is the length of the file header; read_dib must recognise the data with it and without
    // it.
    for (size_t skip : {size_t(0), size_t(14)}) {
        const auto dib = read_dib(std::span(file).subspan(skip));
        ASSERT_TRUE(dib) << skip;
        EXPECT_EQ(dib_to_bitmap(*dib).pixels, b.pixels) << skip;
        // 13 pixels of 3 bytes make 39 bytes, padded to 40 per row.
        EXPECT_EQ(get_dib_info(*dib).size_image, 40u * 7);
    }
}

TEST(BitmapFile, ColourTables) {
    // 8 bits with clrUsed 0: 256 entries; index 255 is the last one.
    std::vector<uint8_t> table(256 * 4, 0);
    table[255 * 4 + 2] = 0xAB; // red of the last entry
    std::vector<uint8_t> extra = table;
    // One index byte and three padding bytes, since a stored row fills whole groups of 4 bytes.
    extra.insert(extra.end(), {255, 0, 0, 0});
    auto dib = read_dib(info_bitmap(40, 1, 1, 8, 0, 0, extra));
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->colours.size(), 256u);
    EXPECT_EQ(dib_to_bitmap(*dib).at(0, 0), 0xFFAB0000u);
    // 24 bits: no table.
    dib = read_dib(info_bitmap(40, 1, 1, 24, 0, 0, {1, 2, 3, 0}));
    ASSERT_TRUE(dib);
    EXPECT_TRUE(dib->colours.empty());
    // The stored order is blue, green, red, so the bytes 1, 2, 3 become 0x030201.
    EXPECT_EQ(dib_to_bitmap(*dib).at(0, 0), 0xFF030201u);
    // A core header, 4 bits: a 40-byte header and 16 entries of 4 bytes.
    emf::ByteWriter core;
    // The 12-byte core header holds its size and then 16-bit width, height, planes and bit count.
    // Its table entries have 3 bytes, blue first, so read_dib must widen both header and table.
    core.u32(12);
    core.u16(2);
    core.u16(1);
    core.u16(1);
    core.u16(4);
    for (int i = 0; i < 16; ++i) {
        core.u8(uint8_t(i));
        core.u8(uint8_t(i * 2));
        core.u8(uint8_t(i * 3));
    }
    core.raw(std::vector<uint8_t>{0x5A, 0, 0, 0});
    dib = read_dib(core.bytes());
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->header.size, 40u);
    EXPECT_EQ(dib->header.clr_used, 16u);
    EXPECT_EQ(dib->colours[5], 0x000F0A05u);
    const Bitmap px = dib_to_bitmap(*dib);
    // The high half of 0x5A is the left pixel: index 5, then index 10, whose entry is blue 10,
    // green 20, red 30.
    EXPECT_EQ(px.at(0, 0), 0xFF0F0A05u);
    EXPECT_EQ(px.at(1, 0), 0xFF1E140Au);
}

// Every depth decoded row by row: an odd width leaves part of the last byte and padding,
// an index past a short colour table gives black, 16 and 32 bits scale their fields.
TEST(BitmapFile, EveryDepthOddWidthBottomUp) {
    constexpr int32_t w = 13, h = 2;
    struct Case {
        uint16_t bits;
        uint32_t compression, clr_used;
        std::vector<uint32_t> masks; // bit fields behind the header
        std::function<uint32_t(int32_t x, int32_t y)> raw;    // the pixel as stored
        std::function<uint32_t(uint32_t raw)> expected;       // its decoded colour
    };
    // Table entry i is grey i for i below the count.
    const auto indexed = [](uint32_t count) {
        // The count is captured by value because the returned function outlives this call. With 9
        // entries, index 8 gives 0xFF080808 and index 9 gives opaque black.
        return [count](uint32_t i) { return 0xFF000000 | (i < count ? i * 0x10101u : 0); };
    };
    // Stretches a field to 0..255 with truncating division: 16 in a 5-bit field gives 16 * 255 /
    // 31 = 131.
    const auto scaled = [](uint32_t v, uint32_t mask, int shift) { return ((v & mask) >> shift) * 255 / (mask >> shift); };
    const Case cases[] = {
        {1, 0, 2, {}, [](int32_t x, int32_t y) { return uint32_t((x + y) % 3 != 0); }, indexed(2)},
        {4, 0, 9, {}, [](int32_t x, int32_t y) { return uint32_t(x + 3 * y) % 16; }, indexed(9)},
        {8, 0, 200, {}, [](int32_t x, int32_t y) { return uint32_t(x * 19 + y * 101) % 256; }, indexed(200)},
        {16, 0, 0, {}, [](int32_t x, int32_t y) { return uint32_t(x * 2741 + y * 977) & 0x7FFF; },
         [&](uint32_t v) {
             // Without masks, 16 bits mean five bits per colour with the top bit unused, which is
             // why the raw values stay within 0x7FFF.
             return 0xFF000000 | scaled(v, 0x7C00, 10) << 16 | scaled(v, 0x03E0, 5) << 8 | scaled(v, 0x1F, 0);
         }},
        {16, 3, 0, {0xF800, 0x07E0, 0x001F}, [](int32_t x, int32_t y) { return uint32_t(x * 5003 + y * 311) & 0xFFFF; },
         [&](uint32_t v) {
             return 0xFF000000 | scaled(v, 0xF800, 11) << 16 | scaled(v, 0x07E0, 5) << 8 | scaled(v, 0x1F, 0);
         }},
        {24, 0, 0, {}, [](int32_t x, int32_t y) { return uint32_t(x * 0x10305 + y * 0x70000) & 0xFFFFFF; },
         [](uint32_t v) { return 0xFF000000 | v; }},
        {32, 0, 0, {}, [](int32_t x, int32_t y) { return uint32_t(x * 0x1020304 + y * 0x9000000); },
         [](uint32_t v) { return 0xFF000000 | v; }},
        {32, 3, 0, {0x3FF00000, 0x000FFC00, 0x000003FF}, [](int32_t x, int32_t y) { return uint32_t(x * 0x1234567 + y); },
         [&](uint32_t v) {
             return 0xFF000000 | scaled(v, 0x3FF00000, 20) << 16 | scaled(v, 0x000FFC00, 10) << 8 |
                    scaled(v, 0x3FF, 0);
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> extra;
        // Masks follow the header directly, low byte first, ahead of the colour table and the
        // pixels.
        for (uint32_t m : c.masks) {
            for (int k = 0; k < 4; ++k) extra.push_back(uint8_t(m >> (8 * k)));
        }
        for (uint32_t i = 0; i < c.clr_used; ++i) {
            extra.insert(extra.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
        }
        // Rounds the row up to whole 32-bit units: 13 pixels of 4 bits are 52 bits, (52 + 31) / 32
        // = 2 units, so 8 bytes.
        const size_t stride = (size_t(c.bits) * w + 31) / 32 * 4;
        for (int32_t y = h - 1; y >= 0; --y) { // bottom row first
            std::vector<uint8_t> row(stride, 0);
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t v = c.raw(x, y);
                if (c.bits < 8) {
                    const size_t bit = size_t(x) * c.bits;
                    // The leftmost pixel takes the highest bits. At 1 bit, x = 12 lands in byte 1
                    // shifted left by 8 - 1 - 4 = 3; the or keeps the neighbours already in that
                    // byte.
                    row[bit / 8] |= uint8_t(v << (8 - c.bits - bit % 8));
                } else {
                    for (int k = 0; k < c.bits / 8; ++k) row[size_t(x) * (c.bits / 8) + size_t(k)] = uint8_t(v >> (8 * k));
                }
            }
            extra.insert(extra.end(), row.begin(), row.end());
        }
        const auto dib = read_dib(info_bitmap(40, w, h, c.bits, c.compression, c.clr_used, extra));
        ASSERT_TRUE(dib) << c.bits;
        const Bitmap b = dib_to_bitmap(*dib);
        ASSERT_EQ(b.pixels.size(), size_t(w * h));
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // c.raw counts y from the top although the rows were stored bottom first, so a
                // decoder that forgot to flip them would fail here.
                EXPECT_EQ(b.at(x, y), c.expected(c.raw(x, y))) << c.bits << " bits, compression " << c.compression
                                                               << " at " << x << "," << y;
            }
        }
    }
}

TEST(BitmapFile, V5HeaderWithBitFieldsTopDown) {
    // Masks inside the 124-byte header, as current tools write 32-bit files.
    std::vector<uint8_t> pixels = {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0xFF};
    // The height of -2 means two rows stored from the top down.
    auto bytes = info_bitmap(124, 1, -2, 32, 3, 0, pixels);
    const uint32_t masks[] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Overwrites zeros left by info_bitmap: the red, green and blue masks sit at offsets
            // 40, 44 and 48.
            bytes[40 + 4 * size_t(i) + size_t(k)] = uint8_t(masks[i] >> (8 * k));
        }
    }
    const auto dib = read_dib(bytes);
    ASSERT_TRUE(dib);
    const Bitmap b = dib_to_bitmap(*dib);
    EXPECT_EQ(b.at(0, 0), 0xFF332211u); // first row in the file is the top
    EXPECT_EQ(b.at(0, 1), 0xFF665544u);
}

TEST(BitmapFile, RefusesImpossibleSizesInsteadOfAllocating) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each entry should fail for its named reason alone. The run-length case therefore brings all
    // 1024 bytes of its 256-entry table, and the 16384 square would need 1 GiB of pixels. A height
    // of 0x80000000 has no positive counterpart in 32 bits, and 2^32-1 colours of 4 bytes would
    // overflow a 32-bit size.
    const Case cases[] = {
        {"width 0", info_bitmap(40, 0, 1, 24, 0, 0, {})},
        {"negative width", info_bitmap(40, -5, 1, 24, 0, 0, {})},
        {"height 0", info_bitmap(40, 1, 0, 24, 0, 0, {})},
        {"huge width", info_bitmap(40, 0x7FFFFFFF, 1, 24, 0, 0, {})},
        {"huge negative height", info_bitmap(40, 1, int32_t(0x80000000), 24, 0, 0, {})},
        {"pixel data over the limit", info_bitmap(40, 16384, 16384, 32, 0, 0, {})},
        {"bit count 7", info_bitmap(40, 1, 1, 7, 0, 0, {})},
        {"colour count 2^32-1", info_bitmap(40, 1, 1, 8, 0, 0xFFFFFFFF, {})},
        {"run-length compression", info_bitmap(40, 1, 1, 8, 1, 0, std::vector<uint8_t>(1024, 0))},
        {"header size 64", info_bitmap(64, 1, 1, 24, 0, 0, {})},
        {"colour table cut short", info_bitmap(40, 1, 1, 8, 0, 0, std::vector<uint8_t>(100, 0))},
        {"header cut short", std::vector<uint8_t>{40, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // A fresh string per case, so a message left by an earlier refusal cannot satisfy the
        // check.
        std::string error;
        EXPECT_FALSE(read_dib(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(BitmapFile, MissingRowsStayZero) {
    auto file = encode_bmp(gradient(4, 4));
    // Rows are stored bottom first, so cutting the end of the file takes away the top of the
    // picture.
    file.resize(file.size() - 16 * 2); // the top two rows are gone
    const auto dib = read_dib(file);
    ASSERT_TRUE(dib);
    const Bitmap b = dib_to_bitmap(*dib);
    // The colour is zero but alpha is still opaque; the original pixel here was 0xFF150040.
    EXPECT_EQ(b.at(3, 0), 0xFF000000u);
    // The bottom row comes first in the file and survives the cut.
    EXPECT_EQ(b.at(3, 3), gradient(4, 4).at(3, 3));
}

TEST(BitmapFile, FittedIntoBox) {
    struct Case {
        int32_t box_w, box_h, w, h;
    };
    // The picture is 2:1. A box of its own size leaves it alone, the 1000 square gives double size
    // although 1000 x 500 would fit, and the 170 square halves it.
    for (const Case& c : {Case{340, 170, 340, 170}, Case{1000, 1000, 680, 340}, Case{170, 170, 170, 85}}) {
        const Rect r = fitted_bitmap_rect(10, 20, 340, 170, c.box_w, c.box_h);
        // The result keeps its top left corner at 10, 20 and is not centred in the box: the
        // doubled picture ends at 690, 360.
        EXPECT_EQ(r, (Rect{10, 20, 10 + c.w, 20 + c.h})) << c.box_w << "x" << c.box_h;
    }
    EXPECT_TRUE(fitted_bitmap_rect(0, 0, 340, 170, 0, 100).empty());
    const Bitmap b = gradient(2, 2);
    // A missing drawing context must yield 0 and not be dereferenced.
    EXPECT_EQ(draw_bitmap_fitted(nullptr, 0, 0, &b, 10, 10), 0);
}
