/*
 * Fills a model with a dense drawing from one library type: rows first, then connections between
 * neighbours. The old block and connection counts are dropped only once a type has been found, so
 * a return of 0 leaves the tables as they were.
 */
#include "full_engineering.h"

namespace zm::editor::test {

int build_full_engineering(model::Model& m, Sheet& sheet, int blocks, int connections) {
    auto& t = m.tables;
    const auto& symbols = sheet.symbols();
    int chosen = -1;
    for (int i = 0; i < m.types.type_count() && chosen < 0; ++i) {
        const auto d = symbols.type_descriptor(i);
        const auto& td = t.type_descriptor_table[size_t(i)];
        // The products are taken in 64 bits so that a large block count cannot wrap and pass the
        // pool check.
        if (d.size() >= 7 && d[4] >= 2 && d[5] >= 1 && int64_t(td.n_int) * blocks <= model::kIntPoolSize &&
            int64_t(td.n_float) * blocks <= model::kFloatPoolSize && int64_t(td.n_text) * blocks <= model::kTextPoolSize &&
            !model::is_fixed_block_type(m.types.get_block_type_of_index(i))) {
            chosen = i;
        }
    }
    if (chosen < 0) {
        return 0;
    }
    const auto& rect = symbols.rects[size_t(chosen)];
    // Pitches are whole multiples of 12: a symbol 100 wide gives (8 + 4) * 12 = 144.
    const int32_t pitch_x = (rect[2] / 12 + 4) * 12, pitch_y = (rect[3] / 12 + 3) * 12;
    const auto d = symbols.type_descriptor(chosen);
    const int ao = d[5], dout = d[3];
    // Inputs are numbered after the outputs, which start at pin 7: with one analog and two digital
    // outputs the first analog input is pin 10.
    const int first_ai = 7 + ao + dout;
    t.block_count = 0;
    t.connection_count = 0;
    for (int b = 0; b < blocks; ++b) {
        const int row = m.project.append_block_row(chosen);
        if (row < 0) {
            break;
        }
        auto& r = t.row(row);
        r.x = 12 + (b % 70) * pitch_x;
        r.y = 12 + (b / 70) * pitch_y;
        r.block_number = 100 + b;
        sheet.place_block_geometry(row);
    }
    // Hop 1 feeds the first analog input and hop 2 the second, so no input is wired twice. Five
    // blocks give at most 4 + 3 = 7 connections.
    for (int hop = 1; hop <= 2 && t.connection_count < connections; ++hop) {
        for (int b = 0; b + hop < t.block_count && t.connection_count < connections; ++b) {
            auto& c = t.connection(t.connection_count);
            c = {b, 7, b + hop, first_ai + hop - 1, b % 3 == 0 ? 2 : 0};
            t.route_table[size_t(t.connection_count)] = {b % 5, 0, 0, 0, 0, 0, 0};
            ++t.connection_count;
        }
    }
    return m.types.get_block_type_of_index(chosen);
}

} // namespace zm::editor::test
