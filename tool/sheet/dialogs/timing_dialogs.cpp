/*
 * Lets the user decide in which of eight time slices blocks run, and shows the load each choice
 * gives. One dialog moves blocks between time groups, the other sets the period and phase of a
 * single block. A choice is held as a code whose tens digit is the period (1 to 4 for 100 to 800
 * ms) and whose last digit is the phase, so 32 is the second phase at 400 ms. Both dialogs try
 * codes out in slices_, filled from the tables just before a dialog runs; the tables are written
 * only after OK.
 */
#include "tool/sheet/dialogs/timing_dialogs.h"

#include <algorithm>
#include <string>

#include "platform/draw/drawing_context.h"
#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/commands.h"
#include "tool/model/model.h"

namespace zm::editor {

namespace timing_ids {
// Indexed in step with model::kGroupCodes and kGroupNames: one 100 ms group, then two, four and
// eight for the longer periods, 1 + 2 + 4 + 8 = 15. The template, fill and the button search in
// timing_dialog_proc share this index, so the order cannot change in one table alone.
const int kGroupButtons[15] = {1023, 1033, 1035, 1045, 1047, 1049, 1051, 1061,
                               1064, 1067, 1070, 1073, 1076, 1079, 1082};
const int kGroupLoadTexts[15] = {1024, 1034, 1036, 1046, 1048, 1050, 1052, 1063,
                                 1066, 1069, 1072, 1075, 1078, 1081, 1084};
// Indexed by slice number less one, not by the left-to-right order of the columns.
const int kSliceLoadTexts[8] = {1062, 1065, 1068, 1071, 1074, 1077, 1080, 1083};
// First index the period less one, second the slice less one. A period has eight buttons here even
// if it has fewer phases; describe reduces the codes that go beyond them.
const int kSlotButtons[4][8] = {
    {1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032},
    {1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044},
    {1053, 1054, 1055, 1056, 1057, 1058, 1059, 1060},
    {1085, 1086, 1087, 1088, 1089, 1090, 1098, 1099},
};
} // namespace timing_ids

namespace {

using platform::ControlKind;
using platform::DialogControls;
using platform::DialogEvent;
using platform::DialogTemplate;
using platform::kIdCancel;
using platform::kIdOk;
namespace ids = timing_ids;

// Left-to-right column of slice k (1 to 8): the slices that share a 200 or 400 ms group
// stand side by side, so the group buttons span them.
constexpr int kSliceColumn[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Wide enough for a chosen 800 ms group's button, ">>800/1<<".
constexpr int kColumnWidth = 42;
// pick passes over further rows once this many blocks are selected.
constexpr int kMaxSelected = 5000;
// The help page of the time slices.
constexpr int kTimingHelp = 120;
const char* const kSlotLabels[4] = {"1", "2", "4", "8"};
// Indexed by phase digit less one, so code 21 shows as A and 48 as H.
const char* const kPhaseLabels = "ABCDEFGH";

// Left edge in dialog units, for slices 1 to 8. Slice 2 has column 4, so it starts at 4 + 4 x 42 =
// 172, which is also where the second 200 ms group begins.
int column_x(int slice) { return 4 + kSliceColumn[slice - 1] * kColumnWidth; }

// The dialog's size in dialog units; the chart's bars take its bottom edge.
constexpr int kDialogWidth = 343;
constexpr int kDialogHeight = 258;
// The lowest buttons end at 234 + 13 = 247, so the bars, from 252 to 258, stay clear of them.
constexpr int kBarHeight = 6;
// The line under the 800 ms row that stands for each slice.
constexpr int kSliceLineY = 106;

constexpr platform::Rgb kGreen = platform::rgb(0, 255, 0);
constexpr platform::Rgb kRed = platform::rgb(255, 0, 0);
constexpr platform::Rgb kDeep = platform::rgb(0, 0, 255);
constexpr platform::Rgb kMagenta = platform::rgb(255, 0, 255);
constexpr platform::Rgb kPurple = platform::rgb(255, 0, 130);
constexpr platform::Rgb kYellow = platform::rgb(255, 255, 0);
constexpr platform::Rgb kCyan = platform::rgb(0, 255, 255);

std::string percent(float v) { return platform::format_c("%.1f%%", static_cast<double>(v)); }

} // namespace

TimingDialogs::TimingDialogs(SheetEditor& editor, platform::Dialogs& dialogs) : editor_(editor), dialogs_(dialogs) {}

int TimingDialogs::language() const { return editor_.sheet().model().language; }

// ---- dialog 5002: timing for all blocks ----

DialogTemplate TimingDialogs::timing_template() const {
    DialogTemplate t;
    t.id = 5002;
    t.caption = "Timing Dialog";
    t.width = kDialogWidth;
    t.height = kDialogHeight;
    // Arrives in timing_dialog_proc as a key event with id 2, which opens the help.
    t.function_keys = {2};
    auto add = [&](ControlKind kind, int id, std::string text, int x, int y, int w, int h) {
        t.controls.push_back({kind, id, std::move(text), x, y, w, h});
    };
    // First, so that every other control lies over it.
    add(ControlKind::picture, ids::kChart, "", 0, 0, kDialogWidth, kDialogHeight);
    // The chart fills the whole dialog, so a click beside the other controls reaches
    // timing_dialog_proc and takes the selected blocks out of their group.
    t.controls.back().tells_click = true;
    // One row per period; a group's button spans the columns of the slices it runs in.
    int code_index = 0;
    // code_index runs on across the rows to stay in step with the id and name tables. The phases
    // share a row's width: at 400 ms each gets 8 x 42 / 4 = 84 units, two columns, less 2 for the
    // gap. Phase 3 starts at column_x(3) = 88 and so stands over slices 3 and 7.
    for (int g = 1; g <= 4; ++g) {
        const int phases = model::phase_count(g);
        const int y = 4 + (g - 1) * 26;
        const int width = 8 * kColumnWidth / phases;
        for (int p = 1; p <= phases; ++p, ++code_index) {
            const int x = column_x(p);
            add(ControlKind::button, ids::kGroupButtons[code_index], model::kGroupNames[static_cast<std::size_t>(code_index)],
                x, y, width - 2, 12);
            add(ControlKind::label, ids::kGroupLoadTexts[code_index], "", x, y + 13, width - 2, 9);
        }
    }
    for (int k = 1; k <= 8; ++k) {
        const int x = column_x(k);
        add(ControlKind::label, ids::kSliceLoadTexts[k - 1], "", x, 110, kColumnWidth - 2, 9);
        for (int s = 0; s < 4; ++s) {
            add(ControlKind::button, ids::kSlotButtons[s][k - 1], kSlotLabels[s], x + s * 8, 120, 8, 10);
        }
    }
    // The list headers take two lines.
    add(ControlKind::label, 0, "unconnected blocks", 4, 133, 164, 16);
    add(ControlKind::label, 0, "blocks contained in the selected Time Group", 172, 133, 164, 16);
    add(ControlKind::list, ids::kUnassignedList, "", 4, 150, 164, 62);
    // Acts on the control added last, so it has to follow its list directly.
    t.controls.back().multiple = true;
    add(ControlKind::list, ids::kGroupList, "", 172, 150, 164, 62);
    t.controls.back().multiple = true;
    add(ControlKind::label, ids::kDescription, "", 4, 216, 332, 9);
    add(ControlKind::label, ids::kSelectionText, "", 4, 236, 218, 9);
    add(ControlKind::default_button, kIdOk, "OK", 228, 234, 50, 13);
    add(ControlKind::button, kIdCancel, std::string(platform::load_string(language(), 4074)), 286, 234, 50, 13);
    return t;
}

// Brings chosen_code_ into the form the other methods compare with, then shows its text. A code
// outside periods 1 to 4 becomes -1, meaning no group is chosen, and is described as code 0. It
// has to run before fill, which looks for exact matches with the group codes.
void TimingDialogs::describe(DialogControls& c) {
    if (chosen_code_ / 10 < 1 || chosen_code_ / 10 > 4) {
        chosen_code_ = -1;
    } else {
        chosen_code_ = model::reduce_sample_code(chosen_code_);
    }
    c.set_text(ids::kDescription, model::sample_code_description(language(), std::max(chosen_code_, 0)));
}

// Refreshes all that depends on the codes in slices_ or on chosen_code_, so it is called after a
// change to either. Group loads are recomputed first because the texts in the loop read them.
void TimingDialogs::fill(DialogControls& c) {
    slices_.recompute_group_loads();
    for (std::size_t i = 0; i < model::kGroupCodes.size(); ++i) {
        const int code = model::kGroupCodes[i];
        const float load = slices_.shown_group_load(code / 10, code % 10);
        const bool chosen = code == chosen_code_;
        c.set_text(ids::kGroupLoadTexts[i],
                   chosen ? platform::format_c(">>%.1f%%<<", static_cast<double>(load)) : percent(load));
        c.set_text(ids::kGroupButtons[i],
                   chosen ? platform::format_c(">>%s<<", model::kGroupNames[i]) : model::kGroupNames[i]);
        c.set_colours(ids::kGroupLoadTexts[i], chosen ? std::optional(kMagenta) : std::nullopt,
                      chosen ? std::optional(kGreen) : std::nullopt);
    }
    // Has to come before slice_load and overloaded are read, here and in paint_chart, which draws
    // from these results without computing them itself.
    slices_.compute_slice_loads();
    for (int i = 0; i < model::kSliceCount; ++i) {
        c.set_text(ids::kSliceLoadTexts[i], percent(slices_.slice_load(i)));
        const bool over = slices_.overloaded(i);
        c.set_colours(ids::kSliceLoadTexts[i], over ? std::optional(kCyan) : std::nullopt,
                      over ? std::optional(kRed) : std::nullopt);
    }
    c.clear_list(ids::kUnassignedList);
    c.clear_list(ids::kGroupList);
    // These hold the block number of each list row. pick uses them to turn a row into a block, so
    // a list and its vector must be cleared and filled together.
    unassigned_numbers_.clear();
    group_numbers_.clear();
    // Refilling loses the marks in the lists; the first block picked in the dialog, or else the
    // one selected in slices_, is marked again.
    const int selected = selected_.empty() ? slices_.selected_number() : selected_.front();
    for (int n = 1; n < model::kLoadNumbers; ++n) {
        const auto& e = slices_.entry(n);
        const bool unassigned = e.code == model::kUnassignedCode;
        // Unassigned blocks are listed whatever group is chosen. Entries with code 0 appear in
        // neither list.
        if (!unassigned && (e.code == 0 || e.code != chosen_code_)) {
            continue;
        }
        const int list = unassigned ? ids::kUnassignedList : ids::kGroupList;
        auto& numbers = unassigned ? unassigned_numbers_ : group_numbers_;
        c.add_list_item(list, platform::format_c("%3d %-6s %4.2f%% %s", n, e.short_name.data(),
                                                 static_cast<double>(e.run_time), e.label.data()));
        if (n == selected) {
            // The number is not stored yet, so the vector's size is the row of the item just
            // added, 0 for the first.
            c.set_list_selection(list, static_cast<int>(numbers.size()));
        }
        numbers.push_back(n);
    }
    mark_slots(c);
    c.repaint(ids::kChart);
}

// Marks, in the chosen period's row, the slices in which the chosen group runs. For code 22 the
// row of period 2 matches where (k - 1) % 2 + 1 is 2, which is slices 2, 4, 6 and 8. With no group
// chosen no slot is marked.
void TimingDialogs::mark_slots(DialogControls& c) {
    for (int g = 1; g <= 4; ++g) {
        const int phases = 1 << (g - 1);
        for (int k = 1; k <= 8; ++k) {
            const bool runs = chosen_code_ > 0 && g * 10 + (k - 1) % phases + 1 == chosen_code_;
            c.set_colours(ids::kSlotButtons[g - 1][k - 1], std::nullopt, runs ? std::optional(kYellow) : std::nullopt);
        }
    }
}

// Scales dialog units to the pixel size it is given, so a width of 686 doubles every x. The loads
// must already be computed, as fill does before it asks for the repaint.
void TimingDialogs::paint_chart(platform::DrawingContext& dc, int width, int height) {
    const double sx = static_cast<double>(width) / kDialogWidth;
    const double sy = static_cast<double>(height) / kDialogHeight;
    const auto px = [](double v) { return static_cast<std::int32_t>(v); };
    // A line per slice under the 800 ms row: red when the slice is overloaded.
    for (int k = 1; k <= model::kSliceCount; ++k) {
        const std::int32_t x0 = px(column_x(k) * sx);
        const std::int32_t x1 = px((column_x(k) + kColumnWidth - 4) * sx);
        const std::int32_t y = px(kSliceLineY * sy);
        const bool over = slices_.overloaded(k - 1);
        const platform::Point line[] = {{x0, y}, {x1, y}};
        // The wide white line goes first so that a black line of width 2 also covers what a red
        // one of width 4 left there.
        dc.select_pen({platform::PenStyle::Solid, 4, platform::rgb(255, 255, 255)});
        dc.polyline(line);
        dc.select_pen({platform::PenStyle::Solid, over ? 4 : 2, over ? kRed : platform::rgb(0, 0, 0)});
        dc.polyline(line);
    }
    // Along the bottom, under each slice's column: its load and the parts of the groups
    // that run in it, each a bar from the column's left edge at the column width x load / 100.
    const std::int32_t top = px((kDialogHeight - kBarHeight) * sy);
    // Whole pixels, with the left margin of 2 taken off first: a width of 802 gives columns of
    // 100.
    const std::int32_t column = (width - 2) / model::kSliceCount;
    dc.select_pen({platform::PenStyle::Null, 0, 0});
    for (int k = 1; k <= model::kSliceCount; ++k) {
        const std::size_t i = static_cast<std::size_t>(k - 1);
        const std::int32_t left = 2 + kSliceColumn[i] * column;
        // The 100 ms group and the fixed load count in each slice; the longer periods go by the
        // slice's remainder. Slice 7 has i = 6, so it takes phase 6 % 2 + 1 = 1 at 200 ms and
        // phase 6 % 4 + 1 = 3 at 400 ms.
        const float p100 = slices_.group_load(1, 1) + slices_.fixed_load();
        const float p200 = p100 + slices_.group_load(2, static_cast<int>(i % 2) + 1);
        const float p400 = p200 + slices_.group_load(3, static_cast<int>(i % 4) + 1);
        // The order matters: all bars start at the same left edge, and the shorter ones are
        // painted over the longer. With sums of 10, 25 and 40 and a slice load of 60, blue shows
        // up to 10, magenta to 25, purple to 40, red to 60 and green up to 100.
        const std::pair<float, platform::Rgb> bars[] = {
            {100.0f, kGreen}, {slices_.slice_load(k - 1), kRed}, {p400, kPurple}, {p200, kMagenta}, {p100, kDeep}};
        for (const auto& [load, colour] : bars) {
            // Limited to 100 so that the bar of an overloaded slice does not run into the next
            // column.
            const std::int32_t w = px(column * std::min(load, 100.0f) / 100.0f);
            if (w <= 0) {
                continue;
            }
            dc.select_brush({platform::BrushStyle::Solid, colour});
            dc.rectangle({left, top, left + w, height});
        }
    }
}

// Chooses a group and, when blocks are selected, moves them into it. describe comes first because
// it reduces the code: the blocks must get the group's own code, or fill would not find them in
// that group.
void TimingDialogs::choose(DialogControls& c, int code) {
    chosen_code_ = code;
    describe(c);
    if (!selected_.empty() && chosen_code_ > 0) {
        for (int n : selected_) {
            slices_.set_code(n, chosen_code_);
        }
        // Cleared after the move, so that the next group button only shows another group instead
        // of moving the same blocks again.
        selected_.clear();
        slices_.select_number(-1);
        c.set_text(ids::kSelectionText, "");
    }
    // The lists follow the chosen group even when no block moved.
    fill(c);
}

// Turns the marked rows of one list into block numbers in selected_, which choose and a click on
// the chart then work on. The first of them is also selected in slices_.
void TimingDialogs::pick(DialogControls& c, int list) {
    const auto& numbers = list == ids::kUnassignedList ? unassigned_numbers_ : group_numbers_;
    const int other = list == ids::kUnassignedList ? ids::kGroupList : ids::kUnassignedList;
    // Only one list may show a selection, since selected_ is taken from the list used last.
    c.set_list_selection(other, -1);
    selected_.clear();
    for (const int i : c.list_selections(list)) {
        if (i >= 0 && i < static_cast<int>(numbers.size()) &&
            static_cast<int>(selected_.size()) < kMaxSelected) {
            selected_.push_back(numbers[static_cast<std::size_t>(i)]);
        }
    }
    if (selected_.empty()) {
        // Nothing picked any more: no block shows as picked when the lists are filled again.
        slices_.select_number(-1);
        c.set_text(ids::kSelectionText, "");
        return;
    }
    slices_.select_number(selected_.front());
    const std::string word(platform::load_string(language(), 115));
    if (selected_.size() > 1) {
        c.set_text(ids::kSelectionText, platform::format_c("%d %s", static_cast<int>(selected_.size()), word.c_str()));
        return;
    }
    const auto& e = slices_.entry(selected_.front());
    const double run_time = e.run_time;
    // A block without a label is shown by its short name, with "--" at the end in place of the
    // space.
    c.set_text(ids::kSelectionText,
               e.label[0] != '\0'
                   ? platform::format_c("%s=%d %-6s %4.2f%% ", word.c_str(), selected_.front(), e.label.data(), run_time)
                   : platform::format_c("%s=%d %-6s %4.2f%%--", word.c_str(), selected_.front(), e.short_name.data(),
                                        run_time));
}

// Returns 1 for what it has handled and 0 for the rest. Moves stay in slices_, so OK and Cancel
// differ here only in the result that open_timing_dialog receives.
int TimingDialogs::timing_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    if (e == DialogEvent::init) {
        chosen_code_ = slices_.selected_code();
        selected_.clear();
        c.set_painter(ids::kChart, [this](platform::DrawingContext& dc, int width, int height) {
            paint_chart(dc, width, height);
        });
        for (const int text : {ids::kSelectionText, ids::kDescription}) {
            c.set_colours(text, kYellow, kDeep);
        }
        describe(c);
        fill(c);
        // The preselected block shows selected: its line is shown, and a group's button
        // moves it as it would a block the user picked.
        const int preselected = slices_.selected_number();
        // Needs the row numbers fill has just stored. A block stands in one list at most, so the
        // search stops at the first hit; if it is in neither, nothing is picked.
        for (const int list : {ids::kUnassignedList, ids::kGroupList}) {
            const auto& numbers = list == ids::kUnassignedList ? unassigned_numbers_ : group_numbers_;
            if (preselected > 0 && std::find(numbers.begin(), numbers.end(), preselected) != numbers.end()) {
                pick(c, list);
                break;
            }
        }
        return 1;
    }
    if (e == DialogEvent::key) {
        if (id == 2 && open_help) {
            open_help(kTimingHelp);
        }
        return 1;
    }
    if (e == DialogEvent::right_click) {
        c.repaint(ids::kChart);
        return 1;
    }
    if (e == DialogEvent::click) {
        // The selected blocks leave their group.
        for (const int n : selected_) {
            slices_.set_code(n, model::kUnassignedCode);
        }
        fill(c);
        return 1;
    }
    if (e != DialogEvent::command) {
        return 0;
    }
    if (id == kIdOk || id == kIdCancel) {
        c.end(id == kIdOk ? 1 : 0);
        return 1;
    }
    if (id == ids::kUnassignedList || id == ids::kGroupList) {
        pick(c, id);
        return 1;
    }
    for (std::size_t i = 0; i < model::kGroupCodes.size(); ++i) {
        if (ids::kGroupButtons[i] == id) {
            choose(c, model::kGroupCodes[i]);
            return 1;
        }
    }
    // A slot button names a period and a slice, not yet a phase: period 2 under slice 5 sends 25,
    // and describe reduces it before choose uses it.
    for (int g = 1; g <= 4; ++g) {
        for (int k = 1; k <= 8; ++k) {
            if (ids::kSlotButtons[g - 1][k - 1] == id) {
                choose(c, g * 10 + k);
                return 1;
            }
        }
    }
    return 0;
}

// Runs the dialog for all blocks and returns true when its codes were written to the tables. The
// current block is preselected only if it is selected in the editor and its row exists; otherwise
// -1 is passed.
bool TimingDialogs::open_timing_dialog() {
    auto& model = m();
    const int row = model.tables.current_block_row;
    const bool current = editor_.block_selected && row >= 0 && row < model.tables.block_count;
    slices_.assign_sample_codes(model.tables, model.types, current ? row : -1);
    const int result = dialogs_.run(timing_template(), [this](DialogControls& c, DialogEvent e, int id) {
        return timing_dialog_proc(c, e, id);
    });
    // The codes tried out are simply left in slices_; the next opening fills it from the tables
    // again.
    if (result != 1) {
        return false;
    }
    // Begun only after OK and committed after the tables are written, so Cancel starts no edit.
    auto edit = model.project.begin_edit();
    slices_.apply_sample_codes(model.tables);
    if (editor_.send_command) {
        editor_.send_command(cmd::kRepaint);
    }
    edit.commit();
    return true;
}

// ---- dialog 5015: sample time of one block ----

DialogTemplate TimingDialogs::sample_time_template() const {
    DialogTemplate t;
    t.id = 5015;
    t.caption = "Timing";
    t.width = 236;
    t.height = 92;
    const char* const periods[4] = {"100 ms", "200 ms", "400 ms", "800 ms"};
    for (int g = 0; g < 4; ++g) {
        // These are check controls that behave as two sets of radio buttons, because
        // show_phase_labels sets the marks of both sets anew after each choice.
        t.controls.push_back({ControlKind::check, ids::kFirstGroupRadio + g, periods[g], 6, 6 + g * 12, 50, 10});
    }
    for (int p = 0; p < 8; ++p) {
        t.controls.push_back({ControlKind::check, ids::kFirstPhaseRadio + p, std::string(1, kPhaseLabels[p]),
                              62 + p * 21, 6, 20, 10});
    }
    t.controls.push_back({ControlKind::label, ids::kSliceLoadText, "", 62, 24, 168, 9});
    t.controls.push_back({ControlKind::label, ids::kRunTimeText, "", 62, 36, 168, 9});
    t.controls.push_back({ControlKind::default_button, kIdOk, "OK", 120, 72, 50, 14});
    t.controls.push_back(
        {ControlKind::button, kIdCancel, std::string(platform::load_string(language(), 4074)), 178, 72, 50, 14});
    // Both coordinates must be set: a position with x = 0 or y = 0 is not passed on.
    if (position_.first != 0 && position_.second != 0) {
        t.screen_position = position_;
    }
    return t;
}

// Shows tens_, phases_ and phase_index_ in the controls. Phases the period does not have get a
// blank label but keep their control; a click on one is taken back to "A" by
// sample_time_dialog_proc.
void TimingDialogs::show_phase_labels(DialogControls& c) {
    const int g = tens_ / 10;
    for (int i = 0; i < 4; ++i) {
        c.set_checked(ids::kFirstGroupRadio + i, i + 1 == g);
    }
    for (int p = 0; p < 8; ++p) {
        c.set_text(ids::kFirstPhaseRadio + p, p < phases_ ? std::string(1, kPhaseLabels[p]) : std::string(" "));
        c.set_checked(ids::kFirstPhaseRadio + p, p == phase_index_);
    }
}

// Tries the shown code on the selected block and shows the highest load among the slices it would
// run in. At 200 ms, phase B has index 1 and steps by 2, so slice indexes 1, 3, 5 and 7 are
// compared. The group loads are recomputed before the slice loads.
void TimingDialogs::update_sample_load(DialogControls& c) {
    slices_.set_code(slices_.selected_number(), tens_ + phase_index_ + 1);
    slices_.recompute_group_loads();
    slices_.compute_slice_loads();
    float load = 0.0f;
    for (int i = phase_index_; i < model::kSliceCount; i += phases_) {
        load = std::max(load, slices_.slice_load(i));
    }
    c.set_text(ids::kSliceLoadText, platform::format_c("%s %.1f%%", std::string(platform::load_string(language(), 116)).c_str(),
                                                       static_cast<double>(load)));
}

int TimingDialogs::sample_time_dialog_proc(DialogControls& c, DialogEvent e, int id) {
    if (e == DialogEvent::init) {
        int code = slices_.get_sample_code();
        // A code without a period digit starts as 100 ms, phase A.
        if (code < 10) {
            code = 11;
        }
        // Codes above the last period fall back to 800 ms, so 53 starts as 43. The code 25 keeps
        // its period, but its phase index 4 is beyond the two phases and becomes 0, giving 21.
        const int g = std::clamp(code / 10, 1, 4);
        tens_ = g * 10;
        phases_ = model::phase_count(g);
        phase_index_ = code % 10 - 1;
        // A phase the group does not have starts at "A", as a later group change would.
        if (phase_index_ < 0 || phase_index_ >= phases_) {
            phase_index_ = 0;
        }
        show_phase_labels(c);
        const int number = slices_.selected_number();
        const float run_time = number >= 0 ? slices_.entry(number).run_time : 0.0f;
        c.set_text(ids::kRunTimeText, platform::format_c("%s %.1f%%", std::string(platform::load_string(language(), 117)).c_str(),
                                                         static_cast<double>(run_time)));
        update_sample_load(c);
        return 1;
    }
    if (id == kIdOk) {
        // Puts the digits together again, for example 20 + 1 + 1 = 22 for 200 ms, phase B.
        // choose_sample_code reads the code back once the dialog has ended.
        slices_.set_result_code(tens_ + phase_index_ + 1);
        c.end(1);
        return 1;
    }
    if (id == kIdCancel) {
        c.end(0);
        return 1;
    }
    if (id >= ids::kFirstGroupRadio && id < ids::kFirstGroupRadio + 4) {
        const int g = id - ids::kFirstGroupRadio + 1;
        tens_ = g * 10;
        phases_ = model::phase_count(g);
    } else if (id >= ids::kFirstPhaseRadio && id < ids::kFirstPhaseRadio + 8) {
        phase_index_ = id - ids::kFirstPhaseRadio;
    } else {
        return 0;
    }
    // Covers both branches: a change to a period with fewer phases, such as from 800 ms E to 200
    // ms, and a click on a blank phase.
    if (phase_index_ >= phases_) {
        phase_index_ = 0;
    }
    show_phase_labels(c);
    update_sample_load(c);
    return 1;
}

// Sets the sample time of the current block directly in its table row. Returns true after OK, even
// if the code is the one the block already had, and false on Cancel or when the block does not
// qualify.
bool TimingDialogs::sample_time_command() {
    auto& model = m();
    const int row = model.tables.current_block_row;
    if (row < 0 || row >= model.tables.block_count) {
        return false;
    }
    auto& b = model.tables.row(row);
    // The upper limit is the one fill uses for its entries in slices_, so a number past it is
    // refused before the dialog opens.
    if (b.block_number < 100 || b.block_number >= model::kLoadNumbers) {
        return false;
    }
    const auto code = choose_sample_code(b.sample_code);
    if (code) {
        b.sample_code = *code;
        model.project.set_project_modified(1);
    }
    if (editor_.send_command) {
        editor_.send_command(cmd::kRepaint);
    }
    return code.has_value();
}

// Runs the sample-time dialog for the current block, starting at the given code, and returns the
// chosen code or none on Cancel. It leaves the tables alone; writing the code is up to the caller.
std::optional<int> TimingDialogs::choose_sample_code(int code) {
    auto& model = m();
    const int row = model.tables.current_block_row;
    // The load model is rebuilt so the slice loads count this block at the code shown.
    slices_.assign_sample_codes(model.tables, model.types, row >= 0 && row < model.tables.block_count ? row : -1);
    // Follows the rebuild because the given code may differ from the one in the table, and the
    // dialog starts from this one.
    slices_.set_sample_code(code);
    const int result = dialogs_.run(sample_time_template(), [this](DialogControls& c, DialogEvent e, int id) {
        return sample_time_dialog_proc(c, e, id);
    });
    // The position serves for one opening only, and is dropped on Cancel as well as on OK.
    position_ = {0, 0};
    if (result != 1) {
        return std::nullopt;
    }
    return slices_.get_sample_code();
}

} // namespace zm::editor
