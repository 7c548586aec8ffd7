#pragma once
// Display fonts: fixed-pitch one-bit cell bitmaps for the codes of the device character
// set, at the heights the screen uses.
#include <cstdint>

namespace zm::embgfx {

struct FontData {
    int height;          // cell height in pixels
    int width;           // cell width (every glyph has the same advance)
    int ascent;          // baseline, from the top of the cell
    const uint8_t* bits; // per glyph of the character set in code order: height rows of
                         // (width + 7) / 8 bytes, most significant bit leftmost
    int last = 255;      // highest code with a glyph; a large font may carry only the digits
};

extern const FontData kFontData16;
extern const FontData kFontData18;
extern const FontData kFontData22;
extern const FontData kFontData32;
extern const FontData kFontData48;
extern const FontData kFontData80; // digits, colon and the signs before them only

// The glyph bitmap of a code, or nullptr for a code outside the character set.
const uint8_t* glyph_bits(const FontData& font, uint8_t code);
bool glyph_pixel(const FontData& font, const uint8_t* glyph, int x, int y);

} // namespace zm::embgfx
