#pragma once
// The F line's monochrome display, 160 x 80 pixels: a column-band frame buffer, fills, XOR
// text, the item refresh with blinking and inverse items, the trend, and the flush into the
// row-major image the device's display driver sends.
#include "blockserver/lines/mono_items.h"

#include <cstdint>

namespace zm::blockserver {

inline constexpr int kFWidth = 160;
inline constexpr int kFHeight = 80;
inline constexpr int kFBands = 10;
inline constexpr int kFBandBytes = 12; // bytes 10 and 11 of a column are not shown

struct FDisplay {
    uint8_t frame[kFWidth][kFBandBytes] = {};
    uint32_t band_dirty[kFBands] = {};
    bool full_redraw = false;
    bool inverted = false;
    uint8_t mirror[kFHeight * 20] = {};
    uint8_t row_changed[kFHeight] = {};

    MonoPage page;
    const MonoItem* layouts[9] = {};   // layout table per page type
    const MonoTrendRing* trend_source = nullptr;
    MonoTrendRing trend;
    int trend_last_pos = 125;

    bool pixel(int x, int y) const { return (frame[x][y / 8] >> (y % 8)) & 1; }
};

int lcd_fill_rect(FDisplay& d, int x, int y, int width, int height, int clear);
int lcd_draw_text(FDisplay& d, int font, const uint8_t* text, int x, int y);
int lcd_text_x(FDisplay& d, const MonoItem& item, int width, int x);
void lcd_flush(FDisplay& d);
uint32_t lcd_copy_image(FDisplay& d, const uint8_t image[kFBands][kFWidth]);
void display_invert_on(FDisplay& d);
void display_invert_off(FDisplay& d);
void display_refresh(FDisplay& d, int no_flush);
void page_setup(FDisplay& d, int page_type, int count);

// Pixel row of a trend value at a zoom (rows 8..69, the frame rows included).
int trend_row(int value, int zoom);
void trend_draw_full(FDisplay& d);
void trend_draw_step(FDisplay& d);

} // namespace zm::blockserver
