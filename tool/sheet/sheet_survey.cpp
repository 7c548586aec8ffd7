/*
 * Appends a part, read from an engineering file or from the clipboard, behind the existing rows
 * and below the drawing, and takes it back as a whole when a check fails. Both sources meet in
 * `add_part_below`, which gets the reading and the measuring as callables, so the same checks run
 * with a sheet (`SheetEditor::add_part`) and without one (`import_engineering`). The block count
 * taken before reading separates old rows from new, and the numbering and renaming start at it.
 * The editor methods at the end turn the rectangle marked in the survey into the blocks and texts
 * to copy.
 */
#include "tool/sheet/sheet_survey.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/os/numbers.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/strings.h"
#include "tool/sheet/sheet_edit.h"
#include "tool/model/clipboard.h"
#include "tool/model/commands.h"
#include "tool/model/edg_file.h"
#include "tool/model/model.h"

namespace zm::editor {

using platform::Buttons;
using platform::Icon;

namespace {

using cmd::kPaste;
// Room below the lowest block for its symbol, where no sheet measures the drawing.
constexpr int kBlockAllowance = 100;

int block_type_of_row(const model::Model& m, int row) {
    return m.types.get_block_type_of_index(m.tables.row(row).type_index);
}

// The box has only an OK button and its answer is dropped, so a caller that wants to stop must
// refuse by itself afterwards.
void warn(model::Model& m, int caption, std::string text) {
    m.prompt.ask({std::string(platform::load_string(m.language, caption)), std::move(text), Buttons::ok, Icon::warning});
}

// Everything a part can change, to give it back when the part is refused.
struct Before {
    // Copies by value, so it must be taken before the reading step adds its first row.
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
// cancelled the whole part instead of dropping a block without one.
bool number_new_rows(model::Model& m, int first) {
    auto& t = m.tables;
    // `r` advances only when a row got its number. After a deletion the same index is looked at
    // again, because the next row has taken that place.
    for (int r = first; r < t.block_count;) {
        const int type = block_type_of_row(m, r);
        const auto [number, last] = m.services.first_free_number(type, t.row(r).block_number, r);
        if (number >= 0) {
            t.row(r).block_number = number;
            ++r;
            continue;
        }
        // The question names only the first allowed range; a type without ranges is shown as 0 up
        // to the `last` that the search returned.
        const auto ranges = m.services.allowed_ranges(type);
        const auto range = ranges.empty() ? std::pair<int, int>{0, last} : ranges.front();
        const std::string name = m.types.get_type_name(t.row(r).type_index);
        const auto answer = m.prompt.ask({std::string(platform::load_string(m.language, 40)),
                                          platform::format_string(m.language, 60, name.c_str(), range.first,
                                                                  range.second),
                                          Buttons::ok_cancel, Icon::warning});
        // Cancel gives up the whole part, while OK drops just this block and goes on with the
        // rest.
        if (answer == platform::Answer::cancel) {
            return false;
        }
        // The number index is shifted along with the deleted row, so that the search for the next
        // row finds both in step.
        m.project.delete_block_row(r);
        m.services.shift_block_number_index(r);
    }
    return true;
}

// New variable blocks get net names that no earlier block of their type uses.
void rename_new_variables(model::Model& m, int first) {
    auto& t = m.tables;
    for (int r = first; r < t.block_count; ++r) {
        const int type = block_type_of_row(m, r);
        // Only the two variable types carry a net name, and it is their text 0, so a block without
        // texts is passed over.
        if ((type != model::kTypeYVar && type != model::kTypeZVar) || t.descriptor_of_row(r).n_text < 1) {
            continue;
        }
        auto& text = t.text(r, 0);
        // A name may fill its field to the last character and then has no terminator, hence the
        // bounded length.
        const std::string name(text.data(), strnlen(text.data(), text.size()));
        std::string candidate = name;
        // Each try starts from the original name, not from the last candidate, so suffixes do not
        // pile up: PUMP becomes PUMP01, then PUMP02.
        for (int i = 1; m.services.is_net_name_in_use(candidate, type, r) != 0 && i < 10000; ++i) {
            // Cuts the name so that name and number together stay within 16 characters: 14 + 2
            // digits up to 99, 13 + 3 up to 999, 12 + 4 up to 9999.
            const std::size_t keep = i < 100 ? 14 : i < 1000 ? 13 : 12;
            candidate = name.substr(0, keep) + platform::format_c("%02d", i);
        }
        // Cleared first, so that a shorter name leaves no tail of the old one behind; the copy is
        // cut at the field's size.
        text.fill('\0');
        std::memcpy(text.data(), candidate.data(), std::min(candidate.size(), text.size()));
    }
}

} // namespace

// A block at y 340 counts as reaching down to 440; an engineering without blocks gives 0, so its
// first part starts at the top.
int32_t lowest_block_coordinate(const model::Model& m) {
    int32_t lowest = 0;
    for (int r = 0; r < m.tables.block_count; ++r) {
        lowest = std::max(lowest, m.tables.row(r).y + kBlockAllowance);
    }
    return lowest;
}

ImportOutcome add_part_below(model::Model& m, const std::function<PartRead(int32_t)>& read,
                             const std::function<int32_t()>& lowest, NewPart& part) {
    auto& t = m.tables;
    part.old_blocks = t.block_count;
    part.old_connections = t.connection_count;
    part.old_lowest = lowest();
    // A refused part is undone by the whole copy: the edit alone restores nothing
    // without project memory.
    auto edit = m.project.begin_edit();
    const Before before(m);
    // Used by every refusal after this point; it returns ahead of the commit, so a refused part
    // never commits the edit.
    const auto refuse = [&] {
        before.restore(m);
        return ImportOutcome::refused;
    };

    const PartRead got = read(part.old_lowest);
    // An empty fault text means that the user cancelled or has already seen a box, so the part is
    // refused without another one.
    if (got.result <= 0) {
        if (!got.fault.empty()) {
            warn(m, 40, got.fault);
        }
        return refuse();
    }
    // Measured after reading, because only then do the new rows count; exactly 100 % is still
    // accepted.
    if (const double memory = model::memory_figure(m); memory > 100.0) {
        const std::string word(platform::load_string(m.language, 70));
        warn(m, 126, platform::format_c("%s=%.1f%%", word.c_str(), memory));
        return refuse();
    }
    // Pin blocks refer to a row + 1 of their own part: the new rows sit behind the old ones.
    model::offset_pin_references(m, part.old_blocks, part.old_blocks);
    // The part's block lists follow its blocks to their new numbers.
    m.services.build_block_number_index_range(part.old_blocks, t.block_count);
    if (!number_new_rows(m, part.old_blocks)) {
        return refuse();
    }
    // References can follow only when every new block has its final number. The block count is
    // read afresh here, as dropped blocks have shortened the part.
    m.services.renumber_block_references_range(part.old_blocks, t.block_count);
    rename_new_variables(m, part.old_blocks);
    // Comes before the second measuring, since the sheet's `lowest` counts the free texts too.
    m.records.texts.move_new_texts(0, part.old_lowest);
    part.new_lowest = lowest();
    // Checked last, when dropped blocks no longer count; a part that ends exactly at the limit
    // passes.
    if (part.new_lowest > kSheetBottom) {
        warn(m, 63, std::string(platform::load_string(m.language, 4053)));
        return refuse();
    }
    edit.commit();
    return ImportOutcome::imported;
}

std::optional<std::string> choose_import_file(model::Model& m, platform::FileDialogs& files) {
    static const std::vector<platform::FileFilter> kFilters = {
        {"ENG-Files(*.edg)", "*.edg"}, {"x-Files(*.x)", "*.x"}, {"All Files(*.*)", "*.*"}};
    const platform::FileDialogRequest request{false, std::string(platform::load_string(m.language, 131)), kFilters,
                                              "edg", false};
    return files.choose(request, "");
}

PartRead merge_file_below(model::Model& m, const std::string& path, int32_t below) {
    const model::EdgStatus status = model::merge_engineering_file(m, path, 0, below);
    // The default result of 1 stands for success. Both failures give 0 and differ only in whether
    // there is a text to show.
    if (status.ok()) return PartRead{};
    // The user's own Cancel at one of the reader's questions is no fault to report.
    if (status.cancelled) return PartRead{0, {}};
    return PartRead{0, model::read_failure_text(m.language, path, status)};
}

PartRead paste_part_below(model::Model& m, model::EngineeringClipboard& clip, model::ClipboardText& text,
                          int32_t below) {
    const int first = clip.insert_part(text, below);
    switch (first) {
    case model::part_blocks_full:
    case model::part_ints_full:
    case model::part_floats_full:
    // The code itself selects the message: a code of -3 would load string 43.
    case model::part_texts_full: return {first, std::string(platform::load_string(m.language, 40 - first))};
    case model::part_no_value_slot: return {first, platform::format_string(m.language, 49, model::kValueSlots)};
    case model::part_too_many_vuser: return {first, platform::format_string(m.language, 50, model::kMaxVuserBlocks)};
    // Row 0 is a valid first row when the sheet was empty, but the caller takes 0 for a refusal,
    // so every row index is turned into 1.
    default: return {first >= 0 ? 1 : first, {}}; // a refusal that showed its own box, or none
    }
}

ImportOutcome import_engineering(model::Model& m, platform::FileDialogs& files) {
    // The file is chosen before `add_part_below` begins an edit, so a cancelled dialog changes
    // nothing.
    const auto chosen = choose_import_file(m, files);
    if (!chosen) {
        return ImportOutcome::cancelled;
    }
    NewPart part;
    return add_part_below(
        m, [&](int32_t below) { return merge_file_below(m, *chosen, below); },
        [&] { return lowest_block_coordinate(m); }, part);
}

platform::Rect new_part_rect(const NewPart& part, double scale, int32_t top_margin) {
    // With old end 1000, new end 1400, right 600, scale 0.25 and margin 10, `w` is 152, `t` 262
    // and `h` 100, which gives the rectangle 0, 260, 182, 392.
    const auto w = int32_t(part.right * scale) + 2;
    const auto t = int32_t(part.old_lowest * scale) + top_margin + 2;
    const auto h = int32_t((part.new_lowest - part.old_lowest) * scale);
    // The top edge on the old drawing's end: a part block closer to it than the margin
    // of the window's rendering is still inside, and no old block is.
    return {0, t - 2, w + 30, t + h + 30};
}

// ---- the survey view of the sheet editor ----

int SheetEditor::mark_blocks_in_marked_rect() {
    if (marks == nullptr) {
        return 0;
    }
    const auto& v = s_.view;
    const Rect r = platform::normalized(v.marked_rect);
    // The rectangle is passed in window pixels together with the scale and top margin it was drawn
    // at; the callback supplies the extent of each row asked for.
    return marks->mark_blocks_in_rect({r.left, r.top, r.right, r.bottom}, v.marked_scale, v.marked_top,
                                      [this](int row) {
                                          const auto& g = s_.geometry.get_block_rect(row);
                                          // Keeps a type index outside the symbol table from
                                          // reading past its ends.
                                          const int ti = std::clamp(s_.model().tables.row(row).type_index, 0,
                                                                    diagram::kSymbolTypes - 1);
                                          return model::block_extent{g[0], g[2], s_.symbols().rects[size_t(ti)][3]};
                                      });
}

std::vector<int> SheetEditor::texts_in_marked_rect(bool all_when_empty) const {
    const auto& v = s_.view;
    const auto& texts = s_.model().records.texts;
    const Rect r = platform::normalized(v.marked_rect);
    // An empty rectangle stands for all texts or for none, as the caller's flag decides.
    const bool all = r.empty();
    std::vector<int> inside;
    if (all && !all_when_empty) {
        return inside;
    }
    // A scale that was never set would divide by zero, so 1.0 takes its place.
    const double scale = v.marked_scale > 0 ? v.marked_scale : 1.0;
    const auto x_lo = int32_t(r.left / scale), x_hi = int32_t(r.right / scale);
    // The top margin is in pixels and comes off before the division: pixel 110 with margin 10 at
    // scale 0.5 is sheet coordinate 200.
    const auto y_lo = int32_t((r.top - v.marked_top) / scale), y_hi = int32_t((r.bottom - v.marked_top) / scale);
    for (int i = 0; i < texts.text_count(); ++i) {
        const auto& o = texts.object(i);
        const auto [w, h] = text_extent(texts.get_text_string(i));
        // A text counts only when its whole box lies inside; one that is cut by the edge is left
        // out.
        if (all || (y_lo <= o.y && o.y + h <= y_hi && x_lo <= o.x && o.x + w <= x_hi)) {
            inside.push_back(i);
        }
    }
    return inside;
}

bool SheetEditor::copy_command() {
    if (marks == nullptr || clipboard_text == nullptr) {
        return false;
    }
    const auto& v = s_.view;
    const Rect r = platform::normalized(v.marked_rect);
    int32_t x0 = 0, y0 = 0;
    if (v.marked_scale != 0) {
        x0 = int32_t(r.left / v.marked_scale);
        y0 = int32_t((r.top - v.marked_top) / v.marked_scale);
    }
    // The rectangle's corner goes along in sheet units as the part's origin; an empty rectangle
    // contributes no texts.
    const bool copied = marks->copy_marked_part(*clipboard_text, texts_in_marked_rect(false), x0, y0) == 1;
    // Paste follows the result, so a failed copy also switches the menu item off.
    if (enable_item) {
        enable_item(kPaste, copied);
    }
    return copied;
}

ImportOutcome SheetEditor::add_part(int source, platform::FileDialogs* files, NewPart& part) {
    auto& v = s_.view;
    std::function<PartRead(int32_t)> read;
    // Declared outside the branch because `read` holds it by reference and runs only after the
    // branch has ended.
    std::optional<std::string> path;
    if (source == 0) {
        if (files == nullptr || !(path = choose_import_file(m(), *files))) {
            return ImportOutcome::cancelled;
        }
        read = [&](int32_t below) { return merge_file_below(m(), *path, below); };
    } else {
        if (marks == nullptr || clipboard_text == nullptr) {
            return ImportOutcome::cancelled;
        }
        read = [&](int32_t below) { return paste_part_below(m(), *marks, *clipboard_text, below); };
    }
    // Set before anything is read, while the counts are still those of the old drawing.
    v.part_mark_blocks = m().tables.block_count;
    v.part_mark_connections = m().tables.connection_count;
    const int old_texts = m().records.texts.text_count();
    // The drawing measured as painting measures it, with the new rows' geometry; the
    // free texts count too, so that a part goes below them and takes its own along.
    const auto text_box = [this](int i) {
        const auto& o = m().records.texts.object(i);
        const auto [w, h] = text_extent(m().records.texts.get_text_string(i));
        return Rect{o.x, o.y, o.x + w, o.y + h};
    };
    // Runs twice, before and after the part is read, so the geometry is placed anew each time
    // before the extents are taken from it.
    const auto lowest = [&] {
        s_.place_all_geometry();
        s_.compute_extents();
        int32_t y = s_.view.extent_y;
        for (int i = 0; i < m().records.texts.text_count(); ++i) {
            y = std::max(y, text_box(i).bottom);
        }
        return y;
    };
    const ImportOutcome outcome = add_part_below(m(), read, lowest, part);
    // Needed after a refusal too: the last measuring may have placed rows that have since been
    // taken back.
    s_.place_all_geometry();
    s_.compute_extents();
    if (outcome == ImportOutcome::imported) {
        // Scrolls to the old drawing's end, where the new part begins.
        v.scroll_y = part.old_lowest;
        part.right = v.part_extent_x;
        for (int i = old_texts; i < m().records.texts.text_count(); ++i) {
            part.right = std::max(part.right, text_box(i).right);
        }
    }
    return outcome;
}

} // namespace zm::editor
