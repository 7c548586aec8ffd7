/*
 * Measures and draws the engineering through a drawing context and keeps the extents in the view
 * up to date. The normal paint clears the window, draws the visible blocks, then the connections,
 * page lines and texts, measuring blocks and connections on the way; the survey view measures
 * first and then draws the sheet fitted into the window. Block geometry must be placed beforehand,
 * because the extents and the selection mark read it. Single connections and the selection mark
 * use the view's scroll position, so they fit the picture only while that position is the one it
 * was painted with.
 */
#include "tool/sheet/sheet.h"

#include <algorithm>

#include "platform/ui/strings.h"
#include "tool/model/io_sections.h"
#include "tool/model/model.h"

namespace zm::editor {

using platform::Pen;
using platform::PenStyle;
using platform::rgb;
using platform::Rop2;

namespace {

// A block's position plus a size of its symbol, in 64 bits: the readers bound positions,
// but extents must come out of whatever a row holds, never an overflow.
int32_t clamped_sum(int32_t a, int32_t b) {
    return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
}

} // namespace

platform::Font sheet_font() { return platform::Font{.height = -13, .face = "Arial"}; }

// The label callback captures this, so a sheet must stay at its address for as long as the
// callback can be called.
Sheet::Sheet(model::Model& model, const diagram::SymbolTables& symbols)
    : connections(model, symbols), m_(model), symbols_(symbols) {
    // An I/O block's label names the terminal section it serves.
    io_function_name = [this](int row) {
        std::string name;
        const auto& b = m_.tables.row(row);
        if (model::get_io_function_name(b.block_number, m_.types.get_block_type_of_index(b.type_index), &name,
                                        nullptr) != 0) {
            // A failed lookup yields an empty label, whatever the call may have left in the
            // string.
            name.clear();
        }
        return name;
    };
}

int Sheet::block_type_of_row(int row) const {
    return m_.types.get_block_type_of_index(m_.tables.row(row).type_index);
}

void Sheet::place_block_geometry(int row) {
    auto type_of = [this](int index) { return m_.types.get_block_type_of_index(index); };
    // Without a measure of the window's font, an average Arial width of 7 units.
    NameWidth fallback = [](std::string_view s) { return int32_t(7 * s.size()); };
    // The measure is chosen at each call, so geometry placed with the estimate keeps it until the
    // block is placed again after name_width is set.
    geometry.place_block_geometry(m_.tables, symbols_, type_of, name_width ? name_width : fallback, row);
}

void Sheet::place_all_geometry() {
    for (int row = 0; row < m_.tables.block_count; ++row) {
        place_block_geometry(row);
    }
}

// Blocks of every sheet count towards the extents, but connections only when their source block is
// on the current sheet. The block loop comes first, because its results are the starting values
// for the connections.
void Sheet::compute_extents() {
    const auto& t = m_.tables;
    view.extent_x = view.extent_y = view.part_extent_x = 0;
    for (int row = 0; row < t.block_count; ++row) {
        const auto& r = t.row(row);
        const int32_t right = clamped_sum(r.x, geometry.get_block_geometry_right(row));
        const int32_t bottom = clamped_sum(r.y, symbols_.rects[size_t(std::clamp(r.type_index, 0, 255))][3]);
        view.extent_x = std::max(view.extent_x, right);
        view.extent_y = std::max(view.extent_y, bottom);
        if (row >= view.part_mark_blocks) {
            view.part_extent_x = std::max(view.part_extent_x, right);
        }
    }
    Extents e{view.extent_x, 0, view.extent_y};
    for (int i = 0; i < t.connection_count; ++i) {
        // The reset runs before the connection is measured, so the part's extent covers the
        // connections from the mark onwards. With the mark at 5 and connections 0 to 7, the last
        // reset is at 5, and 5, 6 and 7 count. It also stands before the sheet test, so a
        // connection of another sheet still resets.
        if (i <= view.part_mark_connections) {
            e.max_part_x = 0;
        }
        if (t.row(t.connection(i).source_row).sheet_id != view.current_sheet) {
            continue;
        }
        Point a, b;
        connections.get_connection_ends(i, a, b);
        connections.compute_connection_polyline(a, b, i, &e);
    }
    view.extent_x = e.max_x;
    view.extent_y = e.max_y;
    view.part_extent_x = std::max(view.part_extent_x, e.max_part_x);
}

void Sheet::paint_sheet(DrawingContext& dc) {
    if (texts != nullptr) {
        texts->reset_text_state();
    }
    if (view.survey_on != 0) {
        // The survey view needs the whole size before it draws, so the measuring is a pass of its
        // own here, whereas the normal paint below measures while drawing.
        compute_extents();
        view.grow_steps_to_extents();
        draw_sheet_fit_view(dc, int32_t(view.client_rect.width()), int32_t(view.client_rect.height()), 1);
        return;
    }
    auto& t = m_.tables;
    view.display_scale = 1.0f;
    view.extent_x = view.extent_y = view.part_extent_x = 0;
    const Rect client = view.client_rect;
    dc.pat_blt({0, 0, int32_t(client.width()), int32_t(client.height())}, platform::kWhiteness);
    const int32_t sx = view.scroll_x, sy = view.scroll_y;

    dc.save();
    dc.select_font(sheet_font());
    dc.set_text_color(0);
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    for (int row = 0; row < t.block_count; ++row) {
        const auto& r = t.row(row);
        // The type index selects both the symbol and its rectangle, so a value out of range in a
        // row is brought to the nearest valid entry.
        const int32_t ti = std::clamp(r.type_index, 0, diagram::kSymbolTypes - 1);
        const int32_t right = clamped_sum(r.x, geometry.get_block_geometry_right(row));
        const int32_t bottom = clamped_sum(r.y, symbols_.rects[size_t(ti)][3]);
        if (row >= view.part_mark_blocks) {
            view.part_extent_x = std::max(view.part_extent_x, right);
        }
        view.extent_x = std::max(view.extent_x, right);
        view.extent_y = std::max(view.extent_y, bottom);
        // Runs after the measuring, so blocks that are not drawn still count in the extents. A
        // block partly in the window is drawn: with scroll_x at 100, a right edge of 99 gives -1
        // and is skipped, while 100 gives 0 and is drawn.
        if (r.sheet_id != view.current_sheet || r.y - sy >= client.bottom || r.x - sx >= client.right ||
            right - sx < 0 || bottom - sy < 0) {
            continue;
        }
        diagram::play_block_symbol(dc, symbols_, ti, r.x - sx, r.y - sy);
        draw_block_label(row, ti, dc, 1.0, sx, sy);
    }
    dc.restore();

    Extents e{view.extent_x, part_connection_extent_, view.extent_y};
    // The margin of 4 keeps a line just outside the edge in the drawing, since its pen can be 3
    // wide and reach into the window.
    const Rect visible{-4, -4, int32_t(client.width()) + 4, int32_t(client.height()) + 4};
    for (int i = 0; i < t.connection_count; ++i) {
        if (i <= view.part_mark_connections) {
            e.max_part_x = 0;
        }
        const auto& c = t.connection(i);
        if (c.source_row < 0 || c.source_row >= model::kMaxBlocks || t.row(c.source_row).sheet_id != view.current_sheet) {
            continue;
        }
        Point a, b;
        connections.get_connection_ends(i, a, b);
        // A selected connection is held as its index plus 10000, so 10003 selects connection 3.
        // That test comes first, so the selected line itself gets the selected look and the rest
        // of its net only the net colour.
        const int32_t mode = selected_connection == i + 10000 ? kDrawSelected
                             : connections.get_net_mark(i, selected_connection) != 0 ? kDrawNet
                                                                                     : kDrawOrdinary;
        // The ends are shifted to window coordinates while the extents count from the sheet's
        // origin, so the scroll position is handed over as well.
        const Polyline line = connections.compute_connection_polyline({a.x - sx, a.y - sy}, {b.x - sx, b.y - sy}, i,
                                                                      &e, sx, sy);
        // Lines wholly outside the window are only measured, not drawn.
        Rect box{line.point(0).x, line.point(0).y, line.point(0).x, line.point(0).y};
        for (int32_t k = 1; k < line.point_count(); ++k) {
            const Point p = line.point(k);
            box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x), std::max(box.bottom, p.y)};
        }
        if (box.right >= visible.left && box.left <= visible.right && box.bottom >= visible.top &&
            box.top <= visible.bottom) {
            draw_polyline(dc, line, mode, 0, 0);
        }
    }
    view.extent_x = e.max_x;
    view.extent_y = e.max_y;
    part_connection_extent_ = e.max_part_x;

    // Has to follow the final extents, which decide whether pages are shown and how many lines
    // there are.
    draw_page_lines(dc);
    if (texts != nullptr) {
        dc.save();
        dc.select_font(sheet_font());
        texts->draw_texts_and_highlight(dc, sx, sy);
        dc.restore();
    }
    // The block part was measured afresh in this paint, the connection part is kept in its own
    // member; the larger of the two is the part's extent.
    view.part_extent_x = std::max(view.part_extent_x, part_connection_extent_);
    view.grow_steps_to_extents();
    view.compute_page_grid();
}

// The ends are window coordinates, already reduced by the scroll position. The extents are carried
// through the measuring, so a line drawn between two paints counts at once.
void Sheet::draw_connection(DrawingContext& dc, Point a, Point b, int index, int32_t mode) {
    Extents e{view.extent_x, part_connection_extent_, view.extent_y};
    const Polyline line = connections.compute_connection_polyline(a, b, index, &e, view.scroll_x, view.scroll_y);
    view.extent_x = e.max_x;
    view.extent_y = e.max_y;
    part_connection_extent_ = e.max_part_x;
    draw_polyline(dc, line, mode, 0, 0);
}

// The line is routed in unscaled units and scaled afterwards, so it keeps the shape it has on the
// sheet. The extents are left alone.
void Sheet::draw_connection_scaled(DrawingContext& dc, Point a, Point b, int index, int32_t mode, double scale,
                                   int32_t ox, int32_t oy) {
    Polyline line = connections.compute_connection_polyline(a, b, index);
    // Adding 0.5 rounds non-negative results: 101 at scale 0.5 with offset 10 gives 61. The clamp
    // comes before the conversion, so a far point cannot overflow the integer.
    auto map = [&](int32_t v, int32_t o) { return int32_t(std::clamp(v * scale + 0.5 + o, -32000.0, 32000.0)); };
    // The coordinates start at entry 2 as x, y pairs; the two entries before them must not be
    // scaled.
    for (int32_t p = 2; p < line.size(); p += 2) {
        line.e[size_t(p)] = map(line.e[size_t(p)], ox);
        line.e[size_t(p + 1)] = map(line.e[size_t(p + 1)], oy);
    }
    draw_polyline(dc, line, mode, 0, 0);
}

// The pen set up first, 3 wide in the net colour, stays in force for the selected and remove modes
// and for an unknown mode; the other cases replace it.
void Sheet::draw_polyline(DrawingContext& dc, const Polyline& line, int32_t mode, int32_t dx, int32_t dy) {
    constexpr platform::Rgb kNetColour = rgb(190, 160, 0);
    Pen pen{PenStyle::Solid, 3, kNetColour};
    Rop2 rop = Rop2::CopyPen;
    switch (mode) {
    case kDrawOrdinary:
        if (line.signal() == 2) {
            pen = {dig_line != 0 ? PenStyle::Dash : PenStyle::Solid, 1, rgb(0, 0, 255)};
        } else {
            pen = {PenStyle::Solid, 1, dig_line != 0 ? rgb(0, 0, 0) : rgb(255, 0, 0)};
        }
        break;
    case kDrawNet: pen = {PenStyle::Solid, 1, kNetColour}; break;
    // On a white ground this shows the pen's own colour, and the remove mode drawn over that
    // colour gives white again. Both must therefore use the same pen.
    case kDrawSelected: rop = Rop2::MergePenNot; break;
    case kDrawRemove: rop = Rop2::NotXorPen; break;
    case kDrawErase: pen = {PenStyle::Solid, 1, rgb(255, 255, 255)}; break;
    default: break;
    }
    std::array<Point, 10> points{};
    // The buffer holds ten points; a longer line is cut off there and a negative count draws
    // nothing.
    const int32_t n = std::clamp(line.point_count(), 0, 10);
    for (int32_t k = 0; k < n; ++k) {
        points[size_t(k)] = {line.point(k).x - dx, line.point(k).y - dy};
    }
    dc.save();
    dc.select_pen(pen);
    dc.set_rop2(rop);
    dc.polyline(std::span<const Point>(points.data(), size_t(n)));
    dc.restore();
}

// The stored rectangle is the area now inverted, in window coordinates, and inverting it twice
// restores the picture. Action 0 moves the mark to the current block, 1 removes it, 2 forgets it
// without drawing, as fits a picture that no longer holds it, and 3 inverts it in place but keeps
// the record.
void Sheet::invert_selection_rect(DrawingContext& dc, int32_t action) {
    switch (action) {
    case 0: {
        if (!selection_mark_.empty()) {
            dc.pat_blt(selection_mark_, platform::kDstInvert);
        }
        const int row = m_.tables.current_block_row;
        if (row < 0 || row >= m_.tables.block_count) {
            selection_mark_ = {};
            return;
        }
        const auto& g = geometry.get_block_rect(row);
        const auto& r = m_.tables.row(row);
        const int32_t x = r.x - view.scroll_x, y = r.y - view.scroll_y;
        // The geometry is relative to the block's position: x 100, scroll 40 and a left offset of
        // -2 put the left edge at 58.
        selection_mark_ = {x + g[0], y + g[1], x + g[2], y + g[3]};
        dc.pat_blt(selection_mark_, platform::kDstInvert);
        break;
    }
    case 1:
        if (!selection_mark_.empty()) {
            dc.pat_blt(selection_mark_, platform::kDstInvert);
        }
        selection_mark_ = {};
        break;
    case 2: selection_mark_ = {}; break;
    case 3:
        if (!selection_mark_.empty()) {
            dc.pat_blt(selection_mark_, platform::kDstInvert);
        }
        break;
    default: break;
    }
}

namespace {

// Page lines need a known page size and a drawing under ten pages each way: with a page width of
// 700, an extent of 6999 shows them and 7000 does not. The products are 64-bit so that a large
// page size cannot overflow.
bool pages_shown(const SheetView& v) {
    return v.page_width > 0 && v.page_height > 0 && int64_t(v.extent_y) < 10 * int64_t(v.page_height) &&
           int64_t(v.extent_x) < 10 * int64_t(v.page_width);
}

void line(DrawingContext& dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    dc.move_to(x0, y0);
    dc.line_to(x1, y1);
}

} // namespace

void Sheet::draw_page_lines(DrawingContext& dc) {
    if (!pages_shown(view)) {
        return;
    }
    const int32_t w = int32_t(view.client_rect.width()), h = int32_t(view.client_rect.height());
    dc.save();
    dc.select_pen({PenStyle::Dot, 1, rgb(100, 100, 255)});
    // Testing k - 1 gives the last page its closing line too: height 1000 and extent 2500 yield
    // lines at 1000, 2000 and 3000. An extent of 0 yields none.
    for (int32_t k = 1; (k - 1) * view.page_height < view.extent_y; ++k) {
        const int32_t y = k * view.page_height - view.scroll_y;
        if (y > h) {
            break;
        }
        if (y >= 0) {
            line(dc, 0, y, w, y);
        }
    }
    for (int32_t k = 1; (k - 1) * view.page_width < view.extent_x; ++k) {
        const int32_t x = k * view.page_width - view.scroll_x;
        if (x > w) {
            break;
        }
        if (x >= 0) {
            line(dc, x, 0, x, h);
        }
    }
    dc.restore();
}

void Sheet::draw_page_grid(DrawingContext& dc, int32_t right, int32_t bottom, int32_t left) {
    // Must come before the numbering below, which reads the rows and columns, and after the
    // extents have been measured.
    view.compute_page_grid();
    if (!pages_shown(view)) {
        return;
    }
    const double s = view.survey_scale;
    const int32_t top = view.survey_top;
    dc.save();
    dc.select_pen({PenStyle::Dot, 1, rgb(100, 100, 255)});
    line(dc, 0, top, right, top);
    for (int32_t k = 1; (k - 1) * view.page_height < view.extent_y; ++k) {
        // Each line is computed from the top and not from the previous line, so rounding does not
        // add up: top 20, height 1000 and scale 0.25 give 270, then 520.
        const auto y = int32_t(top + view.page_height * s * k);
        if (y > bottom) {
            break;
        }
        line(dc, 0, y, right, y);
    }
    for (int32_t k = 1; (k - 1) * view.page_width < view.extent_x; ++k) {
        const auto x = int32_t(left + view.page_width * s * k);
        if (x > right) {
            break;
        }
        line(dc, x, top, x, bottom);
    }
    dc.set_background_mode(platform::BackgroundMode::Transparent);
    dc.set_text_color(rgb(100, 100, 255));
    int32_t n = 1;
    for (int32_t row = 0; row < view.page_rows; ++row) {
        // The number runs on across rows, so with three columns the second row starts at 4.
        for (int32_t col = 0; col < view.page_columns; ++col, ++n) {
            dc.text_out(int32_t(left + view.page_width * s * col), int32_t(view.page_height * s * row + top),
                        platform::format_string(m_.language, 370, n));
        }
    }
    dc.restore();
}

} // namespace zm::editor
