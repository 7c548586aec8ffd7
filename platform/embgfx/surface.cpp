/*
 * Implements the drawing surface twice, as a pixel array and as a list of recorded calls, and
 * encodes the pixel array as PNG. In the pixel array, graphs become lines, and lines and glyphs
 * end in set_pixel, while rectangles are clipped first and filled row by row. The recorder draws
 * nothing and keeps the arguments, which Recorded::str turns into one line of text per call.
 * Rectangles include both corners throughout, so widths and heights need a + 1.
 */
#include "platform/embgfx/surface.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/os/atomic_file.h"

namespace zm::embgfx {

// Rectangles that do not overlap give a right edge below the left one, or a bottom above the top:
// 0..9 with 20..29 gives 20..9. Callers must treat that as empty.
Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Framebuffer::Framebuffer(int width, int height, Colour fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Framebuffer::set_pixel(int x, int y, Colour c) {
    // Pixels outside the array are dropped silently, so copies, glyphs and lines may run over the
    // edge.
    if (x >= 0 && y >= 0 && x < width_ && y < height_) {
        pixels_[static_cast<size_t>(y) * width_ + x] = c;
    }
}

void Framebuffer::copy_from(const Framebuffer& other, int x, int y) {
    for (int j = 0; j < other.height_; ++j) {
        for (int i = 0; i < other.width_; ++i) {
            // Every source pixel overwrites the destination, background included; no colour counts
            // as transparent.
            set_pixel(x + i, y + j, other.pixel(i, j));
        }
    }
}

void Framebuffer::fill_rect(const Rect& r, Colour c) {
    const Rect in = intersect(r, {0, 0, width_ - 1, height_ - 1});
    for (int y = in.y0; y <= in.y1; ++y) {
        std::fill_n(pixels_.begin() + static_cast<ptrdiff_t>(y) * width_ + in.x0, in.x1 - in.x0 + 1, c);
    }
}

void Framebuffer::text(std::string_view s, int x, int y, const FontData& font, const Rect& clip, Colour c) {
    for (unsigned char ch : s) {
        if (const uint8_t* g = glyph_bits(font, ch)) {
            for (int j = 0; j < font.height; ++j) {
                for (int i = 0; i < font.width; ++i) {
                    const int px = x + i, py = y + j;
                    if (glyph_pixel(font, g, i, j) && px >= clip.x0 && px <= clip.x1 && py >= clip.y0 &&
                        py <= clip.y1) {
                        set_pixel(px, py, c);
                    }
                }
            }
        }
        // The pen also advances for codes without a glyph, so they leave a blank cell and later
        // characters keep their columns.
        x += font.width;
    }
}

void Framebuffer::line(int x0, int y0, int x1, int y1, const Rect& clip, Colour c) {
    // Bresenham; the clip is applied per pixel, lines here are short.
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // The error term combines both axes, so one loop serves all slopes and directions. From (0,0)
    // to (3,1) it starts at 2 and visits (0,0), (1,0), (2,1), (3,1).
    int err = dx + dy;
    for (;;) {
        if (x0 >= clip.x0 && x0 <= clip.x1 && y0 >= clip.y0 && y0 <= clip.y1) {
            set_pixel(x0, y0, c);
        }
        // Tested after drawing, so a line whose ends coincide still sets one pixel.
        if (x0 == x1 && y0 == y1) {
            break;
        }
        const int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
}

void Framebuffer::graph(const int16_t* ys, int count, int x0, int y0, const Rect& clip, Colour c) {
    for (int i = 0; i < count; ++i) {
        const int x = x0 + i, y = y0 + ys[i];
        // The first value has no predecessor and is drawn as a dot, which is all a graph of one
        // value shows. Later values are joined to the one before, so steep steps leave no gaps.
        if (i == 0) {
            line(x, y, x, y, clip, c);
        } else {
            line(x - 1, y0 + ys[i - 1], x, y, clip, c);
        }
    }
}

std::string Recorded::str() const {
    char buf[128];
    switch (kind) {
    case Fill:
        std::snprintf(buf, sizeof buf, "fill %d,%d-%d,%d #%06x", rect.x0, rect.y0, rect.x1, rect.y1, colour);
        return buf;
    case Text:
        std::snprintf(buf, sizeof buf, "text %d,%d f%d #%06x ", x, y, font_height, colour);
        // The text is appended outside the fixed buffer, so its length is not limited by it.
        return buf + text;
    case Graph:
        std::snprintf(buf, sizeof buf, "graph %d,%d #%06x ", x, y, colour);
        return buf + text;
    }
    return {};
}

void Recorder::fill_rect(const Rect& r, Colour c) { ops.push_back({Recorded::Fill, r, c, 0, 0, {}, 0}); }

void Recorder::text(std::string_view s, int x, int y, const FontData& font, const Rect& clip, Colour c) {
    // For texts and graphs the rectangle field holds the clip, which str() does not print.
    ops.push_back({Recorded::Text, clip, c, x, y, std::string(s), font.height});
}

void Recorder::graph(const int16_t* ys, int count, int x0, int y0, const Rect& clip, Colour c) {
    std::string values;
    for (int i = 0; i < count; ++i) {
        // Values stay relative to y0, as passed in, while the pixel version adds y0 to each.
        values += (i ? "," : "") + std::to_string(ys[i]);
    }
    ops.push_back({Recorded::Graph, clip, c, x0, y0, values, 0});
}

namespace {

// CRC-32 as PNG uses it. The table is built on the first call and then shared; inverting at both
// ends lets an earlier result be passed as crc to continue over more bytes.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    // Highest byte first, the order PNG uses for its integers and zlib for its closing checksum.
    for (int s = 24; s >= 0; s -= 8) {
        out.push_back(static_cast<uint8_t>(v >> s));
    }
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because a chunk's CRC covers its type and data but not
    // its length.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

} // namespace

std::vector<uint8_t> encode_png(const Framebuffer& fb) {
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>(fb.height()) * (1 + 3 * fb.width()));
    for (int y = 0; y < fb.height(); ++y) {
        raw.push_back(0); // filter: none
        for (int x = 0; x < fb.width(); ++x) {
            const Colour c = fb.pixel(x, y);
            raw.push_back(static_cast<uint8_t>(c >> 16));
            raw.push_back(static_cast<uint8_t>(c >> 8));
            raw.push_back(static_cast<uint8_t>(c));
        }
    }
    // zlib stream of stored blocks: pictures are small and this keeps us free of a library.
    std::vector<uint8_t> z{0x78, 0x01};
    // Adler-32 over the uncompressed bytes: a sums the bytes from 1, b sums the successive values
    // of a, both modulo 65521.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block holds at most 65535 bytes. A 320 x 240 picture gives 240 * 961 = 230640
    // bytes, hence three full blocks and a last one of 34035. The test for pos == 0 lets an empty
    // picture still get its one final block.
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        // The first byte is 1 only on the last block; the length follows low byte first, then its
        // complement, which decoders check.
        z.push_back(pos + n >= raw.size() ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(pos), raw.begin() + static_cast<ptrdiff_t>(pos + n));
        pos += n;
        if (n == 0) {
            break;
        }
    }
    // The checksum must follow the last block, with b in the upper half.
    put32(z, (b << 16) | a);

    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(fb.width()));
    put32(ihdr, static_cast<uint32_t>(fb.height()));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

bool write_png(const std::string& path, const Framebuffer& fb) {
    const std::vector<uint8_t> png = encode_png(fb);
    // The view borrows the bytes of png, which live until the write returns; the result is that of
    // the write.
    return platform::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
}

} // namespace zm::embgfx
