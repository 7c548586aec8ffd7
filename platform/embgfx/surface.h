#pragma once
// Drawing surfaces of the graphics kit: a pixel framebuffer (written out as PNG) and a
// recorder that keeps each primitive's geometry for tests. Rectangles are inclusive, as
// the kit's callers give them (x0, y0) .. (x1, y1).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embgfx/font.h"

namespace zm::embgfx {

using Colour = uint32_t; // 0xRRGGBB

constexpr Colour rgb(int r, int g, int b) {
    return (static_cast<Colour>(r) << 16) | (static_cast<Colour>(g) << 8) | static_cast<Colour>(b);
}

struct Rect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    bool operator==(const Rect&) const = default;
};
Rect intersect(const Rect& a, const Rect& b);

class Surface {
public:
    virtual ~Surface() = default;
    virtual void fill_rect(const Rect& r, Colour c) = 0;
    // One-bit glyph cells with their top-left corner at (x, y), clipped to `clip`; only the
    // set pixels are drawn (transparent text).
    virtual void text(std::string_view s, int x, int y, const FontData& font, const Rect& clip,
                      Colour c) = 0;
    virtual void graph(const int16_t* ys, int count, int x0, int y0, const Rect& clip,
                       Colour c) = 0;
};

class Framebuffer final : public Surface {
public:
    Framebuffer(int width, int height, Colour fill = 0);
    int width() const { return width_; }
    int height() const { return height_; }
    Colour pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    void set_pixel(int x, int y, Colour c);
    void copy_from(const Framebuffer& other, int x, int y);

    void fill_rect(const Rect& r, Colour c) override;
    void text(std::string_view s, int x, int y, const FontData& font, const Rect& clip, Colour c) override;
    void graph(const int16_t* ys, int count, int x0, int y0, const Rect& clip, Colour c) override;

    const std::vector<Colour>& pixels() const { return pixels_; }

private:
    void line(int x0, int y0, int x1, int y1, const Rect& clip, Colour c);
    int width_, height_;
    std::vector<Colour> pixels_;
};

// One recorded primitive, printable as a short line for table tests.
struct Recorded {
    enum Kind { Fill, Text, Graph } kind;
    Rect rect;      // the filled rectangle, or the clip of text and graph
    Colour colour;
    int x = 0, y = 0; // text origin, graph origin
    std::string text; // the text, or the graph's y values separated by commas
    int font_height = 0;
    std::string str() const;
};

class Recorder final : public Surface {
public:
    void fill_rect(const Rect& r, Colour c) override;
    void text(std::string_view s, int x, int y, const FontData& font, const Rect& clip, Colour c) override;
    void graph(const int16_t* ys, int count, int x0, int y0, const Rect& clip, Colour c) override;
    std::vector<Recorded> ops;
};

// PNG of a framebuffer (8-bit RGB, uncompressed deflate blocks). Returns false when the
// file cannot be written.
std::vector<uint8_t> encode_png(const Framebuffer& fb);
bool write_png(const std::string& path, const Framebuffer& fb);

} // namespace zm::embgfx
