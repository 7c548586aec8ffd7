#pragma once
// The X line's monochrome display, 128 x 64 pixels in rows of four 32-bit words (leftmost
// pixel in the most significant bit): fills, row-composed XOR text, the shared item refresh,
// the trend, and the row flush into the transfer image.
#include "blockserver/lines/mono_items.h"

#include <cstdint>

namespace zm::blockserver {

inline constexpr int kXWidth = 128;
inline constexpr int kXHeight = 64;
inline constexpr int kXWords = 4;

struct XDisplay {
    uint32_t frame[kXHeight][kXWords] = {};
    uint16_t row_dirty[kXHeight] = {};
    uint8_t mirror[kXHeight * 16] = {};
    uint8_t row_changed[kXHeight] = {};

    MonoPage page;
    const MonoItem* layouts[9] = {};
    const MonoTrendRing* trend_source = nullptr;
    MonoTrendRing trend;
    int trend_last_pos = 110;

    // Text layout of the item being drawn.
    int16_t starts[kMaxTextChars + 1] = {};
    uint8_t classes[kMaxTextChars] = {};
    uint8_t glyphs[kMaxTextChars] = {};

    bool pixel(int x, int y) const { return (frame[y][x / 32] >> (31 - x % 32)) & 1; }
};

int xline_fill_rect(XDisplay& d, int x, int y, int width, int height, int clear);
// Start column and word class (0 in word 0, 2 across words 0 and 1, ... 12 in word 3) of
// each character of the item's text in a box from x of the given width. Returns the count.
int xline_text_layout(XDisplay& d, const MonoItem& item, int x, int width);
// XORs the laid-out characters in the font from the first row down.
void xline_draw_text(XDisplay& d, int font, int count, int first_row);
uint32_t xline_flush_rows(XDisplay& d, int first, int count);
void xline_display_refresh(XDisplay& d, int no_flush);
void xline_page_setup(XDisplay& d, int page_type, int count);

int xline_trend_row(int value);
void xline_trend_draw(XDisplay& d, bool full);

} // namespace zm::blockserver
