// The sheet drawn scaled into a target rectangle: a printer page, one page of the page
// grid, a marked region, or the survey view fitted into the window.
#include <algorithm>

#include "tool/sheet/sheet.h"
#include "tool/model/model.h"

namespace zm::editor {

namespace {

// A zoom factor over an extent; an empty sheet keeps scale 1 instead of dividing by 0.
double over(double target, double extent) { return target != 0.0 && extent > 0.0 ? target / extent : 1.0; }

// A negative height asks for the character height rather than the cell height; a zoom of 0.5 gives
// -8.
platform::Font scaled_font(double z) { return platform::Font{.height = int32_t(-16 * z), .face = "Arial"}; }

// Holds from a zoom of 0.125 upwards: 0.12 gives 1.92, which is cut to 1, and the text is left
// out.
bool labels_readable(double z) { return int32_t(16 * z) > 1; }

} // namespace

// Draws the current sheet's blocks with sheet position 0 at (c, f). With half set, positions are
// rounded instead of cut, so 10.6 becomes 11 and not 10.
void Sheet::draw_blocks_scaled(DrawingContext& dc, double z, int32_t c, int32_t f, bool half) {
    const auto& t = m_.tables;
    const double round = half ? 0.5 : 0.0;
    for (int row = 0; row < t.block_count; ++row) {
        const auto& r = t.row(row);
        if (r.sheet_id != view.current_sheet) {
            continue;
        }
        diagram::play_block_symbol_scaled(dc, symbols_, r.type_index, int32_t(r.x * z + round) + c,
                                          int32_t(r.y * z + round) + f, z);
        if (labels_readable(z)) {
            // The label subtracts its origin while the symbol adds the offset, hence the changed
            // signs.
            draw_block_label(row, r.type_index, dc, z, -c, -f);
        }
    }
}

void Sheet::draw_connections_scaled(DrawingContext& dc, double z, int32_t c, int32_t f) {
    const auto& t = m_.tables;
    // Marked nets are drawn last, on top of the others.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < t.connection_count; ++i) {
            // get_net_mark gives 0 for every connection when nothing is selected, so the first
            // pass then draws them all.
            const bool marked = connections.get_net_mark(i, selected_connection) != 0;
            if (marked != (pass == 1) || t.row(t.connection(i).source_row).sheet_id != view.current_sheet) {
                continue;
            }
            Point a, b;
            connections.get_connection_ends(i, a, b);
            draw_connection_scaled(dc, a, b, i, marked ? 3 : kDrawOrdinary, z, c, f);
        }
    }
}

// Shared by page printing and the overview. The smaller of the two zooms is used so that both
// directions fit: a width of 1000 over an extent of 2000 gives 980 / 2200 = 0.445 in an overview
// whose mode is not 2. Only the overview changes the survey and marking scales in the view.
void Sheet::draw_whole(DrawingContext& dc, int32_t width, int32_t height, int32_t mode, bool overview) {
    // Held here and written back after the drawing calls, so the view's extents are the same
    // before and after.
    const int32_t ex = view.extent_x, ey = view.extent_y;
    int32_t c = 0;
    double zx = 0, zy = 0;
    if (overview) {
        // About a tenth is left free around the overview.
        zx = mode == 2 ? over(width * 0.8, ex) : over(width * 0.98, ex * 1.1);
        zy = over(height * 0.8, ey * 1.1);
    } else {
        c = mode == 2 ? height / 20 : 0;
        zx = over(width * (mode == 2 ? 0.9 : 0.98), ex);
        zy = over(height * 0.9, ey);
    }
    const double z = zx <= zy ? zx : zy;
    const int32_t f = height / 14;
    // mark_block reads this zoom later to find a block in the finished drawing.
    drawing_zoom_ = z;
    drawing_top_ = f;
    if (overview) {
        const double old = view.survey_scale > 0.0f ? view.survey_scale : 1.0;
        // The marked rectangle is in pixels of the previous overview and has to follow the new
        // scale. The old top margin is removed before scaling and the new one added after: with
        // scale 0.5 to 0.25 and margin 40 to 20, a top of 140 becomes 70. This must come before
        // survey_scale and survey_top are overwritten below.
        if (view.marked_state == 2) {
            Rect& m = view.marked_rect;
            m.left = int32_t(m.left * z / old);
            m.right = int32_t(m.right * z / old);
            m.top = int32_t((m.top - view.survey_top) * z / old) + f;
            m.bottom = int32_t((m.bottom - view.survey_top) * z / old) + f;
        }
        view.survey_scale = float(z);
        view.survey_top = f;
        view.marked_scale = float(z);
        view.marked_top = f;
        view.display_scale = float(z);
    }
    dc.save();
    dc.select_font(scaled_font(z));
    dc.set_text_color(0);
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    if (overview && on_survey_scale) {
        on_survey_scale(float(z));
    }
    draw_blocks_scaled(dc, z, c, f, !overview);
    draw_connections_scaled(dc, z, c, f);
    view.extent_x = ex;
    view.extent_y = ey;
    if (labels_readable(z) && texts != nullptr) {
        texts->draw_texts_scaled(dc, -c, -f, z);
    }
    dc.restore();
    draw_page_grid(dc, width, height, c);
}

void Sheet::draw_sheet_to_page(DrawingContext& dc, int32_t width, int32_t height, int32_t mode) {
    draw_whole(dc, width, height, mode, false);
}

int32_t Sheet::draw_sheet_fit_view(DrawingContext& dc, int32_t width, int32_t height, int32_t mode) {
    dc.pat_blt({0, 0, width, height}, platform::kWhiteness);
    draw_whole(dc, width, height, mode, true);
    return 0;
}

// Pages count from 1, row by row: with 3 columns, page 5 is column 1, row 1, both from 0. The page
// is drawn by lending its rectangle to draw_sheet_region as the marked region, then putting the
// user's marking back whatever the result.
bool Sheet::draw_sheet_page(DrawingContext& dc, int32_t width, int32_t height, int32_t page, int32_t mode) {
    // Without a page grid there is no page to draw (and nothing to divide by).
    if (view.page_columns <= 0 || page < 1) {
        return false;
    }
    const Rect saved_rect = view.marked_rect;
    const int32_t saved_state = view.marked_state, saved_top = view.survey_top;
    // The page rectangle below is computed without a top margin, so draw_sheet_region must not
    // subtract one.
    view.survey_top = 0;
    const int32_t col = (page - 1) % view.page_columns, row = (page - 1) / view.page_columns;
    const double Z = view.survey_scale;
    const int32_t pw = view.page_width, ph = view.page_height;
    // In survey pixels, as draw_sheet_region expects. A page width of 700 at scale 0.5 gives page
    // 2 the span 350 to 701. A scale of 0 gives an empty rectangle, and the function returns
    // false.
    view.marked_rect = {int32_t(pw * Z * col), int32_t(ph * Z * row), int32_t((pw + 1) * Z * (col + 1)),
                        int32_t((ph + 1) * Z * (row + 1))};
    view.marked_state = 2;
    const int32_t result = draw_sheet_region(dc, width, height, mode);
    view.marked_rect = saved_rect;
    view.marked_state = saved_state;
    view.survey_top = saved_top;
    return result == 0;
}

// Returns 0 when drawn, 1 for a region without width and 2 for one without height. A rectangle
// dragged backwards is put in order in the view itself, not in a copy.
int32_t Sheet::draw_sheet_region(DrawingContext& dc, int32_t width, int32_t height, int32_t mode) {
    const int32_t m = mode == 2 ? width / 25 : 0;
    Rect& sel = view.marked_rect;
    if (sel.right == sel.left) {
        return 1;
    }
    if (sel.bottom == sel.top) {
        return 2;
    }
    if (sel.left > sel.right) {
        std::swap(sel.left, sel.right);
    }
    if (sel.top > sel.bottom) {
        std::swap(sel.top, sel.bottom);
    }
    const double Z = view.survey_scale > 0.0f ? view.survey_scale : 1.0;
    const int32_t fy = view.survey_top;
    // Dividing by Z turns survey pixels into sheet units: 100 to 300 at 0.5 is 400 units, and a
    // width of 1000 gives a zoom of 2.45 when mode is not 2.
    const double zx = over(width * (mode == 2 ? 0.9 : 0.98), (sel.right - sel.left) / Z);
    const double zy = over(height * (mode == 2 ? 0.80526316 : 0.9), (sel.bottom - sel.top) / Z);
    const double z = zx <= zy ? zx : zy;
    const int32_t top = height / 14;
    // Chosen so that the region's left edge lands on margin m. With left 100, Z 0.5, z 2.45 and m
    // 0, F is -490, and sheet x 200 comes out at 0.
    const int32_t F = m - int32_t(sel.left * z / Z);
    const int32_t E = top - int32_t((sel.top - fy) * z / Z);
    const int32_t R = int32_t((sel.right - sel.left) * z / Z) + m;
    const int32_t Bt = top + int32_t((sel.bottom - sel.top) * z / Z);

    dc.save();
    dc.select_font(scaled_font(z));
    dc.set_text_color(0);
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    const auto& t = m_.tables;
    for (int row = 0; row < t.block_count; ++row) {
        const auto& r = t.row(row);
        if (r.sheet_id != view.current_sheet) {
            continue;
        }
        const auto& s = symbols_.rects[size_t(std::clamp(r.type_index, 0, 255))];
        const int32_t X = F + int32_t(r.x * z + 0.5), Y = E + int32_t(r.y * z + 0.5);
        // Skips blocks wholly outside the region; those crossing its edge are drawn in full and
        // trimmed by the white rectangles below.
        if (X < R && Y < Bt && E + (r.y + s[3]) * z >= top && F + (r.x + s[2]) * z >= 0) {
            diagram::play_block_symbol_scaled(dc, symbols_, r.type_index, X, Y, z);
            if (labels_readable(z)) {
                draw_block_label(row, r.type_index, dc, z, -F, -E);
            }
        }
    }
    // Connections are not tested against the region, since a line can cross it with both ends
    // outside.
    for (int i = 0; i < t.connection_count; ++i) {
        if (t.row(t.connection(i).source_row).sheet_id != view.current_sheet) {
            continue;
        }
        Point a, b;
        connections.get_connection_ends(i, a, b);
        draw_connection_scaled(dc, a, b, i, kDrawOrdinary, z, F, E);
    }
    if (labels_readable(z) && texts != nullptr) {
        texts->draw_texts_scaled(dc, -F, -E, z);
    }
    // What was drawn beyond the region is covered again.
    const platform::Rgb white = platform::rgb(255, 255, 255);
    // Has to stay after all other drawing. The left strip is needed only in mode 2, because m is 0
    // otherwise.
    dc.select_pen({platform::PenStyle::Solid, 1, white});
    dc.select_brush({platform::BrushStyle::Solid, white});
    dc.rectangle({0, 0, width, top});
    dc.rectangle({0, Bt, width, height});
    dc.rectangle({R, 0, width, height});
    if (mode == 2) {
        dc.rectangle({0, 0, m, height});
    }
    dc.restore();
    return 0;
}

// Inverts the block's pixels, so a second call with the same values removes the mark. It relies on
// the zoom left by the last draw_whole, and target_height must be the height used there, since the
// top margin is derived from it again.
void Sheet::mark_block(DrawingContext& dc, int32_t target_height, int row) {
    const auto& t = m_.tables;
    if (row < 0 || row >= t.block_count) {
        return;
    }
    const auto& r = t.row(row);
    const auto& s = symbols_.rects[size_t(std::clamp(r.type_index, 0, 255))];
    const double z = drawing_zoom_;
    const int32_t x = int32_t(r.x * z), y = target_height / 14 + int32_t(r.y * z);
    dc.pat_blt({x, y, x + int32_t(s[2] * z), y + int32_t(s[3] * z)}, platform::kDstInvert);
}

} // namespace zm::editor
