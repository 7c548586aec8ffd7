/*
 * Builds a synthetic engineering in memory for the benchmarks. Block rows come first, then the
 * connections between them, which need the final block count, then texts, trends and description.
 * The file bytes are formatted last so that they match the finished model.
 */
#include "bench/model/maximal_engineering.h"

#include <algorithm>
#include <cstring>

#include "tool/model/edg_file.h"
#include "tests/support/build_paths.h"

namespace zm::bench {

using namespace zm::model;

void start_model(Model& m) {
    m.language = 1;
    m.versions.set_program_folder(zm::test::bin_dir());
    m.versions.probe_block_servers();
    m.versions.enable_version_menus(33);
    m.init_model();
}

MaximalEngineering::MaximalEngineering(int blocks) : m(std::make_unique<Model>(prompt)) {
    start_model(*m);
    auto& t = m->tables;
    const int time2 = m->types.get_type_index(70);
    const int adsu = m->types.get_type_index(3);
    for (int b = 0; b < std::min(blocks, kMaxBlocks - 1); ++b) {
        // 1666 TIME2 rows fill the integer pool to 9996 of 10000.
        const int row = m->project.append_block_row(b % 3 == 0 && b < 4995 ? time2 : adsu);
        // A negative row means the append was refused; the engineering then stays smaller than
        // asked.
        if (row < 0) {
            break;
        }
        t.row(row).block_number = b + 1;
        t.row(row).x = 12 * (b % 100);
        // A grid of 100 blocks per line: b = 250 lands at x = 600, y = 24.
        t.row(row).y = 12 * (b / 100);
        t.row(row).value_slot = -2;
        for (int k = 0; k < t.descriptor_of_row(row).n_int; ++k) {
            t.int_value(row, k) = k * 1000 - 3;
        }
        for (int k = 0; k < t.descriptor_of_row(row).n_float; ++k) {
            t.float_value(row, k) = 1.25f * static_cast<float>(k + b);
        }
        // Copies 15 characters without a closing zero.
        std::memcpy(t.text(row, 0).data(), "block text 0123", 15);
    }
    // ADSU rows take four analog inputs each (pins 8 to 11).
    const int connections = (kMaxConnections - 1) * std::min(blocks, kMaxBlocks - 1) / (kMaxBlocks - 1);
    // The division rounds down: 1000 blocks get 8999 * 1000 / 4999 = 1800 connections.
    int made = 0;
    for (int to = 1; made < connections && to < t.block_count; ++to) {
        // Skips the TIME2 rows; this must mirror the type choice in the block loop above.
        if (to % 3 == 0 && to < 4995) {
            continue;
        }
        for (int pin = 8; pin < 12 && made < connections; ++pin, ++made) {
            // The modulo keeps the other end inside the table: with 4999 blocks, row 4998 and pin
            // 8 give row 7.
            m->project.append_connection(connection_row{(to + pin) % t.block_count, 7, to, pin, 2},
                                         route_row{10, 20, 30, 40, 0, 0, 0});
        }
    }
    for (int i = 0; i < kMaxTexts * std::min(blocks, kMaxBlocks - 1) / (kMaxBlocks - 1); ++i) {
        m->records.texts.add_text(i, i, "a free text of some length on the sheet");
    }
    m->records.trends.set_modified(true);
    m->records.project_info.info.description = std::string(kDescriptionSize, 'd');
    bytes = *format_engineering_file(*m);
}

} // namespace zm::bench
