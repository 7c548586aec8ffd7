/*
 * Four dialogs run here: changing a block's number, reorganising the numbers, searching, and
 * moving the whole drawing. A command builds the template, runs it with its dialog procedure and
 * goes on only when the result is 1. The procedures do not change the engineering; they leave the
 * input in members such as block_number_value_, search_result_ and move_, which the command then
 * reads. Commands that alter the engineering finish in changed(), which records the change, places
 * the geometry again and asks for a repaint.
 */
#include "tool/sheet/dialogs/number_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/os/numbers.h"
#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/model/clipboard.h"
#include "tool/model/io_sections.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"

namespace zm::editor {

namespace {

using platform::ControlKind;
using platform::DialogControls;
using platform::DialogEvent;
using platform::DialogTemplate;
using platform::kIdCancel;
using platform::kIdOk;
namespace ids = number_ids;

// Upper limit for the entries that have a row, and also for the steps of the walk through the
// names.
constexpr int kSearchEntries = 5000;
// The search looks at block numbers 0 to 1999; a block with a higher number is missing from the
// lists built by number.
constexpr int kSearchNumbers = 2000;
// Both ends belong to the range: the section list is offered to a block numbered 61 to 95.
constexpr int kSectionFirst = 61;
constexpr int kSectionLast = 95;
// Device types from 5 on have the terminal sections of dialog 146.
constexpr int kSectionDeviceType = 5;
constexpr int kNamePadPixels = 120;

// Keeps the index inside the tables of three languages: -1 becomes 0 and 7 becomes 2.
int lang_index(int language) { return std::clamp(language, 0, 2); }

DialogTemplate framed(int id, std::string caption, int width, int height) {
    DialogTemplate t;
    t.id = id;
    t.caption = std::move(caption);
    t.width = width;
    t.height = height;
    return t;
}

// The kinds' captions in German, English and French.
const char* const kKindCaptions[3][6] = {
    {"Variablendefinition Analogsignal", "Variablendefinition Digitalsignal", "Blocknamen", "Blocknummern", "Texten",
     "Funktionstypen"},
    {"Variable definition for an analog signal", "Variable definition for a binary signal", "Block names",
     "Block numbers", "Texts", "Function types"},
    {"D\xE9" "finition variable pour le signal analogique", "D\xE9" "finition variable pour le signal binaire",
     "Noms bloc", "Num\xE9" "ros bloc", "Textes", "Type de fonctions"},
};
const char* const kCancel[3] = {"Abbrechen", "Cancel", "Abandonner"};

// Leading blanks that line up the block numbers of kinds 3 and 5.
const char* number_padding(int number) {
    // Two blanks stand for each missing digit: 7 gets six, 42 gets four, 350 gets two and 1500
    // none.
    return number <= 9 ? "      " : number < 100 ? "    " : number < 1000 ? "  " : "";
}

// The block's first text, 16 characters at most; empty for a type without texts.
std::string first_text(const model::EngineeringTables& t, int row) {
    // A type without texts has no first text to read, so the row's text is not touched.
    if (t.descriptor_of_row(row).n_text <= 0) {
        return {};
    }
    // The text may fill its array without a closing zero, so the length is searched no further
    // than the array's size.
    const auto& v = t.text(row, 0);
    return std::string(v.data(), strnlen(v.data(), v.size()));
}

std::string lower(std::string s) {
    for (char& c : s) {
        // The detour over unsigned char is needed because tolower is undefined for negative
        // values, which accented letters can be where char is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

} // namespace

// Gives a multiple of 12 that lies above d: 5 becomes 12, 12 becomes 24 and 30 becomes 36. For
// negative input the remainder is negative too, so -30 gives -30 + 12 + 6 = -12.
int32_t grid_move_distance(int32_t d) { return d + 12 - d % 12; }

NumberDialogs::NumberDialogs(SheetEditor& editor, platform::Dialogs& dialogs) : editor_(editor), dialogs_(dialogs) {
    // A result other than 0 means no name, which becomes an empty optional, and the section list
    // leaves that number out. The function is a member that can be replaced; when it is unset, the
    // dialog offers no sections.
    io_function_name = [](int number, int block_type) -> std::optional<std::string> {
        std::string name;
        if (model::get_io_function_name(number, block_type, nullptr, &name) != 0) {
            return std::nullopt;
        }
        return name;
    };
}

void NumberDialogs::warn(const std::string& caption, const std::string& text) {
    m().prompt.ask({caption, text, platform::Buttons::ok, platform::Icon::warning});
}

// With an edit the change is committed through it; without one, as after moving all blocks, the
// project is just marked modified.
void NumberDialogs::changed(model::Project::Edit* edit) {
    if (edit != nullptr) {
        edit->commit();
    } else {
        m().project.set_project_modified(1);
    }
    // The geometry has to be placed before the repaint command, or the old positions would be
    // drawn.
    editor_.sheet().place_all_geometry();
    if (editor_.send_command) {
        editor_.send_command(cmd::kRepaint);
    }
}

// ---- dialog 146: block number ----

int NumberDialogs::take_number(DialogControls& c, int field) {
    // Serves both number dialogs. The member is written even for a negative input, which does no
    // harm because the commands use it only after the dialog ended with 1.
    block_number_value_ = c.value(field);
    // A negative number is not taken: the field shows 0 and the dialog waits.
    if (block_number_value_ < 0) {
        c.set_value(field, 0);
    } else {
        c.end(1);
    }
    return 1;
}

DialogTemplate NumberDialogs::block_number_template() const {
    const int lang = editor_.sheet().model().language;
    DialogTemplate t = framed(146, std::string(platform::load_string(lang, 4058)), 292, 42);
    t.controls = {
        {ControlKind::default_button, kIdOk, "OK", 240, 5, 50, 14},
        {ControlKind::button, kIdCancel, "Abbrechen", 240, 25, 50, 14},
        {ControlKind::combo, ids::kSectionList, "", 80, 5, 155, 95},
        // Two lines each; the first down to the second's top, so that its second line shows
        // whole.
        {ControlKind::label, 1166, std::string(platform::load_string(lang, 4059)), 0, 5, 75, 20},
        {ControlKind::label, 1165, std::string(platform::load_string(lang, 4060)), 0, 25, 75, 16},
        {ControlKind::edit, ids::kNumberField, "", 80, 25, 45, 15},
    };
    // A position counts as set only when both coordinates differ from 0; otherwise the template
    // gives none.
    if (position_.first != 0 && position_.second != 0) {
        t.screen_position = position_;
    }
    return t;
}

int NumberDialogs::block_number_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    if (e == DialogEvent::init) {
        // Shows the number the command set before it ran the dialog.
        c.set_value(ids::kNumberField, block_number_value_);
        // The member outlives the dialog, so the numbers of the last run must go before the new
        // list is filled.
        section_numbers_.clear();
        auto& model = m();
        const auto& t = model.tables;
        const int row = t.current_block_row;
        // Without a valid current row the number is -1. It fails the range test below, and the
        // list stays empty.
        const int own = row >= 0 && row < t.block_count ? t.row(row).block_number : -1;
        if (own >= kSectionFirst && own <= kSectionLast &&
            model.device.get_device_fields().gg >= kSectionDeviceType && io_function_name) {
            const int type = model.types.get_block_type_of_index(editor_.sheet().view.insert_type);
            std::vector<std::pair<std::string, int>> sections;
            // The ranges include both ends, and a number without a name is skipped.
            for (const auto& [from, to] : model.services.allowed_ranges(type)) {
                for (int n = from; n <= to; ++n) {
                    if (auto name = io_function_name(n, type)) {
                        sections.emplace_back(std::move(*name), n);
                    }
                }
            }
            // The list sorts by text, without regard to case.
            std::stable_sort(sections.begin(), sections.end(),
                             [](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });
            // The list and section_numbers_ grow together, so entry i of the list stands for
            // section_numbers_[i]. Sorting has to be finished before this, as the control is not
            // sorted here.
            for (const auto& [name, n] : sections) {
                c.add_list_item(ids::kSectionList, name);
                section_numbers_.push_back(n);
                // The entry just added is the last one, so its index is the size less 1. It is
                // selected when it is the block's present number.
                if (n == own) {
                    c.set_list_selection(ids::kSectionList, static_cast<int>(section_numbers_.size()) - 1);
                }
            }
        }
        if (section_numbers_.empty()) {
            c.enable(ids::kSectionList, false);
        }
        return 1;
    }
    switch (id) {
    case ids::kSectionList: {
        const int sel = c.list_selection(ids::kSectionList);
        // The selection is -1 when nothing is chosen, so both ends of the index are checked.
        if (sel >= 0 && sel < static_cast<int>(section_numbers_.size()) &&
            section_numbers_[static_cast<std::size_t>(sel)] != -1) {
            // The chosen section is written into the number field. OK reads that field alone, so a
            // typed number and a chosen section take the same way.
            c.set_value(ids::kNumberField, section_numbers_[static_cast<std::size_t>(sel)]);
        }
        return 1;
    }
    case kIdOk: return take_number(c, ids::kNumberField);
    case kIdCancel: c.end(0); return 1;
    default: return 0;
    }
}

// ---- dialog 5018: free block numbers ----

DialogTemplate NumberDialogs::reorg_template(int language) const {
    static const char* const kCaption[3] = {"Blocknummern reorganisieren", "Reorganize block numbers",
                                            "R\xE9" "org nos. bloc"};
    static const char* const kLabel[3] = {"Freie Blocknummern", "Free block numbers", "Num\xE9" "ros bloc libres"};
    const int l = lang_index(language);
    // The languages' dialogs lie 1000 apart: 5018 German, 6018 English, 7018 French.
    DialogTemplate t = framed(5018 + 1000 * l, kCaption[l], 190, 60);
    t.controls = {
        {ControlKind::edit, ids::kFreeCount, "", 78, 7, 50, 14},
        {ControlKind::button, kIdOk, "OK", 135, 7, 50, 14},
        {ControlKind::button, kIdCancel, kCancel[l], 135, 25, 50, 14},
        {ControlKind::label, 0, kLabel[l], 5, 9, 70, 11},
    };
    return t;
}

int NumberDialogs::reorg_block_numbers_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    if (e == DialogEvent::init) {
        c.set_value(ids::kFreeCount, block_number_value_);
        return 1;
    }
    switch (id) {
    case kIdOk: return take_number(c, ids::kFreeCount);
    case kIdCancel: c.end(0); return 1;
    default: return 0;
    }
}

// ---- dialog 5019: search ----

DialogTemplate NumberDialogs::search_template(int language) const {
    static const char* const kCaption[3] = {"Suchen nach", "Search function", "Fonction recherche"};
    const int l = lang_index(language);
    DialogTemplate t = framed(5019 + 1000 * l, kCaption[l], 370, 105);
    t.controls = {
        {ControlKind::button, kIdOk, "OK", 310, 10, 50, 14},
        {ControlKind::button, kIdCancel, kCancel[l], 310, 29, 50, 14},
        {ControlKind::combo, ids::kSearchList, "", 10, 10, 133, 143},
    };
    // Kind k is at once the column of the caption table, the offset of the control and the value
    // of search_kind_, so the order must agree in all three. Kind 5 lies at y = 11 + 15 * 5 = 86.
    for (int k = 0; k < 6; ++k) {
        t.controls.push_back({ControlKind::check, ids::kFirstKind + k, kKindCaptions[l][k], 150, 11 + 15 * k, 158, 10});
    }
    return t;
}

void NumberDialogs::add_entry(DialogControls& c, const std::string& text, int row) {
    // A full list drops the text and the row together, so that list positions and search_row_list_
    // keep matching.
    if (search_row_list_.size() >= kSearchEntries) {
        return;
    }
    c.add_list_item(ids::kSearchList, text);
    // Rows are stored counted from 1, so row 41 is kept as 42; OK takes the 1 off again.
    search_row_list_.push_back(static_cast<int16_t>(row + 1));
}

void NumberDialogs::fill_search_list(DialogControls& c) {
    // Filling walks through the whole engineering, so it is done only after init or a change of
    // kind has marked the list as stale.
    if (!list_stale_) {
        return;
    }
    c.clear_list(ids::kSearchList);
    search_row_list_.clear();
    auto& model = m();
    const auto& t = model.tables;
    // The first row of each number 0 to 1999, as going to a block number finds it.
    std::vector<int> row_of(kSearchNumbers, -1);
    // Going backwards lets the lowest row win when a number occurs twice: with number 40 in rows 3
    // and 8, row 8 is entered first and row 3 then replaces it.
    for (int r = t.block_count - 1; r >= 0; --r) {
        const int n = t.row(r).block_number;
        if (n >= 0 && n < kSearchNumbers) {
            row_of[static_cast<std::size_t>(n)] = r;
        }
    }
    switch (search_kind_) {
    case search_analog_variables:
    case search_binary_variables:
    case search_block_names: {
        const int type = search_kind_ == search_analog_variables   ? model::kTypeYVar
                         : search_kind_ == search_binary_variables ? model::kTypeZVar
                                                                   : model::kFirstFixedType;
        // The walk through the names keeps its place in row_1, which counts from 1 and names the
        // row of the current entry.
        int row_1 = 0;
        const auto* name = &model.types.get_first_net_name(type, row_1, search_kind_ == search_block_names);
        // A first byte of 255 marks the end. The comparison needs unsigned char, since a signed
        // char would hold -1; the guard ends the walk if no such mark comes.
        for (int guard = 0; static_cast<unsigned char>((*name)[0]) != 255 && guard < kSearchEntries; ++guard) {
            std::string text(name->data(), strnlen(name->data(), model::kTextSize));
            if (search_kind_ == search_block_names) {
                text += ' ';
                const auto& sheet_width = editor_.sheet().name_width;
                const auto width = [&](std::string_view s) {
                    // Measures with the dialog's own function if there is one, else with the
                    // sheet's, else at 8 pixels a character.
                    return text_width    ? text_width(s)
                           : sheet_width ? static_cast<int>(sheet_width(s))
                                         : static_cast<int>(8 * s.size());
                };
                // Blanks fill the name up to 120 pixels so that the numbers stand in one column.
                // At 8 pixels a character, a name of 4 letters and its blank measure 40 and grow
                // to 15 characters. The limit of 200 ends the loop when a measuring function does
                // not grow with the text.
                while (width(text) < kNamePadPixels && text.size() < 200) {
                    text += ' ';
                }
                // A row outside the table is shown with number 0 instead of being read.
                const int number = row_1 >= 1 && row_1 <= t.block_count ? t.row(row_1 - 1).block_number : 0;
                text = platform::format_c("%s #%4d", text.c_str(), number);
            }
            // add_entry adds 1 to the row, so row_1 itself ends up in the list.
            add_entry(c, text, row_1 - 1);
            name = &model.types.get_next_net_name(type, row_1);
        }
        break;
    }
    case search_block_numbers:
        // Counting through the numbers sorts the entries without a separate sort; numbers no block
        // has are skipped.
        for (int n = 0; n < kSearchNumbers; ++n) {
            if (const int r = row_of[static_cast<std::size_t>(n)]; r >= 0) {
                add_entry(c, platform::format_c("%s%d %s", number_padding(n), n, first_text(t, r).c_str()), r);
            }
        }
        break;
    case search_texts:
        // A text has no block row, so the entries go straight into the control. Their position in
        // the list is the text's index, and search_row_list_ stays empty.
        for (int i = 0; i < model.records.texts.text_count(); ++i) {
            c.add_list_item(ids::kSearchList, std::string(model.records.texts.get_text_string(i)));
        }
        break;
    case search_function_types:
        // The outer loop follows the sorted function list and the inner one the numbers, so blocks
        // are grouped by function and ascend by number within a group.
        for (const auto& entry : model.types.sort_function_list()) {
            for (int n = 0; n < kSearchNumbers; ++n) {
                const int r = row_of[static_cast<std::size_t>(n)];
                if (r < 0 || model.project.get_row_block_type(r) != entry.block_type) {
                    continue;
                }
                std::string text = first_text(t, r);
                // Removes trailing blanks. For a text of blanks alone the search gives npos, npos
                // + 1 wraps to 0, and the whole text is erased.
                text.erase(text.find_last_not_of(' ') + 1);
                // The block's own text is added in brackets where it differs from the name of the
                // function, which would otherwise appear twice.
                const std::string suffix = text != entry.name ? " (" + text + ")" : std::string();
                add_entry(c,
                          platform::format_c("%s%d %s%s", number_padding(n), n, entry.name.c_str(), suffix.c_str()),
                          r);
            }
        }
        break;
    default: break;
    }
    // For texts the row list is empty even when entries are shown, so their own count has to be
    // asked.
    const bool empty = search_kind_ == search_texts ? model.records.texts.text_count() == 0 : search_row_list_.empty();
    c.set_list_selection(ids::kSearchList, empty ? -1 : 0);
    list_stale_ = false;
}

int NumberDialogs::search_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    if (e == DialogEvent::init) {
        // The kind stays from the last search, but the control of a newly opened dialog has no
        // entries yet, so the list must be filled again.
        list_stale_ = true;
        fill_search_list(c);
        for (int k = 0; k < 6; ++k) {
            c.set_checked(ids::kFirstKind + k, k == search_kind_);
        }
        return 1;
    }
    if (id >= ids::kFirstKind && id < ids::kFirstKind + 6) {
        // The check boxes behave like radio buttons: the one clicked is switched on and the others
        // off, and a second click on it leaves it on.
        for (int k = 0; k < 6; ++k) {
            c.set_checked(ids::kFirstKind + k, ids::kFirstKind + k == id);
        }
        // Clicking the kind already shown keeps the list and the selection.
        if (id - ids::kFirstKind != search_kind_) {
            search_kind_ = id - ids::kFirstKind;
            list_stale_ = true;
            fill_search_list(c);
        }
        return 1;
    }
    // An entry picked from the open list searches as OK does; stepping through the
    // entries with the keys does not.
    if ((id == kIdOk && e == DialogEvent::command) || (id == ids::kSearchList && e == DialogEvent::pick)) {
        const int sel = c.list_selection(ids::kSearchList);
        // With nothing selected the event counts as handled, but the dialog stays open.
        if (sel < 0) {
            return 1;
        }
        // The result is a text index for texts and a row counted from 0 for the other kinds, so it
        // can be read only together with search_kind_.
        if (search_kind_ == search_texts) {
            search_result_ = sel;
        } else if (sel < static_cast<int>(search_row_list_.size())) {
            search_result_ = search_row_list_[static_cast<std::size_t>(sel)] - 1;
        } else {
            return 1;
        }
        c.end(1);
        return 1;
    }
    if (id == kIdCancel) {
        c.end(0);
        return 1;
    }
    return 0;
}

// ---- dialog 5011: moving all blocks ----

DialogTemplate NumberDialogs::move_all_template() const {
    const int lang = editor_.sheet().model().language;
    DialogTemplate t = framed(5011 + 1000 * lang_index(lang), "Moving all blocks", 170, 50);
    t.controls = {
        {ControlKind::label, 0, "Delta x =", 5, 8, 45, 10},
        {ControlKind::edit, ids::kDeltaX, "", 55, 6, 50, 14},
        {ControlKind::label, 0, "Delta y =", 5, 28, 45, 10},
        {ControlKind::edit, ids::kDeltaY, "", 55, 26, 50, 14},
        {ControlKind::default_button, kIdOk, "OK", 115, 6, 50, 14},
        {ControlKind::button, kIdCancel, kCancel[lang_index(lang)], 115, 26, 50, 14},
    };
    return t;
}

int NumberDialogs::move_all_blocks_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    if (e == DialogEvent::init) {
        c.set_value(ids::kDeltaX, move_.dx);
        c.set_value(ids::kDeltaY, move_.dy);
        return 1;
    }
    if (id == ids::kDeltaX || id == ids::kDeltaY) {
        bool ok = false;
        const int v = c.value(id, &ok);
        if (!ok || v > 3000) {
            c.set_value(id, ok ? -32000 : 0);
        }
        return 1;
    }
    if (id == kIdOk) {
        bool ok_x = false, ok_y = false;
        // Both fields are read before either is judged. If one is not a number, the values read
        // are written back and the dialog stays open.
        move_.dx = c.value(ids::kDeltaX, &ok_x);
        move_.dy = c.value(ids::kDeltaY, &ok_y);
        if (ok_x && ok_y) {
            c.end(1);
        } else {
            c.set_value(ids::kDeltaX, move_.dx);
            c.set_value(ids::kDeltaY, move_.dy);
        }
        return 1;
    }
    if (id == kIdCancel) {
        c.end(0);
        return 1;
    }
    return 0;
}

// ---- the commands ----

bool NumberDialogs::change_block_number() {
    auto& model = m();
    auto& t = model.tables;
    const int row = t.current_block_row;
    // A block numbered above 1999 cannot be renumbered here, and without a valid current row there
    // is nothing to change.
    if (row < 0 || row >= t.block_count || t.row(row).block_number > 1999) {
        return false;
    }
    const int old = t.row(row).block_number;
    set_block_number_value(old);
    model.services.build_block_number_index();
    const int result = dialogs_.run(block_number_template(), [this](DialogControls& c, DialogEvent e, int id) {
        return block_number_dialog_proc(c, e, id);
    });
    const int entered = block_number_value_;
    // Entering the present number counts as no change, so no edit is started and the project is
    // not marked.
    if (result != 1 || entered == old) {
        return false;
    }
    const int type = model.services.get_row_kind(row);
    // The field last decides how it goes on: 0 means the number is free, -1 leads to a refusal,
    // and a positive value means that the blocks in rows have to give way first.
    const model::number_clamp clamp = model.services.clamp_block_number(type, entered, old);
    const int accepted = clamp.number;
    const int lang = model.language;
    const auto box = [&](int caption, const std::string& text) { warn(std::string(platform::load_string(lang, caption)), text); };
    // 1: raised to the start of an allowed range, 2: lowered to the type's maximum.
    const int kind = accepted > entered ? 1 : accepted < entered ? 2 : 0;
    // A free number raised into a range is taken as raised: a number outside the ranges
    // would be a block the device cannot run.
    if (!(clamp.last == 0 && kind != 2)) {
        if (clamp.last == -1 && kind == 0) {
            box(81, std::string(platform::load_string(lang, 80)));
            return false;
        }
        // The box names the number that would have been accepted, but nothing is changed. If 61 is
        // the nearest allowed number for an input of 50, the user is told 61 and has to enter it.
        if (kind != 0) {
            const int text = kind == 2 ? 85 : 83;
            box(kind == 2 ? 84 : 82,
                platform::format_c("%s%d", std::string(platform::load_string(lang, text)).c_str(), accepted));
            return false;
        }
    }
    std::vector<std::pair<int, int>> moves; // row, new number
    // The user is asked before other blocks are renumbered; any answer but OK leaves everything as
    // it was.
    if (clamp.last > 0) {
        const std::string text = platform::format_string(lang, 355, clamp.last);
        if (model.prompt.ask({std::string(platform::load_string(lang, 152)), text, platform::Buttons::ok_cancel,
                              platform::Icon::warning}) != platform::Answer::ok) {
            return false;
        }
        // Each displaced block takes the next allowed number after its own; all or none.
        for (const int r : clamp.rows) {
            const int next = model.services.next_allowed_number(type, t.row(r).block_number);
            if (next < 0) {
                warn("Progammfehler", "Verschieben nicht m\xF6" "glich");
                return false;
            }
            // The new numbers are collected and not yet written, so giving up on a later block
            // leaves the table untouched.
            moves.emplace_back(r, next);
        }
    }
    // The edit begins after the last check that can return, so a refused change starts none.
    auto edit = model.project.begin_edit();
    for (const auto& [r, n] : moves) {
        t.row(r).block_number = n;
    }
    t.row(row).block_number = accepted;
    // References can be adjusted only when the displaced blocks and the block itself have their
    // final numbers.
    model.services.renumber_block_references();
    changed(&edit);
    return true;
}

bool NumberDialogs::reorganise_block_numbers() {
    set_block_number_value(0);
    auto& model = m();
    const int result = dialogs_.run(reorg_template(model.language), [this](DialogControls& c, DialogEvent e, int id) {
        return reorg_block_numbers_dialog_proc(c, e, id);
    });
    if (result != 1) {
        return false;
    }
    auto edit = model.project.begin_edit();
    // Here block_number_value_ holds the count of free numbers from the dialog, not the number of
    // a block.
    model.services.reset_block_parameters(block_number_value_);
    changed(&edit);
    return true;
}

bool NumberDialogs::search_command() {
    auto& model = m();
    const int result = dialogs_.run(search_template(model.language), [this](DialogControls& c, DialogEvent e, int id) {
        return search_dialog_proc(c, e, id);
    });
    // Going to the result needs the editor's marks; without them the search ends with no effect.
    if (result != 1 || editor_.marks == nullptr) {
        return false;
    }
    int x = 0, y = 0;
    // The kind is passed along because search_result_ is either a row or a text index.
    editor_.marks->go_to_block(search_result_, x, y, editor_.sheet().view.insert_type, search_kind_);
    editor_.block_clicked = true;
    if (editor_.send_command) {
        editor_.send_command(cmd::kRepaint);
    }
    return true;
}

bool NumberDialogs::move_all_blocks_command() {
    // The distances start afresh for every call; those of the last move are not offered again.
    move_ = MoveDistances{};
    const int result = dialogs_.run(move_all_template(), [this](DialogControls& c, DialogEvent e, int id) {
        return move_all_blocks_dialog_proc(c, e, id);
    });
    // The test has to use the values as entered, because grid_move_distance turns 0 into 12.
    if (result != 1 || (move_.dx == 0 && move_.dy == 0)) {
        return false;
    }
    auto& model = m();
    auto& t = model.tables;
    auto& sheet = editor_.sheet();
    // 64 bits: a far move must not wrap before the correction brings the blocks back.
    int64_t dx = grid_move_distance(std::clamp(move_.dx, -100000000, 100000000));
    // The clamp keeps the sum in grid_move_distance, which is worked out in 32 bits, from
    // overflowing when 12 is added.
    int64_t dy = grid_move_distance(std::clamp(move_.dy, -100000000, 100000000));
    // A far move stops at the sheet's bound in whole grid steps: a file saved afterwards
    // must open again.
    int64_t max_x = 0, max_y = 0;
    // The block or text farthest out decides how far the drawing can go, separately for x and y.
    for (int r = 0; r < t.block_count; ++r) {
        max_x = std::max<int64_t>(max_x, t.row(r).x);
        max_y = std::max<int64_t>(max_y, t.row(r).y);
    }
    for (int i = 0; i < model.records.texts.text_count(); ++i) {
        max_x = std::max<int64_t>(max_x, model.records.texts.object(i).x);
        max_y = std::max<int64_t>(max_y, model.records.texts.object(i).y);
    }
    // Takes whole steps of 12 off until the farthest object is within the bound. With d = 24 and
    // an excess of 5, (5 + 11) / 12 * 12 = 12 is taken off and 12 remains. The result does not
    // fall below 0, so a move outwards is not turned round.
    const auto hold_at_bound = [](int64_t d, int64_t most) {
        const int64_t excess = most + d - model::kMaxSheetCoordinate;
        return excess > 0 ? std::max<int64_t>(0, d - (excess + 11) / 12 * 12) : d;
    };
    dx = hold_at_bound(dx, max_x);
    dy = hold_at_bound(dy, max_y);
    // Both directions may have been held back completely, and then nothing is left to do.
    if (dx == 0 && dy == 0) {
        return false;
    }
    // 10 is the least distance from the left and top edges. Starting there means that a smaller
    // minimum can come only from a block beyond that margin.
    int64_t min_x = 10, min_y = 10;
    // The new positions are first worked out apart from the table, as the correction is known only
    // after all blocks have been looked at.
    std::vector<int64_t> xs(static_cast<std::size_t>(t.block_count)), ys(xs.size());
    for (int r = 0; r < t.block_count; ++r) {
        xs[static_cast<std::size_t>(r)] = t.row(r).x + dx;
        ys[static_cast<std::size_t>(r)] = t.row(r).y + dy;
        // A block's geometry can begin left of its x, so the left edge is measured with that
        // offset; at the top y itself counts.
        min_x = std::min(min_x, xs[static_cast<std::size_t>(r)] + sheet.geometry.get_block_geometry_left(r));
        min_y = std::min(min_y, ys[static_cast<std::size_t>(r)]);
    }
    // Texts take the exact correction, since they need not lie on the grid. With min_x = -7 they
    // move 17 farther right than dx.
    const int64_t text_dx = dx - (min_x < 10 ? min_x - 10 : 0);
    const int64_t text_dy = dy - (min_y < 10 ? min_y - 10 : 0);
    model.records.texts.move_all_texts(static_cast<int>(text_dx), static_cast<int>(text_dy));
    // Blocks stay on the grid of 12: the left correction is rounded up to it.
    const int64_t shift_x = min_x < 10 ? (10 - min_x + 11) / 12 * 12 : 0;
    const int64_t shift_y = min_y < 10 ? 10 - min_y : 0;
    for (int r = 0; r < t.block_count; ++r) {
        t.row(r).x = static_cast<int32_t>(xs[static_cast<std::size_t>(r)] + shift_x);
        t.row(r).y = static_cast<int32_t>(ys[static_cast<std::size_t>(r)] + shift_y);
    }
    // No edit was begun for this move, so changed() marks the project modified itself.
    changed();
    return true;
}

} // namespace zm::editor
