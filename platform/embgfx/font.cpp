/*
 * Turns a character code into the address of its bitmap through a position table built at compile
 * time, then tests single pixels of that bitmap.
 */
#include "platform/embgfx/font.h"

#include <array>
#include <cstddef>

#include "platform/embgfx/charset.h"

namespace zm::embgfx {

namespace {

// Position of each code among the glyphs of the set, -1 outside it.
constexpr std::array<int16_t, 256> make_index() {
    std::array<int16_t, 256> index{};
    int16_t n = 0;
    for (int c = 0; c < 256; ++c) {
        // Codes outside the set take no position, so 126 gets 94 and 160 gets 95.
        index[c] = in_device_charset(static_cast<uint8_t>(c)) ? n++ : int16_t{-1};
    }
    return index;
}
constexpr auto kIndex = make_index();

} // namespace

const uint8_t* glyph_bits(const FontData& font, uint8_t code) {
    const int i = kIndex[code];
    if (i < 0 || code > font.last) {
        return nullptr;
    }
    // Rows are padded to whole bytes: a width of 11 takes 2 bytes per row.
    return font.bits + static_cast<std::size_t>(i) * font.height * ((font.width + 7) / 8);
}

bool glyph_pixel(const FontData& font, const uint8_t* glyph, int x, int y) {
    const int row = (font.width + 7) / 8;
    return (glyph[y * row + x / 8] & (0x80 >> (x % 8))) != 0;
}

} // namespace zm::embgfx
