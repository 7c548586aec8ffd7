/*
 * Produces the statistics text of the open project and merges a second engineering file into it.
 * The import lets the merge reader append rows behind the existing ones, then corrects only those
 * new rows: references, block numbers and net names. A copy of the tables and records is taken
 * before the merge, and each later refusal puts it back, so the project gets either the whole
 * accepted import or nothing.
 */
#include "tool/editor/engineering_data.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/edg_file.h"
#include "tool/model/model.h"

namespace zm::editor {

using platform::Buttons;
using platform::Icon;

namespace {

constexpr int kTypeYVar = 132;
constexpr int kTypeZVar = 133;
constexpr int kTypeXPin = 134;
constexpr int kTypeDPin = 135;

// Room below the lowest block for its symbol, until the sheet knows each type's height.
constexpr int kBlockAllowance = 100;

// Rows store a type index, and the type constants above are block types, so the index has to go
// through the type map before it is compared.
int block_type_of_row(const model::Model& m, int row) {
    return m.types.get_block_type_of_index(m.tables.row(row).type_index);
}

// The lowest sheet coordinate the blocks reach.
int lowest_coordinate(const model::Model& m) {
    // Without blocks the result is 0. A lowest block at y = 500 gives 600.
    int lowest = 0;
    for (int r = 0; r < m.tables.block_count; ++r) {
        lowest = std::max(lowest, m.tables.row(r).y + kBlockAllowance);
    }
    return lowest;
}

void warn(model::Model& m, std::string caption, std::string text) {
    m.prompt.ask({std::move(caption), std::move(text), Buttons::ok, Icon::warning});
}

// What an import may have to give back: everything the merge reader can change.
struct Before {
    // The tables are copied to the heap, which keeps the whole set off the stack.
    explicit Before(const model::Model& m)
        : tables(std::make_unique<model::EngineeringTables>(m.tables)), records(m.records) {}
    void restore(model::Model& m) const {
        m.tables = *tables;
        m.records = records;
    }
    std::unique_ptr<model::EngineeringTables> tables;
    model::EngineeringRecords records;
};

// Each new row gets a number that is free in its type's ranges; false when the user
// cancelled the import instead of dropping a block without one.
bool number_new_rows(model::Model& m, int first) {
    auto& t = m.tables;
    // The row only advances once it has a number. After a delete the same r is looked at again, as
    // the next row is expected to have moved up into it.
    for (int r = first; r < t.block_count;) {
        const int type = block_type_of_row(m, r);
        const auto [number, last] = m.services.first_free_number(type, t.row(r).block_number, r);
        if (number >= 0) {
            t.row(r).block_number = number;
            ++r;
            continue;
        }
        const auto ranges = m.services.allowed_ranges(type);
        // The message names only the first allowed range; without ranges it shows 0 and the limit
        // that first_free_number returned.
        const auto range = ranges.empty() ? std::pair<int, int>{0, last} : ranges.front();
        const std::string name = m.types.get_type_name(t.row(r).type_index);
        const auto answer = m.prompt.ask({std::string(platform::load_string(m.language, 40)),
                                          platform::format_string(m.language, 60, name.c_str(), range.first,
                                                                  range.second),
                                          Buttons::ok_cancel, Icon::warning});
        if (answer == platform::Answer::cancel) {
            // Rows dropped before this point come back too, since the caller restores the whole
            // copy.
            return false;
        }
        m.project.delete_block_row(r);
    }
    return true;
}

// New variable blocks get net names that no earlier block of their type uses.
void rename_new_variables(model::Model& m, int first) {
    auto& t = m.tables;
    for (int r = first; r < t.block_count; ++r) {
        const int type = block_type_of_row(m, r);
        if ((type != kTypeYVar && type != kTypeZVar) || t.descriptor_of_row(r).n_text < 1) {
            continue;
        }
        auto& text = t.text(r, 0);
        // The name is copied before the field is overwritten, and its length is bounded because a
        // full field has no terminator.
        const std::string name(text.data(), strnlen(text.data(), text.size()));
        std::string candidate = name;
        for (int i = 1; m.services.is_net_name_in_use(candidate, type, r) != 0 && i < 10000; ++i) {
            // The part kept shrinks as the number grows, so that both fit 16 characters: 14 + 2,
            // 13 + 3 or 12 + 4. LEVEL becomes LEVEL01, and a 16-character name loses its last two
            // for 01.
            const std::size_t keep = i < 100 ? 14 : i < 1000 ? 13 : 12;
            candidate = name.substr(0, keep) + platform::format_c("%02d", i);
        }
        // Cleared first so that nothing of a longer old name remains behind a shorter one.
        text.fill('\0');
        std::memcpy(text.data(), candidate.data(), std::min(candidate.size(), text.size()));
    }
}

} // namespace

std::string statistics_text(const model::Model& m) {
    const auto& t = m.tables;
    int functions = 0, fixed = 0;
    for (int r = 0; r < t.block_count; ++r) {
        const int number = t.row(r).block_number;
        // Numbers outside both ranges, such as 2100, count only in the total number of blocks.
        functions += number >= 100 && number <= 1999 ? 1 : 0;
        fixed += number >= 2300 ? 1 : 0;
    }
    int floats = 0, ints = 0, texts = 0;
    // The totals are read off the last row, which relies on the values lying in row order without
    // gaps: a float offset of 40 with 3 floats gives 43.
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

ImportOutcome import_engineering(model::Model& m, platform::FileDialogs& files) {
    static const std::vector<platform::FileFilter> kFilters = {
        {"ENG-Files(*.edg)", "*.edg"}, {"x-Files(*.x)", "*.x"}, {"All Files(*.*)", "*.*"}};
    const platform::FileDialogRequest request{false, std::string(platform::load_string(m.language, 131)), kFilters, "edg",
                                        false};
    const auto chosen = files.choose(request, "");
    if (!chosen) {
        return ImportOutcome::cancelled;
    }
    auto& t = m.tables;
    // Both figures are taken before the merge. Afterwards they could no longer be told from the
    // table, and every later step needs them to find or place the new blocks.
    const int old_blocks = t.block_count;
    const int old_lowest = lowest_coordinate(m);
    // Comes after the file dialog, so a cancelled choice leaves the undo state alone, and before
    // the merge, so it holds the project without the import.
    m.project.save_undo_state();
    const Before before(m);
    const auto refuse = [&] {
        before.restore(m);
        return ImportOutcome::refused;
    };

    // The old lowest coordinate is passed as the downward offset, which puts the new blocks below
    // the old ones.
    const model::EdgStatus status = model::merge_engineering_file(m, *chosen, 0, old_lowest);
    if (!status.ok()) {
        warn(m, std::string(platform::load_string(m.language, 40)), model::read_result_text(m.language, status));
        return refuse();
    }
    // Measured after the merge, so the figure covers the old and new blocks together.
    if (const double memory = memory_figure(m); memory > 100.0) {
        const std::string word(platform::load_string(m.language, 70));
        warn(m, std::string(platform::load_string(m.language, 126)),
             platform::format_c("%s=%.1f%%", word.c_str(), memory));
        return refuse();
    }
    // Pin blocks refer to a row + 1 of their own file: the new rows sit behind the old ones.
    for (int r = old_blocks; r < t.block_count; ++r) {
        const int type = block_type_of_row(m, r);
        // A 0 means that no row is referred to and has to stay 0. With 20 old blocks, a reference
        // of 3 becomes 23. This runs before number_new_rows, so the references already fit the
        // joined table when a row is deleted.
        if ((type == kTypeXPin || type == kTypeDPin) && t.descriptor_of_row(r).n_int > 0 && t.int_value(r, 0) != 0) {
            t.int_value(r, 0) += old_blocks;
        }
    }
    if (!number_new_rows(m, old_blocks)) {
        return refuse();
    }
    rename_new_variables(m, old_blocks);
    // Tested after the numbering, so blocks the user agreed to drop no longer count.
    if (lowest_coordinate(m) > kSheetBottom) {
        warn(m, std::string(platform::load_string(m.language, 63)),
             std::string(platform::load_string(m.language, 4053)));
        return refuse();
    }
    // The texts move by the same offset as the blocks, which keeps them beside the blocks they
    // were placed with.
    m.records.texts.move_new_texts(0, old_lowest);
    m.project.set_project_modified(1);
    return ImportOutcome::imported;
}

} // namespace zm::editor
