/*
 * Computes one rectangle per table row and keeps it in rows_, measured from the block's own
 * position. The base is the symbol's width and height; variable blocks then grow to the right and
 * connectors to the left by the width of their name. A connector's name comes from another row, so
 * renaming a variable leaves its connectors' rectangles unchanged until they are placed again. The
 * undo copy is filled and read back only on request.
 */
#include "tool/sheet/sheet_geometry.h"

#include <algorithm>

#include "tool/model/block_types.h"

namespace zm::editor {

namespace {

std::string_view trimmed(const model::text_value& v) {
    std::string_view s(v.data(), v.size());
    // find gives npos when there is no NUL; the min turns that into the full length.
    s = s.substr(0, std::min(s.find('\0'), s.size()));
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

bool has_text(const model::EngineeringTables& t, int row) {
    const auto& r = t.row(row);
    return t.descriptor_of_row(row).n_text > 0 && r.text_offset >= 0 && r.text_offset < model::kTextPoolSize;
}

} // namespace

std::string_view row_first_text(const model::EngineeringTables& t, int row) {
    if (row < 0 || row >= model::kMaxBlocks || !has_text(t, row)) {
        return {};
    }
    return trimmed(t.text(row, 0));
}

std::string_view connector_name(const model::EngineeringTables& t, int row) {
    const auto& r = t.row(row);
    const int n_int = t.descriptor_of_row(row).n_int;
    // The reference counts rows from 1: a value of 5 names row 4, while 0 or a missing value gives
    // "NC".
    const int ref = n_int > 0 && r.int_offset >= 0 && r.int_offset < model::kIntPoolSize ? t.int_value(row, 0) : 0;
    if (ref <= 0 || ref > t.block_count) {
        return "NC";
    }
    return row_first_text(t, ref - 1);
}

size_t BlockGeometry::index(int row) { return size_t(std::clamp(row, 0, model::kMaxBlocks - 1)); }

void BlockGeometry::place_block_geometry(const model::EngineeringTables& t, const diagram::SymbolTables& symbols,
                                         const std::function<int(int)>& block_type_of_index, const NameWidth& width,
                                         int row) {
    if (row < 0 || row >= model::kMaxBlocks) {
        return;
    }
    const int ti = t.row(row).type_index;
    GeometryRect r{0, 0, 0, 0};
    if (ti >= 0 && ti < diagram::kSymbolTypes) {
        const auto& s = symbols.rects[size_t(ti)];
        r = {0, 0, s[2], s[3]};
    }
    const int type = block_type_of_index(ti);
    // Names count as at least 35 wide, also without a width function. A YVar name of 50 gives a
    // right edge of 73.
    auto name_width = [&](std::string_view name) { return std::max(width ? width(name) : 0, 35); };
    if (type == model::kTypeYVar || type == model::kTypeZVar) {
        r[2] = (type == model::kTypeYVar ? 23 : 3) + name_width(row_first_text(t, row));
    } else if (type == model::kTypeXPin || type == model::kTypeDPin) {
        r[0] = r[2] - (type == model::kTypeXPin ? 25 : 5) - name_width(connector_name(t, row));
    }
    rows_[size_t(row)] = r;
}

void BlockGeometry::place_all(const model::EngineeringTables& t, const diagram::SymbolTables& symbols,
                              const std::function<int(int)>& block_type_of_index, const NameWidth& width) {
    for (int row = 0; row < t.block_count; ++row) {
        place_block_geometry(t, symbols, block_type_of_index, width, row);
    }
}

void BlockGeometry::shift_geometry(int start, int end) {
    start = std::max(start, 0);
    end = std::min(end, model::kMaxBlocks - 1);
    // Ascending order reads each row before it is overwritten. With start 2 and end 5, rows 2 to 4
    // take rows 3 to 5, and row 5 keeps its value.
    for (int i = start; i < end; ++i) {
        rows_[size_t(i)] = rows_[size_t(i) + 1];
    }
}

void BlockGeometry::save_geometry_undo(int count) {
    std::copy_n(rows_.begin(), std::clamp(count, 0, model::kMaxBlocks), undo_.begin());
}

void BlockGeometry::restore_geometry_undo(int count) {
    std::copy_n(undo_.begin(), std::clamp(count, 0, model::kMaxBlocks), rows_.begin());
}

} // namespace zm::editor
