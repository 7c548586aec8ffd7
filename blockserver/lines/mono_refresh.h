#pragma once
// The item refresh both monochrome displays run: which items are redrawn, the fills of
// inverse, repeated and bar items, the blink phase and the re-entry lock. A display type D
// supplies, found by argument lookup:
//   layer_fill(D&, x, y, w, h, clear)          fill or clear a rectangle
//   layer_text(D&, item, rect, dx, dy)         draw the item's text aligned in rect, moved
//   layer_char(D&, font, code, x, y)           draw one character at x, y
//   layer_cell(const D&)                       columns of a character cell
//   layer_trend_draw(D&, full)                 draw the trend in full or by one new point
//   layer_flush(D&)                            send the changed parts and clear the flags
//   layer_clear(D&)                            clear the picture and mark all of it changed
// and the members page, layouts, trend_source, trend, trend_last_pos.
#include "blockserver/lines/mono_items.h"

namespace zm::blockserver {

namespace refresh_detail {

inline bool blinking(const MonoItem& it) { return it.attribute && (*it.attribute / 4) > 1; }

inline bool per_cell(const MonoPage& p, int i, const MonoItem& it, int cell) {
    const bool wide = p.page_type == 7 && i != 1 && it.rect->width > cell;
    if (!wide && !(p.large_font && i == 2)) return false;
    for (int k = 1; it.text[k]; ++k)
        if (it.text[k] != it.text[0]) return true;
    return false;
}

template <class D> void redraw_item(D& d, int i) {
    MonoItem& it = d.page.items[i];
    const int attr = it.attribute ? *it.attribute / 4 : 0;
    const int clear = (attr & 1) ? 0 : 1;
    if (it.changed) *it.changed = 0;
    MonoRect r = *it.rect;
    layer_fill(d, r.x, r.y, r.width, r.height, clear);
    int dx = 0, dy = 0;
    if (it.style->repeat > 0) {
        for (int n = 0; n < it.style->repeat; ++n) {
            r.x += r.step_x;
            r.y += r.step_y;
            layer_fill(d, r.x, r.y, r.width, r.height, clear);
        }
    } else if (it.value) {
        const int mode = it.style->bar_mode;
        if (mode == 2 || mode == 3 || mode == 12 || mode == 13) {
            // The mark works on this refresh's copy, so refreshes do not shrink the bar.
            const int mark = bar_end_mark(it, r);
            if (mark == 1) return;
            layer_fill(d, r.x, r.y, r.width, r.height, clear);
            mark_offset(mark, r, dx, dy);
        }
    }
    if (!it.text[0] || (attr > 1 && d.page.blink_phase < 4)) return;
    const int cell = layer_cell(d);
    if (per_cell(d.page, i, it, cell)) {
        for (int k = 0; it.text[k] && k < kMaxTextChars; ++k)
            layer_char(d, it.style->font, it.text[k], r.x + k * cell, r.y);
        return;
    }
    layer_text(d, it, r, dx, dy);
}

} // namespace refresh_detail

template <class D> void refresh_page(D& d, int no_flush) {
    MonoPage& p = d.page;
    if (p.refreshing) return;
    p.refreshing = true;
    p.any_blinking = false;
    if (p.page_type == 5 && d.trend.write_pos && *d.trend.write_pos != d.trend_last_pos) {
        d.trend_last_pos = *d.trend.write_pos;
        layer_trend_draw(d, no_flush != 0);
    }
    for (int i = 0; i < kMaxItems && p.items[i].text; ++i) {
        const MonoItem& it = p.items[i];
        if (!it.style || !it.rect) continue;
        const bool blink = refresh_detail::blinking(it);
        if (blink) p.any_blinking = true;
        if ((it.changed && *it.changed) || (blink && (p.blink_phase == 0 || p.blink_phase == 4)))
            refresh_detail::redraw_item(d, i);
    }
    p.blink_phase = p.any_blinking ? (p.blink_phase + 1) % 8 : 0;
    if (no_flush == 0) layer_flush(d);
    p.refreshing = false;
}

// Shows a page: its layout copied (count 0 = 40 items, 2 = freshly shown), the trend ring
// taken over when the page was already shown, the picture cleared and drawn at once.
template <class D> void setup_page(D& d, int page_type, int count, int trend_start) {
    const bool fresh = count == 2;
    begin_page(d.page, d.layouts, page_type, count);
    if (page_type == 5) {
        if (!fresh && d.trend_source) d.trend = *d.trend_source;
        d.trend_last_pos = trend_start;
    }
    layer_clear(d);
    refresh_page(d, 0);
    d.page.state = fresh ? 1 : 2;
}

} // namespace zm::blockserver
