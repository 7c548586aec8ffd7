#pragma once
// The device character set: the one place that says which byte codes the display fonts
// carry and what each shows. Texts inside are Windows-1252 bytes; the printable ASCII range
// and the Latin-1 range 160..255 have glyphs, except five codes in that range that the
// screen uses for its own marks (bar off-scale arrows and the line marker).
#include <cstdint>

namespace zm::embgfx {

enum SpecialGlyph : uint8_t {
    kGlyphAboveRight = 160, // horizontal bar, value above its range
    kGlyphBelowLeft = 161,  // horizontal bar, value below its range
    kGlyphAboveUp = 162,    // vertical bar, value above its range
    kGlyphBelowDown = 172,  // vertical bar, value below its range
    kGlyphLineMark = 175,   // in front of a full-width line
};

constexpr bool is_special_glyph(uint8_t code) {
    return code == kGlyphAboveRight || code == kGlyphBelowLeft || code == kGlyphAboveUp ||
           code == kGlyphBelowDown || code == kGlyphLineMark;
}

constexpr bool in_device_charset(uint8_t code) {
    return (code >= 32 && code <= 126) || code >= 160;
}

// The character an ordinary code shows (Windows-1252 equals Latin-1 from 160 up).
constexpr char32_t unicode_of(uint8_t code) { return static_cast<char32_t>(code); }

} // namespace zm::embgfx
