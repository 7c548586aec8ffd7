/*
 * Draws into a bit-packed frame and copies finished rows to the byte mirror. The layer_ functions
 * are the hooks through which the shared refresh templates reach this display; fills, text and the
 * trend all end in the frame and mark the rows they touch in row_dirty, which the flush uses to
 * pick rows and then resets. Text takes two steps: a layout leaves glyphs and start columns in the
 * display, and the draw reads them, so each draw must follow its own layout.
 */
#include "blockserver/lines/mono_x.h"

#include "blockserver/lines/mono_refresh.h"

namespace zm::blockserver {

namespace {

// Both masks take a pixel position 0 to 31 within a word and include that pixel: start_mask(30) is
// 0x00000003, end_mask(1) is 0xc0000000.
constexpr uint32_t start_mask(int p) { return 0xffffffffu >> p; }
constexpr uint32_t end_mask(int p) { return 0xffffffffu << (31 - p); }

void apply(uint32_t& word, uint32_t mask, bool clear) {
    if (clear) word &= ~mask;
    else word |= mask;
}

int plot_row(const MonoTrendRing& t, int j) {
    // The remainder of a negative number is negative in C++, hence the added length: position 1, j
    // = 3 and length 100 give -2, then 98.
    const int idx = ((*t.write_pos - j) % t.length + t.length) % t.length;
    return xline_trend_row(t.values[idx]);
}

// Point j (0 = newest) of the ring in column 100 - j, joined to its newer neighbour.
void plot_point(XDisplay& d, int j) {
    const int col = 100 - j, row = plot_row(d.trend, j);
    int top = row, bottom = row;
    // The column spans both rows, so a step from 30 to 25 leaves no gap; the newest point is a
    // single pixel.
    if (j > 0) {
        const int newer = plot_row(d.trend, j - 1);
        top = newer < top ? newer : top;
        bottom = newer > bottom ? newer : bottom;
    }
    xline_fill_rect(d, col, top, 1, bottom - top + 1, 0);
}

} // namespace

int xline_fill_rect(XDisplay& d, int x, int y, int width, int height, int clear) {
    // The width shrinks by the hidden part before x moves to 0, which keeps the right edge in
    // place. A rectangle wholly outside returns 1 and marks no row.
    if (x < 0) { width += x; x = 0; }
    if (width < 1 || x >= kXWidth) return 1;
    if (x + width > kXWidth) width = kXWidth - x;
    if (y < 0) { height += y; y = 0; }
    if (height < 1 || y >= kXHeight) return 1;
    if (y + height > kXHeight) height = kXHeight - y;

    // e is the last column filled, inclusive. With x = 30 and width 4 it is 33, so word 0 gets its
    // last two pixels and word 1 its first two.
    const int e = x + width - 1, first = x / 32, last = e / 32;
    for (int row = y; row < y + height; ++row) {
        uint32_t* words = d.frame[row];
        if (first == last) {
            apply(words[first], start_mask(x % 32) & end_mask(e % 32), clear);
        } else {
            apply(words[first], start_mask(x % 32), clear);
            for (int w = first + 1; w < last; ++w) apply(words[w], 0xffffffffu, clear);
            apply(words[last], end_mask(e % 32), clear);
        }
        d.row_dirty[row] = 1;
    }
    return 0;
}

int xline_text_layout(XDisplay& d, const MonoItem& item, int x, int width) {
    const MonoFontData* f = mono_font(item.style->font);
    if (!f) return 0;
    int n = 0, col = x;
    for (; n < kMaxTextChars && item.text[n]; ++n) {
        d.glyphs[n] = static_cast<uint8_t>(mono_glyph(*f, item.text[n]));
        d.starts[n] = static_cast<int16_t>(col);
        col += f->widths[d.glyphs[n]];
    }
    // The extra entry after the last character holds the end of the text; the class loop needs it
    // to find where that character stops.
    d.starts[n] = static_cast<int16_t>(col);
    d.page.text_chars = n;
    const int div = item.style->align_divisor;
    if (div != 0) {
        // Free space divided by the divisor: text 30 wide in a box of 40 moves by 5 for divisor 2
        // and by 10 for divisor 1.
        const int shift = (width - (col - x)) / div;
        for (int k = 0; k <= n; ++k) d.starts[k] = static_cast<int16_t>(d.starts[k] + shift);
    }
    for (int k = 0; k < n; ++k) {
        const int s = d.starts[k], e = d.starts[k + 1] - 1;
        const int ws = s < 0 ? 0 : s / 32, we = e < 0 ? 0 : e / 32;
        d.classes[k] = static_cast<uint8_t>(ws > 3 ? 12 : 4 * ws + (we != ws && ws < 3 ? 2 : 0));
    }
    return n;
}

void xline_draw_text(XDisplay& d, int font, int count, int first_row) {
    const MonoFontData* f = mono_font(font);
    if (!f) return;
    for (int r = 0; r < f->height; ++r) {
        const int row = first_row + r;
        // Rows and columns off the display are dropped: the text is clipped at its edges.
        if (row < 0 || row >= kXHeight) continue;
        uint32_t words[kXWords] = {};
        for (int k = 0; k < count; ++k) {
            const int w = f->widths[d.glyphs[k]];
            const uint32_t bits = mono_glyph_row(*f, d.glyphs[k], r);
            for (int i = 0; i < w; ++i) {
                // Bit w - 1 is the glyph's leftmost column: for a glyph 6 wide starting at 10, bit
                // 5 lands in column 10 and bit 0 in column 15.
                const int c = d.starts[k] + i;
                if (c < 0 || c >= kXWidth || !((bits >> (w - 1 - i)) & 1)) continue;
                words[c / 32] |= 0x80000000u >> (c % 32);
            }
        }
        // XOR makes text show on both cleared and filled backgrounds. It also means that drawing
        // the same text twice removes it, so the area must be filled or cleared first.
        for (int w = 0; w < kXWords; ++w) d.frame[row][w] ^= words[w];
        d.row_dirty[row] = 1;
    }
}

uint32_t xline_flush_rows(XDisplay& d, int first, int count) {
    const int end = first + count > kXHeight ? kXHeight : first + count;
    for (int row = first < 0 ? 0 : first; row < end; ++row) {
        // Shifting out the high byte first puts the leftmost pixel in bit 7 of the row's first
        // byte, whatever the host's byte order.
        for (int w = 0; w < kXWords; ++w)
            for (int b = 0; b < 4; ++b)
                d.mirror[row * 16 + 4 * w + b] = static_cast<uint8_t>(d.frame[row][w] >> (24 - 8 * b));
        d.row_changed[row] = 1;
    }
    return 0x01010101u;
}

// Six units make one row: 0 lies on row 52, 120 on row 32, and 240 or more on row 12, the top of
// the plot.
int xline_trend_row(int value) { return 52 - (value > 240 ? 240 : value) / 6; }

void xline_trend_draw(XDisplay& d, bool full) {
    const MonoTrendRing& t = d.trend;
    if (!t.values || !t.write_pos || t.length <= 0) return;
    const int points = t.length < 100 ? t.length : 100;
    if (full) {
        xline_fill_rect(d, 1, 12, 100, 41, 1);
        for (int j = 0; j < points; ++j) plot_point(d, j);
        return;
    }
    for (int row = 12; row <= 52; ++row) {
        uint32_t* w = d.frame[row];
        // Words go left to right because each takes the top bit of its right neighbour, which must
        // not have been shifted yet.
        for (int k = 0; k < kXWords - 1; ++k) w[k] = (w[k] << 1) | (w[k + 1] >> 31);
        w[kXWords - 1] <<= 1;
        w[0] |= 0x80000000u; // column 0 is the frame
        d.row_dirty[row] = 1;
    }
    // The shift allows for one new point. Clearing columns 96 to 100 and plotting the five newest
    // points again renews the right end; older columns keep their shifted pixels.
    xline_fill_rect(d, 96, 12, 5, 41, 1);
    for (int j = 0; j < 5 && j < points; ++j) plot_point(d, j);
}

// Hooks of the shared item refresh.
int layer_fill(XDisplay& d, int x, int y, int w, int h, int clear) { return xline_fill_rect(d, x, y, w, h, clear); }

void layer_text(XDisplay& d, const MonoItem& it, const MonoRect& r, int dx, int dy) {
    const int n = xline_text_layout(d, it, r.x + dx, r.width);
    xline_draw_text(d, it.style->font, n, r.y + dy);
}

void layer_char(XDisplay& d, int font, uint8_t code, int x, int y) {
    const MonoFontData* f = mono_font(font);
    if (!f) return;
    // Uses slot 0 of the shared layout arrays, overwriting any layout held there.
    d.glyphs[0] = static_cast<uint8_t>(mono_glyph(*f, code));
    d.starts[0] = static_cast<int16_t>(x);
    xline_draw_text(d, font, 1, y);
}

int layer_cell(const XDisplay&) { return 6; }

void layer_trend_draw(XDisplay& d, bool full) { xline_trend_draw(d, full); }

void layer_clear(XDisplay& d) {
    for (auto& row : d.frame)
        for (uint32_t& w : row) w = 0;
    // Blank rows must be marked too, or the mirror would keep the old picture.
    for (uint16_t& f : d.row_dirty) f = 1;
}

void layer_flush(XDisplay& d) {
    for (int row = 0; row < kXHeight; ++row) {
        if (!d.row_dirty[row]) continue;
        xline_flush_rows(d, row, 1);
        d.row_dirty[row] = 0;
    }
}

void xline_display_refresh(XDisplay& d, int no_flush) { refresh_page(d, no_flush); }

// 110 becomes the last drawn trend position, so the refresh within the setup draws the trend only
// if the ring's write position differs from it.
void xline_page_setup(XDisplay& d, int page_type, int count) { setup_page(d, page_type, count, 110); }

} // namespace zm::blockserver
