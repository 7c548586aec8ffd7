#pragma once
// Per-row block rectangles of the sheet, relative to each block's position: the type's
// symbol rectangle, widened for the named-variable blocks by the width of the name they
// show. Painting, hit tests, dragging, marking and printing read them.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "tool/diagram/block_symbols.h"
#include "tool/model/tables.h"

namespace zm::editor {

using GeometryRect = std::array<int32_t, 4>; // left, top, right, bottom

// Width of a text in the sheet's font, in sheet units.
using NameWidth = std::function<int32_t(std::string_view)>;

// The first text of a variable block, or of the variable a connector refers to ("NC"
// when it refers to none or beyond the table), without trailing blanks.
std::string_view row_first_text(const model::EngineeringTables& t, int row);
std::string_view connector_name(const model::EngineeringTables& t, int row);

class BlockGeometry {
public:
    // `block_type_of_index` maps a type index to its block_type (the type map).
    void place_block_geometry(const model::EngineeringTables& t, const diagram::SymbolTables& symbols,
                              const std::function<int(int)>& block_type_of_index, const NameWidth& width, int row);
    // Every row of the table, after reading a file or a parameter change.
    void place_all(const model::EngineeringTables& t, const diagram::SymbolTables& symbols,
                   const std::function<int(int)>& block_type_of_index, const NameWidth& width);

    const GeometryRect& get_block_rect(int row) const { return rows_[index(row)]; }
    int32_t get_block_geometry_left(int row) const { return rows_[index(row)][0]; }
    int32_t get_block_geometry_right(int row) const { return rows_[index(row)][2]; }
    int32_t get_block_geometry_bottom(int row) const { return rows_[index(row)][3]; }
    void set_block_rect(int row, const GeometryRect& r) { rows_[index(row)] = r; }

    // Rows start .. end - 1 take the values of the row after them (a row was deleted at start).
    void shift_geometry(int start, int end);
    void save_geometry_undo(int count);
    void restore_geometry_undo(int count);

private:
    static size_t index(int row);
    std::array<GeometryRect, model::kMaxBlocks> rows_{};
    std::array<GeometryRect, model::kMaxBlocks> undo_{};
};

} // namespace zm::editor
