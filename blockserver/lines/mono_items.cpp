/*
 * Prepares the items of a page and works out their bars. A layout table is copied into the page,
 * and bar items then get private rectangles cut to their value, so the shared table stays
 * unchanged. Bar arithmetic uses the scale of bar_position, where 1 to 241 lie on the bar and 0
 * and 242 are off its ends. At drawing, bar_end_mark narrows such a rectangle to the part between
 * value and origin or calls for an arrow, which mark_offset places.
 */
#include "blockserver/lines/mono_items.h"

#include <cmath>

namespace zm::blockserver {

#include "blockserver/lines/mono_fonts.inc"

const MonoFontData* mono_font(int font) {
    static const MonoFontData* const kFonts[kMonoFontCount] = {&kMonoFont1, &kMonoFont2, &kMonoFont3,
                                                               &kMonoFont4, &kMonoFont5};
    return font >= 1 && font <= kMonoFontCount ? kFonts[font - 1] : nullptr;
}

int mono_glyph(const MonoFontData& f, uint8_t code) {
    return f.char_map[code < 32 ? 0 : code - 32];
}

uint32_t mono_glyph_row(const MonoFontData& f, int glyph, int row) {
    return f.rows[glyph * f.height + row];
}

// A count of zero, below zero or above 40 means 40. The blank item after the last one ends the
// list, which is why the array has one place more; a null layout gives an empty page.
int copy_layout(MonoPage& page, const MonoItem* layout, int count) {
    if (count <= 0 || count > kMaxItems) count = kMaxItems;
    int n = 0;
    for (; layout && n < count && layout[n].text; ++n) page.items[n] = layout[n];
    page.items[n] = MonoItem{};
    return n;
}

// The layout must be copied before the bars are laid out, since bar_geometry redirects the rect
// pointers of the copies into this page's bar_rects. A copied MonoPage would therefore still point
// into the first one. A type outside 0..8 gives an empty page.
int begin_page(MonoPage& page, const MonoItem* const* layouts, int page_type, int count) {
    page.page_type = page_type;
    const int n = copy_layout(page, page_type >= 0 && page_type < 9 ? layouts[page_type] : nullptr, count);
    if (page_type == 1 || page_type == 3 || page_type == 4) bar_geometry(page, n);
    page.state = 0;
    return n;
}

int mono_text_width(MonoPage& page, const MonoItem& item) {
    const MonoFontData* f = mono_font(item.style->font);
    int width = 0, n = 0;
    for (; f && n < kMaxTextChars && item.text[n]; ++n) width += f->widths[mono_glyph(*f, item.text[n])];
    page.text_chars = n;
    return width;
}

// Run this once per copied layout: a second run would start from rectangles already cut. Square
// rectangles are left whole.
void bar_geometry(MonoPage& page, int count) {
    for (int i = 0; i < count && i < kMaxItems && page.items[i].text; ++i) {
        MonoItem& it = page.items[i];
        if (!it.value || !it.rect) continue;
        MonoRect& r = page.bar_rects[i];
        r = *it.rect;
        it.rect = &r;
        const int v = *it.value, mode = it.style->bar_mode;
        if (r.width > r.height) {
            // Width 120 and value 121 give len 60: mode 1 keeps column 60, mode 2 columns 0 to 58
            // and mode 3 columns 62 to 119, so a gap of one pixel stays on both sides of the
            // marker. Too close to an end for that, mode 1 vanishes and modes 2 and 3 are either
            // whole or empty.
            const int len = v * r.width / 240;
            if (v > 1 && v < kBarAbove && len > 2 && len + 3 < r.width) {
                if (mode == 1) { r.x += len; r.width = 1; }
                else if (mode == 2) r.width = len - 1;
                else if (mode == 3) { r.x += len + 2; r.width -= len + 2; }
            } else if (mode == 1) r.width = 0;
            else if (mode == 2) { if (v < kBarAbove && len + 3 < r.width) r.width = 0; }
            else if (mode == 3) { if (v > 1 && len > 2) r.width = 0; }
        } else if (r.height > r.width) {
            // Vertical lengths count from the bottom: height 60 and value 121 give len 30, so mode
            // 11 keeps row 29, mode 12 rows 31 to 59 and mode 13 rows 0 to 27.
            const int len = v * r.height / 240;
            if (v > 1 && v < kBarAbove && len > 2 && len + 3 < r.height) {
                if (mode == 11) { r.y += r.height - len - 1; r.height = 1; }
                else if (mode == 12) { r.y += r.height - len + 1; r.height = len - 1; }
                else if (mode == 13) r.height -= len + 2;
            } else if (mode == 11) r.height = 0;
            else if (mode == 12) { if (v < kBarAbove && len + 3 < r.height) r.height = 0; }
            else if (mode == 13) { if (v > 1 && len > 2) r.height = 0; }
        }
    }
}

namespace {
void set_arrow(uint8_t* text, uint8_t code) { text[0] = code; text[1] = 0; }

// Share of extent covered by num / den, rounded; an empty span (both ends at the top of the
// scale) covers nothing instead of dividing by zero.
int16_t share(int num, int extent, int den) {
    return den == 0 ? 0 : static_cast<int16_t>((num * extent + den / 2) / den);
}
} // namespace

// Expects r already cut at the value, as the shares are taken of that remaining piece. The text
// must be writable and hold two bytes, for an arrow and its end.
int bar_end_mark(const MonoItem& item, MonoRect& r) {
    const int v = item.value[0], t = item.value[1];
    uint8_t* text = item.text;
    switch (item.style->bar_mode) {
    case 2:
        if (v < t) {
            if (v != kBarAbove) { text[0] = 0; return 1; }
            set_arrow(text, 161);
            return 11;
        }
        if (t != 0) {
            text[0] = 0;
            // The piece from the scale's start to v loses its part below t: v 120, t 60 and width
            // 50 leave 25, moved right by 25 to keep the end at v.
            const int16_t w = share(v - t, r.width, v);
            r.x += r.width - w;
            r.width = w;
            return 0;
        }
        if (v > 1) { set_arrow(text, 160); return 10; }
        return 0;
    case 3:
        if (t < v) {
            if (v != 1) { text[0] = 0; return 1; }
            set_arrow(text, 160);
            return 10;
        }
        if (t < 242) {
            text[0] = 0;
            // Here the piece runs from v to the scale's end, so x stays and the right side is cut.
            r.width = share(t - v, r.width, kBarAbove - v);
            return 0;
        }
        set_arrow(text, 161);
        return 11;
    case 12:
        if (v < t) {
            if (v != kBarAbove) { text[0] = 0; return 1; }
            set_arrow(text, 162);
            r.height = 0;
            return 21;
        }
        if (t != 0) {
            text[0] = 0;
            r.height = share(v - t, r.height, v);
            return 0;
        }
        if (v > 1) { set_arrow(text, 163); return 20; }
        return 0;
    case 13:
        if (t < v) {
            if (v != 1) { text[0] = 0; return 1; }
            set_arrow(text, 163);
            r.y += r.height;
            r.height = 0;
            return 20;
        }
        if (t > kBarAbove) { set_arrow(text, 162); return 21; }
        text[0] = 0;
        // Going through the bottom edge keeps it in place: y 10, height 40, v 121 and t 181 end as
        // y 30 and height 20.
        r.y += r.height;
        r.height = share(t - v, r.height, kBarAbove - v);
        r.y -= r.height;
        return 0;
    default:
        return 0;
    }
}

// Takes r as bar_end_mark left it. For code 20 mode 13 has moved y to the bottom with height 0, so
// dy is -5 and the arrow still starts five rows above the bottom edge, as in mode 12.
void mark_offset(int mark, const MonoRect& r, int& dx, int& dy) {
    dx = dy = 0;
    if (mark == 10 || mark == 21) dx = 1;
    else if (mark == 11) dx = r.width - 4;
    else if (mark == 20) { dx = 1; dy = r.height - 5; }
}

uint8_t bar_position(double x, double start, double end) {
    // A value that is no number has no place on the scale, nor has one on a scale whose ends
    // leave no share to take (an end that is no number, or both without end): it stands off
    // the scale's start, as a mark there is not shown.
    if (std::isnan(x)) return 0;
    const double lo = start < end ? start : end, hi = start < end ? end : start;
    // On a falling scale the smaller number is the far end: from 100 to 0, a value of -5 gives
    // 242.
    if (x < lo) return start <= end ? 0 : 242;
    if (x > hi) return start <= end ? 242 : 0;
    // Equal ends: a value on the one point sits at the scale's start.
    if (hi == lo) return 1;
    // On 0 to 100, 50 gives 121; on 100 to 0, 25 gives 241 - 60 = 181.
    const double p = start < end ? (x - start) / (end - start) * 240 + 1
                                 : 241 - (x - end) / (start - end) * 240;
    return std::isnan(p) ? 0 : static_cast<uint8_t>(std::lround(p));
}

} // namespace zm::blockserver
