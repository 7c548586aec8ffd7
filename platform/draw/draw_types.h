#pragma once
// Value types of the drawing layer: GDI's numbers and rules, kept so that what the
// system draws and what it records into metafiles mean the same thing.
#include <cstdint>
#include <string>
#include <vector>

namespace zm::platform {

// A colour as GDI keeps it: 0x00BBGGRR.
using Rgb = uint32_t;
constexpr Rgb rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
constexpr uint8_t red_of(Rgb c) { return uint8_t(c); }
constexpr uint8_t green_of(Rgb c) { return uint8_t(c >> 8); }
constexpr uint8_t blue_of(Rgb c) { return uint8_t(c >> 16); }

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// Right and bottom are exclusive, as in GDI's RECT.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int64_t width() const { return int64_t(right) - left; }
    int64_t height() const { return int64_t(bottom) - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const Rect&) const = default;
};

Rect intersect(const Rect& a, const Rect& b);

enum class PenStyle : uint32_t { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Null = 5 };

struct Pen {
    PenStyle style = PenStyle::Solid;
    int32_t width = 1; // 0 and 1 both draw one pixel
    Rgb color = 0;
    bool operator==(const Pen&) const = default;
};

enum class BrushStyle : uint32_t { Solid = 0, Null = 1 };

struct Brush {
    BrushStyle style = BrushStyle::Solid;
    Rgb color = rgb(255, 255, 255);
    bool operator==(const Brush&) const = default;
};

// A logical font. Height follows GDI: negative = character height (em size) in pixels,
// positive = cell height (ascent + descent), 0 = a default size. Escapement is in tenths
// of a degree, counter-clockwise. Face names are Windows-1252 bytes.
struct Font {
    int32_t height = 0;
    int32_t width = 0; // average character width, 0 = natural
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 400;
    bool italic = false;
    bool underline = false;
    uint8_t charset = 0; // ANSI
    std::string face = "Arial";
    bool operator==(const Font&) const = default;
};

// Text alignment flags, GDI values.
enum : uint32_t {
    kAlignLeft = 0,
    kAlignRight = 2,
    kAlignCenter = 6,
    kAlignHorizontalMask = 6,
    kAlignTop = 0,
    kAlignBottom = 8,
    kAlignBaseline = 24,
    kAlignVerticalMask = 24,
};

enum class BackgroundMode : uint32_t { Transparent = 1, Opaque = 2 };

// Line drawing modes (SetROP2), GDI values.
enum class Rop2 : uint32_t {
    Black = 1,
    NotCopyPen = 4,
    Not = 6,
    XorPen = 7,
    NotXorPen = 10,
    Nop = 11,
    CopyPen = 13,
    MergePenNot = 14,
    White = 16,
};

// Block-transfer raster operations, GDI values.
enum : uint32_t {
    kSrcCopy = 0x00CC0020,
    kSrcPaint = 0x00EE0086,
    kSrcAnd = 0x008800C6,
    kSrcInvert = 0x00660046,
    kNotSrcCopy = 0x00330008,
    kDstInvert = 0x00550009,
    kPatCopy = 0x00F00021,
    kPatInvert = 0x005A0049,
    kBlackness = 0x00000042,
    kWhiteness = 0x00FF0062,
};

// A decoded picture: 32-bit pixels 0xFFRRGGBB, rows top-down (the layout of
// QImage::Format_RGB32, so the Qt backend draws it without a copy).
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

} // namespace zm::platform
