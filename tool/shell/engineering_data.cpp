/*
 * Builds the statistics text by counting block rows by number range and taking the value totals
 * from the last row.
 */
#include "tool/shell/engineering_data.h"

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::editor {

std::string statistics_text(const model::Model& m) {
    const auto& t = m.tables;
    int functions = 0, fixed = 0;
    for (int r = 0; r < t.block_count; ++r) {
        const int number = t.row(r).block_number;
        // Numbers from 2000 to 2299 raise neither counter, so the two need not add up to
        // block_count.
        functions += number >= 100 && number <= 1999 ? 1 : 0;
        fixed += number >= 2300 ? 1 : 0;
    }
    int floats = 0, ints = 0, texts = 0;
    // Relies on offsets that run on in row order: a last float_offset of 40 with n_float 3 makes
    // 43.
    if (t.block_count > 0) {
        const auto& last = t.row(t.block_count - 1);
        const auto& d = t.descriptor_of_row(t.block_count - 1);
        floats = last.float_offset + d.n_float;
        ints = last.int_offset + d.n_int;
        texts = last.text_offset + d.n_text;
    }
    return platform::format_string(m.language, 118, m.records.file_version_text.c_str(), t.block_count, functions,
                                   fixed, t.connection_count, floats, ints, texts, memory_figure(m));
}

} // namespace zm::editor
