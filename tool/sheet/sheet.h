#pragma once
// The function-block sheet without its window: the engineering drawn into any drawing
// context (a window's back buffer, an image, a printer page, a metafile). It holds the
// view state, the block geometry and the connection geometry that the window, the
// printout and the metafile export share.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/draw/drawing_context.h"
#include "tool/diagram/block_symbols.h"
#include "tool/sheet/sheet_geometry.h"
#include "tool/sheet/sheet_routing.h"
#include "tool/sheet/sheet_view.h"

namespace zm::model {
struct Model;
}

namespace zm::editor {

using platform::DrawingContext;

// The free texts, drawn by their own module.
class SheetTexts {
public:
    virtual ~SheetTexts() = default;
    virtual void reset_text_state() {}
    virtual void draw_texts_and_highlight(DrawingContext& /*dc*/, int32_t /*scroll_x*/, int32_t /*scroll_y*/) {}
    virtual void draw_texts_scaled(DrawingContext& /*dc*/, int32_t /*dx*/, int32_t /*dy*/, double /*zoom*/) {}
};

// The font of block labels and names on the sheet at scale 1.
platform::Font sheet_font();

// Connection draw modes.
enum : int32_t { kDrawErase = -2, kDrawRemove = -1, kDrawOrdinary = 0, kDrawNet = 1, kDrawSelected = 2 };

class Sheet {
public:
    Sheet(model::Model& model, const diagram::SymbolTables& symbols);

    model::Model& model() { return m_; }
    const diagram::SymbolTables& symbols() const { return symbols_; }
    SheetView view;
    BlockGeometry geometry;
    Connections connections;

    // Selected connection as index + 10000, 0 for none.
    int32_t selected_connection = 0;
    // Line style of binary connections: 1 dashed, 0 solid (settings key "dig_line=").
    int32_t dig_line = 1;
    // Block labels in metafile mode (right-aligned connector names by alignment).
    bool label_metafile_mode = false;
    // The I/O function name of an I/O block, for its label; empty for others.
    std::function<std::string(int row)> io_function_name;
    SheetTexts* texts = nullptr;
    // Text widths for the block geometry; by default the sheet font's measure.
    NameWidth name_width;

    // Geometry of one row or all rows from their types and names.
    void place_block_geometry(int row);
    void place_all_geometry();

    // The normal view: blocks, connections, page lines and texts of the current sheet
    // at the scroll position, into a context cleared white of the client size.
    void paint_sheet(DrawingContext& dc);

    void draw_block_label(int row, int type_index, DrawingContext& dc, double scale, int32_t x_offset,
                          int32_t y_offset);
    // A connection between two pin points given in view coordinates.
    void draw_connection(DrawingContext& dc, Point source, Point dest, int index, int32_t mode);
    void draw_connection_scaled(DrawingContext& dc, Point source, Point dest, int index, int32_t mode, double scale,
                                int32_t offset_x, int32_t offset_y);
    void draw_polyline(DrawingContext& dc, const Polyline& line, int32_t mode, int32_t dx, int32_t dy);
    // The inverted mark of the current block: 0 move it to the block, 1 remove it, 2
    // forget it without drawing, 3 draw it again.
    void invert_selection_rect(DrawingContext& dc, int32_t action);
    const Rect& selection_mark() const { return selection_mark_; }
    void draw_page_lines(DrawingContext& dc);
    void draw_page_grid(DrawingContext& dc, int32_t right, int32_t bottom, int32_t left);

    // Scaled drawings to a page or the survey view.
    void draw_sheet_to_page(DrawingContext& dc, int32_t width, int32_t height, int32_t mode);
    int32_t draw_sheet_fit_view(DrawingContext& dc, int32_t width, int32_t height, int32_t mode);
    // false when the page's region has no width or height (nothing drawn).
    bool draw_sheet_page(DrawingContext& dc, int32_t width, int32_t height, int32_t page, int32_t mode);
    int32_t draw_sheet_region(DrawingContext& dc, int32_t width, int32_t height, int32_t mode);
    void mark_block(DrawingContext& dc, int32_t target_height, int row);
    double drawing_zoom() const { return drawing_zoom_; }
    int32_t drawing_top() const { return drawing_top_; }

    // Extents of the whole drawing (blocks and connections of every sheet) without
    // drawing, as painting computes them.
    void compute_extents();

    // The status line's scale text is told of a new survey scale.
    std::function<void(float)> on_survey_scale;

private:
    int block_type_of_row(int row) const;
    void draw_blocks_scaled(DrawingContext& dc, double z, int32_t c, int32_t f, bool half);
    void draw_connections_scaled(DrawingContext& dc, double z, int32_t c, int32_t f);
    void draw_whole(DrawingContext& dc, int32_t width, int32_t height, int32_t mode, bool overview);

    model::Model& m_;
    const diagram::SymbolTables& symbols_;
    Rect selection_mark_{};
    int32_t part_connection_extent_ = 0;
    double drawing_zoom_ = 1.0;
    int32_t drawing_top_ = 0;
};

} // namespace zm::editor
