/*
 * Draws into a frame whose bytes each hold eight pixels of one column, bit 0 on top, and converts
 * it to rows of 20 bytes, leftmost pixel in the highest bit. Fills, text and the trend change the
 * frame and mark the bands they touch. The mirror follows when lcd_flush converts the marked
 * bands; layer_flush then clears the marks. Inversion is applied in that conversion, so the frame
 * keeps normal polarity and a switch needs a full redraw.
 */
#include "blockserver/lines/mono_f.h"

#include "blockserver/lines/mono_refresh.h"

namespace zm::blockserver {

namespace {

constexpr uint8_t start_mask(int r) { return static_cast<uint8_t>(0xff << r); }
constexpr uint8_t end_mask(int r) { return static_cast<uint8_t>(0xff >> (7 - r)); }
constexpr uint8_t bit_mask(int r) { return static_cast<uint8_t>(1 << r); }

void apply(uint8_t& byte, uint8_t mask, bool clear) {
    if (clear) byte &= static_cast<uint8_t>(~mask);
    else byte |= mask;
}

// Rows r0..r1 (any order) of one column, set.
void column_run(FDisplay& d, int x, int r0, int r1) {
    if (r0 > r1) { const int t = r0; r0 = r1; r1 = t; }
    lcd_fill_rect(d, x, r0, 1, r1 - r0 + 1, 0);
}

void mark_bands(FDisplay& d, int first, int last) {
    for (int b = first; b <= last; ++b) d.band_dirty[b] = 1;
}

} // namespace

int lcd_fill_rect(FDisplay& d, int x, int y, int width, int height, int clear) {
    // What is cut off at the left or top also shortens the size, so the far edge stays put: x -3
    // with width 10 becomes x 0 with width 7.
    if (x < 0) { width += x; x = 0; }
    if (width < 1 || x > kFWidth - 2) return 1;
    if (x + width > kFWidth) width = kFWidth - x;
    if (y < 0) { height += y; y = 0; }
    if (height < 1 || y > kFHeight - 2) return 1;
    if (y + height > kFHeight) height = kFHeight - y;

    const int first = y / 8, e = y + height - 1, last = e / 8;
    mark_bands(d, first, last);
    for (int c = x; c < x + width; ++c) {
        if (first == last) {
            // Both masks must hold at once: y 3 with height 3 gives 0xf8 & 0x3f = 0x38. Applied
            // one after the other they would touch the whole byte.
            apply(d.frame[c][first], start_mask(y % 8) & end_mask(e % 8), clear);
            continue;
        }
        apply(d.frame[c][first], start_mask(y % 8), clear);
        for (int b = first + 1; b < last; ++b) apply(d.frame[c][b], 0xff, clear);
        apply(d.frame[c][last], end_mask(e % 8), clear);
    }
    return 0;
}

// Over a filled area the XOR shows the text inverse, and drawing the same text again at the same
// place removes it. Returns the x after the last glyph.
int lcd_draw_text(FDisplay& d, int font, const uint8_t* text, int x, int y) {
    const MonoFontData* f = mono_font(font);
    if (!f || y < 0) return x;
    const int band = y / 8;
    // Bands a glyph can reach: y 13 and height 8 start at bit 5 of band 1, so (5 + 8) / 8 + 1 = 2.
    // The limit below lets text run into the hidden byte 10 but no further; from y 88 on nothing
    // is drawn.
    int spread = ((y % 8) + f->height) / 8 + 1;
    if (band + spread > 11) spread = 11 - band;
    for (; *text; ++text) {
        const int g = mono_glyph(*f, *text);
        for (int i = 0; i < f->widths[g]; ++i) {
            const int c = x + i;
            // Columns past the display's edge are dropped rather than written into the
            // neighbouring memory.
            if (c < 0 || c >= kFWidth) continue;
            const uint32_t pattern = f->columns[f->offsets[g] + i] << (y % 8);
            for (int k = 0; k < spread; ++k) d.frame[c][band + k] ^= static_cast<uint8_t>(pattern >> (8 * k));
        }
        x += f->widths[g];
    }
    if (spread > 0) mark_bands(d, band < kFBands ? band : kFBands - 1,
                               band + spread - 1 < kFBands ? band + spread - 1 : kFBands - 1);
    return x;
}

int lcd_text_x(FDisplay& d, const MonoItem& item, int width, int x) {
    // The room left beside the text is divided: width 40 and text 24 move x by 8 with divisor 2,
    // by 16 with divisor 1.
    const int div = item.style->align_divisor;
    const int text_width = mono_text_width(d.page, item);
    return div == 0 ? x : x + (width - text_width) / div;
}

void lcd_flush(FDisplay& d) {
    for (int b = 0; b < kFBands; ++b) {
        if (!d.full_redraw && !d.band_dirty[b]) continue;
        for (int r = 0; r < 8; ++r) {
            const int row = 8 * b + r;
            uint8_t* out = d.mirror + row * 20;
            for (int k = 0; k < 20; ++k) {
                uint8_t byte = 0;
                for (int p = 0; p < 8; ++p)
                    if (d.frame[8 * k + p][b] & bit_mask(r)) byte |= static_cast<uint8_t>(0x80 >> p);
                out[k] = d.inverted ? static_cast<uint8_t>(~byte) : byte;
            }
            d.row_changed[row] = 1;
        }
    }
    d.full_redraw = false;
}

// The image has bands first and columns second, unlike the frame, and is written without
// inversion. The frame stays as it was, so a later flush of a band replaces that part of the
// picture.
uint32_t lcd_copy_image(FDisplay& d, const uint8_t image[kFBands][kFWidth]) {
    for (int row = 0; row < kFHeight; ++row) {
        for (int k = 0; k < 20; ++k) {
            uint8_t byte = 0;
            for (int p = 0; p < 8; ++p)
                if ((image[row / 8][8 * k + p] >> (row % 8)) & 1) byte |= static_cast<uint8_t>(0x80 >> p);
            d.mirror[row * 20 + k] = byte;
        }
        d.row_changed[row] = 1;
    }
    return 0x01010101u;
}

void display_invert_on(FDisplay& d) {
    if (d.inverted) return;
    d.inverted = true;
    d.full_redraw = true;
}

void display_invert_off(FDisplay& d) {
    if (!d.inverted) return;
    d.inverted = false;
    d.full_redraw = true;
}

int trend_row(int value, int zoom) {
    // Zoom 0 puts four values on a pixel, so 240 lands on row 8. Higher zooms give each value its
    // own row, in windows 30 apart: zoom 1 puts 1 on row 68 and 61 on row 8, zoom 2 puts 31 and 91
    // there.
    const int row = zoom == 0 ? 68 - value / 4 : 30 * zoom - 29 - value + 68;
    return row < 8 ? 8 : row > 69 ? 69 : row;
}

void trend_draw_full(FDisplay& d) {
    const MonoTrendRing& t = d.trend;
    if (!t.values || !t.write_pos || t.length <= 0) return;
    mark_bands(d, 1, 6);
    const int newest = *t.write_pos;
    int newer_row = 0;
    for (int j = 0; j < t.length && j <= 125; ++j) {
        // The second modulo keeps the index from being negative: newest 2, j 5 and length 10 give
        // -3, then 7.
        const int idx = ((newest - j) % t.length + t.length) % t.length;
        const int row = trend_row(t.values[idx], t.zoom);
        const int col = 125 - j;
        lcd_fill_rect(d, col, 9, 1, 60, 1);
        const bool at_limit = row == 8 || row == 69;
        // While neighbouring values stay clamped to the same limit row, only the newest of them
        // gets a point.
        if (j == 0 || !(at_limit && row == newer_row)) {
            column_run(d, col, row, row);
            if (j > 0) column_run(d, col, row, newer_row);
        }
        newer_row = row;
    }
}

// Moves the curve one column left and draws just its new end, which is right only when exactly one
// value has arrived since the last drawing.
void trend_draw_step(FDisplay& d) {
    const MonoTrendRing& t = d.trend;
    if (!t.values || !t.write_pos || t.length <= 0) return;
    mark_bands(d, 1, 8);
    // Rows 9..68: bits 1..7 of band 1, bands 2..7, bits 0..4 of band 8.
    const uint8_t keep1 = 0x01, keep8 = 0xe0;
    for (int c = 1; c <= 125; ++c) {
        d.frame[c - 1][1] = static_cast<uint8_t>((d.frame[c - 1][1] & keep1) | (d.frame[c][1] & ~keep1));
        for (int b = 2; b <= 7; ++b) d.frame[c - 1][b] = d.frame[c][b];
        d.frame[c - 1][8] = static_cast<uint8_t>((d.frame[c - 1][8] & keep8) | (d.frame[c][8] & ~keep8));
    }
    // Column 124 now holds the former newest point without its line to the new one, so it is wiped
    // and redrawn along with column 125.
    lcd_fill_rect(d, 124, 9, 2, 60, 1);
    const int newest = *t.write_pos;
    const int prev = ((newest - 1) % t.length + t.length) % t.length;
    const int row = trend_row(t.values[newest % t.length], t.zoom);
    column_run(d, 125, row, row);
    column_run(d, 124, trend_row(t.values[prev], t.zoom), row);
}

// Hooks of the shared item refresh.
int layer_fill(FDisplay& d, int x, int y, int w, int h, int clear) { return lcd_fill_rect(d, x, y, w, h, clear); }

void layer_text(FDisplay& d, const MonoItem& it, const MonoRect& r, int dx, int dy) {
    lcd_draw_text(d, it.style->font, it.text, lcd_text_x(d, it, r.width, r.x) + dx, r.y + dy);
}

void layer_char(FDisplay& d, int font, uint8_t code, int x, int y) {
    const uint8_t one[2] = {code, 0};
    lcd_draw_text(d, font, one, x, y);
}

int layer_cell(const FDisplay& d) { return d.page.large_font ? 14 : 6; }

void layer_trend_draw(FDisplay& d, bool full) {
    if (full) trend_draw_full(d);
    else trend_draw_step(d);
}

// Marking all bands makes the next flush blank the mirror too.
void layer_clear(FDisplay& d) {
    mark_bands(d, 0, kFBands - 1);
    for (auto& col : d.frame)
        for (int b = 0; b < kFBands; ++b) col[b] = 0;
}

void layer_flush(FDisplay& d) {
    lcd_flush(d);
    for (uint32_t& f : d.band_dirty) f = 0;
}

void display_refresh(FDisplay& d, int no_flush) { refresh_page(d, no_flush); }

void page_setup(FDisplay& d, int page_type, int count) { setup_page(d, page_type, count, 125); }

} // namespace zm::blockserver
