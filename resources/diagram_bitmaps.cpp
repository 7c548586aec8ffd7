// The monochrome terminal bitmaps of the older lines' connection diagram, at the sizes
// the painter's layout is made for. Drawn through our drawing context on an image and
// kept as black and white.
#include <QImage>
#include <algorithm>
#include <cstring>

#include "platform/draw/dib.h"
#include "platform/draw/qt/qt_drawing_context.h"
#include "resources/diagram_pictures.h"

namespace zm::resources {

using namespace zm::platform;

namespace {

// Turns a fixed table of names, sizes and looks into one-byte-per-pixel pictures and packs such a
// picture into a 1-bit BMP file. draw_terminal_bitmaps walks the table, has draw sketch the look
// on a fresh surface of the entry's size, then thresholds the pixels into ink.
// encode_monochrome_bmp needs just the finished TerminalBitmap, so it can run at any later time.
// Both sides share one convention: ink is stored row by row from the top, 1 for black and 0 for
// white.
enum class Look { device, panel, terminals, contact, output, bracket, supply, ground, plus, minus, star, sensor };

// The size in pixels is both that of the surface and the base of the coordinates in draw, so
// changing it rescales most of the sketch.
struct BitmapShape {
    const char* name;
    int32_t width, height;
    Look look;
};

// The result keeps this order. A new look also needs a case in draw, which has no default and
// would leave the bitmap blank.
constexpr BitmapShape kBitmaps[] = {
    {"BM_Anschl_P", 807, 2079, Look::device},      {"BM_Anschl_A", 611, 2079, Look::panel},
    {"BM_Anschl_B", 708, 2169, Look::panel},       {"BM_Anschl_C", 754, 2091, Look::panel},
    {"BM_AnschlMC", 754, 2091, Look::panel},       {"BM_Anschl_G", 591, 780, Look::terminals},
    {"BM_ANSCHL_rueI", 600, 780, Look::terminals}, {"BM_Anschl_bus", 606, 744, Look::terminals},
    {"BM_Anschl_busT", 160, 681, Look::terminals}, {"BM_Anschl_busP", 399, 762, Look::terminals},
    {"BM_Anschl_busI", 159, 743, Look::terminals}, {"BM_Anschl_r", 105, 243, Look::contact},
    {"BM_Anschl_s", 104, 124, Look::output},       {"BM_Anschl_sg", 104, 258, Look::output},
    {"BM_Anschl_v", 104, 124, Look::output},       {"BM_Anschl_vg", 104, 258, Look::output},
    {"BM_Anschl_relGR", 68, 626, Look::bracket},   {"BM_Anschl_LN", 71, 202, Look::terminals},
    {"BM_Anschl_24Vvcc", 414, 145, Look::supply},  {"BM_Anschl_90Vvcc", 681, 145, Look::supply},
    {"BM_Anschl_GNDsl", 137, 119, Look::ground},   {"BM_Anschl_GNDs", 97, 79, Look::ground},
    {"BM_Anschl_PLUS", 55, 56, Look::plus},        {"BM_Anschl_MINUS", 55, 12, Look::minus},
    {"BM_Anschl_Speis", 250, 370, Look::sensor},   {"BM_Anschl_Spei1", 250, 256, Look::sensor},
    {"BM_Anschl_Stern", 45, 46, Look::star},       {"BM_Anschl_therm", 200, 248, Look::sensor},
    {"BM_Anschl_PT100", 420, 660, Look::sensor},   {"BM_Anschl_PT102", 186, 479, Look::sensor},
    {"BM_Anschl_Fern", 346, 285, Look::sensor},    {"BM_Anschl_Fer1", 320, 367, Look::sensor},
    {"BM_ANSCHL_F_F", 190, 112, Look::sensor},     {"BM_ANSCHL_F_Q", 191, 242, Look::sensor},
    {"BM_ANSCHL_F_V", 191, 242, Look::sensor},     {"BM_ANSCHL_R_3", 335, 311, Look::sensor},
    {"BM_ANSCHL_R_4", 333, 421, Look::sensor},     {"BM_ANSCHL_R_4u", 59, 167, Look::sensor},
    {"BM_ANSCHL_R_2o", 328, 180, Look::sensor},    {"BM_ANSCHL_R_2u", 327, 183, Look::sensor},
    {"BM_ANSCHL_R_po", 329, 180, Look::sensor},    {"BM_ANSCHL_R_pu", 328, 218, Look::sensor},
};

void line(DrawingContext& dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const Point p[2] = {{x0, y0}, {x1, y1}};
    dc.polyline(p);
}

// Screw terminals of at most `width` down a column at the device's terminal pitch of
// about 118 pixels.
void terminal_column(DrawingContext& dc, int32_t x, int32_t width, int32_t h, int32_t pitch) {
    // The 12 taken off the pitch keep a gap between neighbours: width 57 at pitch 67 gives size
    // 55.
    const int32_t size = std::max(8, std::min(width, pitch - 12));
    // y is a terminal's centre, and one whose lower edge would reach h is left out. The pitch must
    // be positive or the loop would not end.
    for (int32_t y = pitch / 2; y + size / 2 < h; y += pitch) {
        dc.rectangle({x, y - size / 2, x + size, y + size / 2});
        dc.ellipse({x + size / 4, y - size / 4, x + 3 * size / 4, y + size / 4});
        line(dc, x + size / 3, y + size / 5, x + 2 * size / 3, y - size / 5);
    }
}

void draw(DrawingContext& dc, const BitmapShape& s) {
    // Strokes stay visible when the layout shrinks the bitmap to a fifth or less.
    const int32_t w = s.width, h = s.height, stroke = std::max(6, std::min(w, h) / 30);
    // Outlines below are inset by this stroke so that their full thickness stays inside the
    // bitmap.
    dc.select_pen({PenStyle::Solid, stroke, 0});
    dc.select_brush({BrushStyle::Null, 0});
    switch (s.look) {
    case Look::device:
        dc.rectangle({stroke, stroke, w - stroke, h - stroke});
        dc.rectangle({w / 8, h / 12, w - w / 8, h / 3});
        terminal_column(dc, w - 130, 100, h, 118);
        break;
    case Look::panel:
        dc.rectangle({stroke, stroke, w - stroke, h - stroke});
        terminal_column(dc, 30, 100, h, 118);
        break;
    case Look::terminals:
        dc.rectangle({stroke, stroke, w - stroke, h - stroke});
        // A third of the height as pitch makes room for three terminals in a short bitmap: 71 x
        // 202 gives pitch 67 and centres at 33, 100 and 167.
        terminal_column(dc, std::max(4, w / 10), std::min(w - w / 5, 100), h, std::min(118, h / 3));
        break;
    case Look::contact:
        line(dc, w / 2, 0, w / 2, h / 3);
        // The lever ends at half height and the lower wire starts at two thirds, which leaves the
        // contact open.
        line(dc, w / 2, h / 3, w - 10, h / 2);
        line(dc, w / 2, 2 * h / 3, w / 2, h);
        break;
    case Look::output:
        // The circle follows the smaller side, so at 104 x 124 and 104 x 258 it is the same and
        // just the lead below it grows.
        dc.ellipse({10, 10, w - 10, std::min(h, w) - 10});
        line(dc, w / 2, std::min(h, w) - 10, w / 2, h);
        break;
    case Look::bracket:
        line(dc, w - 4, stroke, 10, stroke);
        line(dc, 10, stroke, 10, h - stroke);
        line(dc, 10, h - stroke, w - 4, h - stroke);
        break;
    case Look::supply:
        dc.rectangle({stroke, stroke, w - stroke, h - stroke});
        // Both axes derive from the height, which keeps the circle round in a wide bitmap.
        dc.ellipse({w / 2 - h / 3, h / 6, w / 2 + h / 3, h - h / 6});
        break;
    case Look::ground:
        line(dc, w / 2, 0, w / 2, h / 2);
        line(dc, 4, h / 2, w - 4, h / 2);
        line(dc, w / 5, 3 * h / 4, w - w / 5, 3 * h / 4);
        line(dc, 2 * w / 5, h - 4, w - 2 * w / 5, h - 4);
        break;
    case Look::plus:
        dc.select_pen({PenStyle::Solid, 8, 0});
        line(dc, 6, h / 2, w - 6, h / 2);
        line(dc, w / 2, 6, w / 2, h - 6);
        break;
    case Look::minus:
        // A pen of 8 matches the plus sign and fits the height of 12, covering about 2 to 10.
        dc.select_pen({PenStyle::Solid, 8, 0});
        line(dc, 6, h / 2, w - 6, h / 2);
        break;
    case Look::star:
        line(dc, w / 2, 4, w / 2, h - 4);
        line(dc, 4, h / 2, w - 4, h / 2);
        line(dc, 8, 8, w - 8, h - 8);
        line(dc, w - 8, 8, 8, h - 8);
        break;
    case Look::sensor:
        dc.rectangle({w / 4, h / 4, w - w / 4, h - h / 4});
        // Thirds of the height lie between the box's quarter insets, so both leads meet its left
        // side.
        line(dc, 0, h / 3, w / 4, h / 3);
        line(dc, 0, 2 * h / 3, w / 4, 2 * h / 3);
        break;
    }
}

} // namespace

std::vector<TerminalBitmap> draw_terminal_bitmaps() {
    std::vector<TerminalBitmap> out;
    for (const BitmapShape& s : kBitmaps) {
        ImageSurface surface(s.width, s.height);
        draw(surface.dc(), s);
        const QImage& image = surface.image();
        TerminalBitmap b{s.name, s.width, s.height, std::vector<uint8_t>(size_t(s.width) * size_t(s.height))};
        for (int32_t y = 0; y < s.height; ++y) {
            // Reading whole uint32_t pixels requires a 32-bit image format.
            const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            for (int32_t x = 0; x < s.width; ++x) {
                // qGray ignores alpha, so the surface's background must have a light colour or it
                // would count as ink. Grey 127 becomes ink, 128 paper.
                b.ink[size_t(y) * size_t(s.width) + size_t(x)] = qGray(row[x]) < 128 ? 1 : 0;
            }
        }
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<uint8_t> encode_monochrome_bmp(const TerminalBitmap& b) {
    // BMP rows are padded to four bytes: width 807 needs 101 bytes and takes 104.
    const uint32_t stride = (uint32_t(b.width) + 31) / 32 * 4;
    const uint32_t image = stride * uint32_t(b.height);
    emf::ByteWriter w;
    w.u8('B');
    w.u8('M');
    // File header, info header and two palette entries come to 62 bytes, which is also the pixel
    // offset written below. write_dib_header must therefore write exactly 40.
    w.u32(14 + 40 + 8 + image);
    w.u32(0);
    w.u32(14 + 40 + 8);
    write_dib_header(w, b.width, b.height, 1, image);
    w.u32(0x000000); // index 0: black
    w.u32(0xFFFFFF); // index 1: white
    // A positive height in the header means the bottom row comes first.
    for (int32_t y = b.height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(stride, 0);
        for (int32_t x = 0; x < b.width; ++x) {
            if (b.ink[size_t(y) * size_t(b.width) + size_t(x)] == 0) {
                // White sets the bit, as palette index 1, and the leftmost pixel is the highest
                // bit: x = 10 sets 0x20 in byte 1. Ink and padding stay 0.
                row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
        }
        w.raw(row);
    }
    return std::move(w.bytes());
}

} // namespace zm::resources
