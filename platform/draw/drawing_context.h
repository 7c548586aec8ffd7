#pragma once
// The drawing context every drawing module of the system draws through. The Qt painter
// backend (window, image, printer, PDF) and the metafile recorder both implement it, so
// a symbol, a sheet or a frame is drawn by the same code whatever the target.
#include <span>
#include <string_view>

#include "platform/draw/draw_types.h"

namespace zm::platform {

class EnhancedMetafile;

class DrawingContext {
public:
    virtual ~DrawingContext() = default;

    // Selecting a value replaces the current object of its kind, as SelectObject does.
    virtual void select_pen(const Pen& pen) = 0;
    virtual void select_brush(const Brush& brush) = 0;
    virtual void select_font(const Font& font) = 0;
    virtual void set_text_color(Rgb color) = 0;
    virtual void set_background_color(Rgb color) = 0;
    virtual void set_background_mode(BackgroundMode mode) = 0;
    virtual void set_text_align(uint32_t flags) = 0;
    virtual void set_rop2(Rop2 mode) = 0;

    // SaveDC / RestoreDC of the current objects and modes (not of the pixels).
    virtual void save() = 0;
    virtual void restore() = 0;

    virtual void move_to(int32_t x, int32_t y) = 0;
    // Draws from the current position to (x, y), the end point itself excluded.
    virtual void line_to(int32_t x, int32_t y) = 0;
    virtual void polyline(std::span<const Point> points) = 0;
    virtual void polygon(std::span<const Point> points) = 0;
    // Outline with the pen, inside with the brush; right and bottom exclusive.
    virtual void rectangle(const Rect& r) = 0;
    virtual void ellipse(const Rect& r) = 0;
    // Windows-1252 text at the reference point, placed by the text alignment.
    virtual void text_out(int32_t x, int32_t y, std::string_view text) = 0;
    // Fills a rectangle with a raster operation of destination and brush only
    // (kWhiteness, kBlackness, kDstInvert, kPatCopy, kPatInvert).
    virtual void pat_blt(const Rect& r, uint32_t rop) = 0;
    // Draws the bitmap stretched into `dest` with a source raster operation.
    virtual void stretch_bitmap(const Rect& dest, const Bitmap& bitmap, uint32_t rop) = 0;

    // Advance width of the text in the current font; 0 when the context cannot measure.
    virtual int32_t text_width(std::string_view text) = 0;

    // Plays a picture that is drawn many times over at one size, as a block symbol is on
    // the sheet. A context on a raster image may copy pixels it kept from an earlier
    // playing instead; the result is the same as play_metafile's.
    virtual void play_repeated(const EnhancedMetafile& picture, const Rect& target);
};

// The rectangle with left <= right and top <= bottom.
inline Rect normalized(const Rect& r) {
    return {r.left < r.right ? r.left : r.right, r.top < r.bottom ? r.top : r.bottom,
            r.left < r.right ? r.right : r.left, r.top < r.bottom ? r.bottom : r.top};
}

// The area of the rectangle (either corner first) inverted; drawing it again removes it.
inline void invert_rect(DrawingContext& dc, const Rect& r) { dc.pat_blt(normalized(r), kDstInvert); }

// The focus rectangle: its frame one pixel wide, inverted, so that drawing it again
// removes it. The four sides do not overlap, so no corner is inverted twice.
inline void draw_focus_rect(DrawingContext& dc, const Rect& r) {
    const Rect n = normalized(r);
    if (n.width() <= 2 || n.height() <= 2) {
        dc.pat_blt(n, kDstInvert);
        return;
    }
    dc.pat_blt({n.left, n.top, n.right, n.top + 1}, kDstInvert);
    dc.pat_blt({n.left, n.bottom - 1, n.right, n.bottom}, kDstInvert);
    dc.pat_blt({n.left, n.top + 1, n.left + 1, n.bottom - 1}, kDstInvert);
    dc.pat_blt({n.right - 1, n.top + 1, n.right, n.bottom - 1}, kDstInvert);
}

} // namespace zm::platform
