// The timing dialog for all blocks and the sample-time dialog for one block, with the
// commands that apply their result.
#include "tool/sheet/dialogs/timing_dialogs.h"

#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "sheet_fixture.h"

using namespace zm::editor;
using namespace zm::editor::test;
namespace model = zm::model;
using zm::platform::DialogEvent;
using zm::platform::FakeDialogControls;
using zm::platform::kIdCancel;
using zm::platform::kIdOk;
using zm::platform::ScriptedDialogs;
namespace timing = zm::editor::timing_ids;

namespace {

constexpr int kAinpType = 1;    // one text
constexpr int kMathType = 20;   // no text
constexpr int kShrink = 40; // made fixed below

// Blocks 100 (code 27, not valid), 101 (no code), 102 (100 ms) and a fixed block 300.
struct Timing : SheetOn {
    // The order of these members matters: the editor needs the sheet built by the base, and the
    // dialogs need both the editor and the script.
    SheetEditor ed{*sheet};
    ScriptedDialogs dialogs;
    TimingDialogs td{ed, dialogs};
    std::vector<int> sent;
    int r100 = 0, r101 = 0, r102 = 0, r300 = 0;
    Timing() : SheetOn(7) {
        m().project.allocate_project_memory();
        ed.send_command = [this](int c) { sent.push_back(c); };
        auto& types = m().types;
        // Run times are in tenths of a percent, so 100 is 10 % of a slice. They are set before any
        // block is added and decide every load the tests expect.
        types.set_function_run_time(kAinpType, 100, 0);  // 10 %
        types.set_function_run_time(kMathType, 250, 0);  // 25 %
        types.set_function_run_time(kShrink, 50, 3); // 5 %, every slice
        r100 = coded(kAinpType, 100, 27);
        r101 = coded(kMathType, 101, 0);
        r102 = coded(kMathType, 102, 11);
        r300 = coded(kShrink, 300, 0);
        name(r100, "Feed");
    }
    // Writes the code straight into the row, past the dialogs, so that values they would not
    // produce, such as 27, can be stored too. A code is the group's digit followed by the phase:
    // 11 is 100 ms, 21 and 22 are 200 ms, 31 to 34 are 400 ms and 41 to 48 are 800 ms.
    int coded(int type, int number, int code) {
        const int row = block(type, number, 100, 100 + number);
        t().row(row).sample_code = code;
        return row;
    }
    // The commands start from the current row, and the selection flag has to agree with it.
    void current(int row) {
        t().current_block_row = row;
        ed.block_selected = true;
    }
    // Drives the dialog procedure by hand, so a test can look at the controls between two presses.
    // The codes must be read into the slices before init, because init fills the lists and loads
    // from them. A key_row of -1 preselects no block.
    std::unique_ptr<FakeDialogControls> open_timing(int key_row) {
        td.slices().assign_sample_codes(t(), m().types, key_row);
        auto c = std::make_unique<FakeDialogControls>(td.timing_template());
        td.timing_dialog_proc(*c, DialogEvent::init, 0);
        return c;
    }
    void press(FakeDialogControls& c, int id) { td.timing_dialog_proc(c, DialogEvent::command, id); }
    // Changing the selection does not tell the dialog by itself; the command that follows does.
    // Entry -1 clears the selection.
    void pick(FakeDialogControls& c, int list, int entry) {
        c.set_list_selection(list, entry);
        press(c, list);
    }
};

} // namespace

TEST(TimingDialog, ListsUnassignedAndChosenGroupWithLoads) {
    Timing f;
    auto c = f.open_timing(f.r102);
    EXPECT_EQ(f.td.chosen_code(), 11);
    EXPECT_EQ(c->text(timing::kDescription), "Sampling time = 100ms in all 8 time slots");
    // Invalid and missing codes are unassigned; the fixed block is never listed.
    EXPECT_EQ(c->list(timing::kUnassignedList),
              (std::vector<std::string>{"100 AINP   10.00% Feed", "101 MATH   25.00% "}));
    // Only block 102 holds code 11. The load shown for the group is its 25 % plus 5 % for the
    // fixed block, while the unassigned blocks add nothing.
    EXPECT_EQ(c->list(timing::kGroupList), (std::vector<std::string>{"102 MATH   25.00% "}));
    EXPECT_EQ(c->list_selection(timing::kGroupList), 0);
    // The preselected block shows as picked: its line, and a group's button moves it.
    EXPECT_EQ(c->text(timing::kSelectionText), "Selected =102 MATH   25.00%--");
    // The fixed block counts in the 100 ms group and in every slice.
    EXPECT_EQ(c->text(timing::kGroupButtons[0]), ">>100ms/1,2,3,4,5,6,7,8<<");
    EXPECT_EQ(c->text(timing::kGroupLoadTexts[0]), ">>30.0%<<");
    EXPECT_EQ(c->text(timing::kGroupLoadTexts[1]), "0.0%");
    for (int id : timing::kSliceLoadTexts) {
        EXPECT_EQ(c->text(id), "30.0%") << id;
    }
    // The group buttons run in code order: 0 is 11, 1 and 2 are 21 and 22, 3 to 6 are 31 to 34,
    // and 7 to 14 are 41 to 48. Button 14 therefore moves the preselected block to code 48 and
    // shows that group.
    f.press(*c, timing::kGroupButtons[14]); // 800/8
    EXPECT_EQ(c->list(timing::kGroupList), (std::vector<std::string>{"102 MATH   25.00% "}));
}

TEST(TimingDialog, NoGroupChosenShowsTheHint) {
    Timing f;
    auto c = f.open_timing(-1);
    EXPECT_EQ(f.td.chosen_code(), -1);
    EXPECT_EQ(c->text(timing::kDescription), "No sampling time selected");
    EXPECT_TRUE(c->list(timing::kGroupList).empty());
    // Block 102 keeps its group although no group is shown, so it must not slip into the
    // unassigned list.
    EXPECT_EQ(c->list(timing::kUnassignedList).size(), 2u);
}

TEST(TimingDialog, SelectionTextNamesTheBlock) {
    Timing f;
    auto c = f.open_timing(-1);
    f.pick(*c, timing::kUnassignedList, 0);
    // A named block shows its name in place of its type; one without a text shows the type and
    // ends in two dashes.
    EXPECT_EQ(c->text(timing::kSelectionText), "Selected =100 Feed   10.00% ");
    f.pick(*c, timing::kUnassignedList, 1);
    EXPECT_EQ(c->text(timing::kSelectionText), "Selected =101 MATH   25.00%--");
    f.pick(*c, timing::kUnassignedList, -1);
    EXPECT_EQ(c->text(timing::kSelectionText), "");
    // Several: their count; a group's button moves them all.
    c->select_entries(timing::kUnassignedList, {1, 0});
    f.press(*c, timing::kUnassignedList);
    EXPECT_EQ(c->text(timing::kSelectionText), "2 Selected ");
    f.press(*c, timing::kGroupButtons[14]);
    EXPECT_EQ(c->list(timing::kGroupList).size(), 2u);
    EXPECT_TRUE(c->list(timing::kUnassignedList).empty());
}

TEST(TimingDialog, SlotButtonAssignsThePhaseRunningInThatSlice) {
    Timing f;
    auto c = f.open_timing(-1);
    f.pick(*c, timing::kUnassignedList, 0);
    // "2" under slice 7.
    f.press(*c, timing::kSlotButtons[1][6]);
    EXPECT_EQ(f.td.chosen_code(), 21);
    EXPECT_EQ(c->text(timing::kDescription), "Sampling time = 200ms in the time slots 1,3,5,7");
    EXPECT_EQ(c->list(timing::kGroupList), (std::vector<std::string>{"100 AINP   10.00% Feed"}));
    EXPECT_EQ(c->list(timing::kUnassignedList), (std::vector<std::string>{"101 MATH   25.00% "}));
    EXPECT_EQ(c->text(timing::kSelectionText), "");
    // Slice 1 now carries 25 + 5 + 10 = 40 %; slice 2 is outside the phase and stays at 30 %.
    EXPECT_EQ(c->text(timing::kSliceLoadTexts[0]), "40.0%");
    EXPECT_EQ(c->text(timing::kSliceLoadTexts[1]), "30.0%");
    // Without a selection a button only chooses the group to show.
    f.press(*c, timing::kGroupButtons[0]);
    EXPECT_EQ(c->list(timing::kGroupList), (std::vector<std::string>{"102 MATH   25.00% "}));
    EXPECT_EQ(c->list(timing::kUnassignedList).size(), 1u);
}

TEST(TimingDialog, OkAppliesAndUnassignedBlocksGetZero) {
    Timing f;
    // Answers are used up in order: pick block 100, move it to code 48, confirm. The pick in the
    // other list also drops the preselected block 102, which is why that one keeps code 11 below.
    f.dialogs.script({{}, timing::kUnassignedList, {{timing::kUnassignedList, 0}}});
    f.dialogs.script({{}, timing::kGroupButtons[14]}); // 800/8
    f.dialogs.script({{}, kIdOk});
    f.current(f.r102);
    EXPECT_TRUE(f.td.open_timing_dialog());
    EXPECT_EQ(f.t().row(f.r100).sample_code, 48);
    // OK writes 0 for a block without a group. The fixed block keeps its 0 as well, since it is
    // never assigned.
    EXPECT_EQ(f.t().row(f.r101).sample_code, 0);
    EXPECT_EQ(f.t().row(f.r102).sample_code, 11);
    EXPECT_EQ(f.t().row(f.r300).sample_code, 0);
    // One command for the whole dialog, not one per changed row.
    EXPECT_EQ(f.sent, std::vector<int>{142});
    EXPECT_EQ(f.m().project.set_project_modified(-1), 1);
}

TEST(TimingDialog, CancelLeavesEveryRow) {
    Timing f;
    f.dialogs.script({{}, timing::kGroupList, {{timing::kGroupList, 0}}});
    // Button 3 stands for code 31; the move happens only in the slices and is dropped with Cancel.
    f.dialogs.script({{}, timing::kGroupButtons[3]});
    f.dialogs.script({{}, kIdCancel});
    f.current(f.r102);
    EXPECT_FALSE(f.td.open_timing_dialog());
    // The invalid 27 still being there shows that no row was written, since OK would have replaced
    // it with 0.
    EXPECT_EQ(f.t().row(f.r100).sample_code, 27);
    EXPECT_EQ(f.t().row(f.r101).sample_code, 0);
    EXPECT_EQ(f.t().row(f.r102).sample_code, 11);
    EXPECT_TRUE(f.sent.empty());
}

// Block 100 in 800 ms phase 3 at 90 %: slice 3 carries 100 ms 25 %, fixed 5 % and it.
TEST(TimingDialog, ChartAndColoursShowTheOverloadedSliceAndTheChosenSlots) {
    Timing f;
    // Must come before the dialog is opened, so that the loads are worked out with 90 %: slice 3
    // gets 25 + 5 + 90 = 120 %, the others stay at 30 %.
    f.m().types.set_function_run_time(kAinpType, 900, 0);
    f.t().row(f.r100).sample_code = 43;
    auto c = f.open_timing(f.r100);
    ASSERT_EQ(f.td.chosen_code(), 43);
    const zm::platform::Rgb red = zm::platform::rgb(255, 0, 0), cyan = zm::platform::rgb(0, 255, 255);
    const zm::platform::Rgb yellow = zm::platform::rgb(255, 255, 0), green = zm::platform::rgb(0, 255, 0);
    for (int k = 0; k < 8; ++k) {
        const auto [text, back] = c->colours(timing::kSliceLoadTexts[k]);
        // No value means the control keeps its default colours; only the slice above 100 % gets
        // its own pair.
        EXPECT_EQ(text, k == 2 ? std::optional(cyan) : std::nullopt) << k;
        EXPECT_EQ(back, k == 2 ? std::optional(red) : std::nullopt) << k;
    }
    EXPECT_EQ(c->text(timing::kSliceLoadTexts[2]), "120.0%");
    // The chosen group's load text, magenta on green.
    EXPECT_EQ(c->colours(timing::kGroupLoadTexts[9]).second, std::optional(green));
    EXPECT_EQ(c->colours(timing::kGroupLoadTexts[0]).second, std::nullopt);
    // Code 43 runs only in slice 3: the "8" button under it is marked, no other.
    for (int g = 0; g < 4; ++g) {
        for (int k = 0; k < 8; ++k) {
            // Row 3 holds the 800 ms buttons, where each phase runs in one slice; phase 3 is the
            // column with index 2.
            const bool marked = g == 3 && k == 2;
            EXPECT_EQ(c->colours(timing::kSlotButtons[g][k]).second, marked ? std::optional(yellow) : std::nullopt)
                << g << " " << k;
        }
    }
    // Code 11 runs in every slice: all eight "1" buttons. The preselected block is let go
    // first (a Ctrl click on it), so that the button only chooses the group to show.
    f.pick(*c, timing::kGroupList, -1);
    f.press(*c, timing::kGroupButtons[0]);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(c->colours(timing::kSlotButtons[0][k]).second, std::optional(yellow)) << k;
        // The earlier mark under slice 3 has to go when another group is chosen.
        EXPECT_EQ(c->colours(timing::kSlotButtons[3][k]).second, std::nullopt) << k;
    }

    // The chart over the background: one line per slice, red and wide for slice 3;
    // at the bottom per slice the column (green) and its load bars, the total in red.
    RecordingDc dc;
    ASSERT_TRUE(c->paint(timing::kChart, dc, 686, 516));
    std::vector<DrawnLine> marks;
    for (const auto& l : dc.lines) {
        // White lines are left out, so that what remains is one line per slice, in slice order.
        if (l.pen.color != zm::platform::rgb(255, 255, 255)) {
            marks.push_back(l);
        }
    }
    ASSERT_EQ(marks.size(), 8u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(marks[static_cast<std::size_t>(k)].pen.color, k == 2 ? red : zm::platform::rgb(0, 0, 0)) << k;
        EXPECT_EQ(marks[static_cast<std::size_t>(k)].pen.width, k == 2 ? 4 : 2) << k;
    }
    // Integer division: 684 / 8 gives 85, and the bar has to match that rounded width exactly.
    const int column = (686 - 2) / 8;
    int full_red = 0;
    for (const auto& [r, colour] : dc.rectangles) {
        EXPECT_EQ(r.bottom, 516);
        // The red total bars of the other slices are narrower than the column, so the width test
        // counts only the overloaded one.
        if (colour == red && r.width() == column) {
            ++full_red; // the overloaded slice's bar fills its column
        }
    }
    EXPECT_EQ(full_red, 1);
    // Texts 1245 and 1246, yellow on deep blue.
    EXPECT_EQ(c->colours(timing::kDescription), std::pair(std::optional(yellow), std::optional(zm::platform::rgb(0, 0, 255))));
}

TEST(TimingDialog, BackgroundClickUnassignsTheSelectionRightClickRepaintsF2Helps) {
    Timing f;
    std::vector<int> helped;
    f.td.open_help = [&](int context) { helped.push_back(context); };
    auto c = f.open_timing(f.r102);
    f.pick(*c, timing::kGroupList, 0); // block 102, 100 ms
    // Taken after the pick, which may itself have repainted the chart; only the difference made by
    // the right click counts.
    const int repaints = c->repaints(timing::kChart);
    f.td.timing_dialog_proc(*c, DialogEvent::right_click, timing::kChart);
    EXPECT_EQ(c->repaints(timing::kChart), repaints + 1);
    EXPECT_EQ(c->list(timing::kGroupList).size(), 1u) << "a right click moves nothing";
    // A left click on the background takes the selected block out of its group and so out of the
    // loads: slice 1 falls from 30 % to the 5 % of the fixed block.
    f.td.timing_dialog_proc(*c, DialogEvent::click, timing::kChart);
    EXPECT_TRUE(c->list(timing::kGroupList).empty());
    EXPECT_EQ(c->list(timing::kUnassignedList),
              (std::vector<std::string>{"100 AINP   10.00% Feed", "101 MATH   25.00% ", "102 MATH   25.00% "}));
    EXPECT_EQ(c->text(timing::kSliceLoadTexts[0]), "5.0%");
    f.td.timing_dialog_proc(*c, DialogEvent::key, 2);
    EXPECT_EQ(helped, std::vector<int>{120});
    // The background is the first control, under every other one, and hears clicks.
    const auto t = f.td.timing_template();
    // A control placed ahead of the chart would end up beneath it and could not be reached by a
    // click.
    EXPECT_EQ(t.controls.front().id, timing::kChart);
    EXPECT_TRUE(t.controls.front().tells_click);
    EXPECT_EQ(t.function_keys, std::vector<int>{2});
    // With OK block 102 leaves its group.
    f.dialogs.script({{}, timing::kGroupList, {{timing::kGroupList, 0}}});
    // The last field replaces the usual command with a click, so the scripted run takes the same
    // path as the call made by hand above.
    f.dialogs.script({{}, timing::kChart, {}, {}, DialogEvent::click});
    f.dialogs.script({{}, kIdOk});
    f.current(f.r102);
    EXPECT_TRUE(f.td.open_timing_dialog());
    EXPECT_EQ(f.t().row(f.r102).sample_code, 0);
}

TEST(SampleTimeDialog, GroupAndPhaseMakeTheCode) {
    Timing f;
    // Shares slice 3 with the code chosen below, so the load text has to include a block other
    // than the edited one.
    f.coded(kMathType, 103, 43);
    const int row = f.coded(kAinpType, 104, 32);
    f.current(row);
    // The block starts at 32, 400 ms phase B. Changing the group keeps the phase and gives 42;
    // choosing C afterwards gives 43.
    f.dialogs.script({{}, timing::kFirstGroupRadio + 3}); // 800 ms keeps phase B
    f.dialogs.script({{}, timing::kFirstPhaseRadio + 2}); // C
    f.dialogs.script({{}, kIdOk});
    EXPECT_TRUE(f.td.sample_time_command());
    EXPECT_EQ(f.t().row(row).sample_code, 43);
    // The last showing holds the texts as they stood after both choices.
    const auto& shown = f.dialogs.shown().back();
    EXPECT_EQ(shown.id, 5015);
    EXPECT_EQ(shown.texts.at(timing::kRunTimeText), "Module run time = 10.0%");
    // Slice 3: 100 ms 25 %, fixed 5 %, block 103 25 % and this block 10 %.
    EXPECT_EQ(shown.texts.at(timing::kSliceLoadText), "Time slot load = 65.0%");
    // All eight phases carry a letter here, because the 800 ms group has eight of them.
    EXPECT_EQ(shown.texts.at(timing::kFirstPhaseRadio + 7), "H");
    EXPECT_EQ(f.sent, std::vector<int>{142});
}

TEST(SampleTimeDialog, FewerPhasesFallBackToA) {
    Timing f;
    const int row = f.coded(kAinpType, 104, 48);
    f.current(row);
    // Does by hand what has to come before the dialog is shown: the slices need the codes of all
    // blocks and the code being edited before init reads them.
    f.td.slices().assign_sample_codes(f.t(), f.m().types, row);
    f.td.slices().set_sample_code(48);
    FakeDialogControls c(f.td.sample_time_template());
    f.td.sample_time_dialog_proc(c, DialogEvent::init, 0);
    EXPECT_TRUE(c.checked(timing::kFirstPhaseRadio + 7));
    // Radio 1 is the 200 ms group, which has two phases. Phase H does not exist there, so the
    // choice goes back to A instead of producing 28.
    f.td.sample_time_dialog_proc(c, DialogEvent::command, timing::kFirstGroupRadio + 1);
    EXPECT_TRUE(c.checked(timing::kFirstGroupRadio + 1));
    EXPECT_TRUE(c.checked(timing::kFirstPhaseRadio));
    EXPECT_FALSE(c.checked(timing::kFirstGroupRadio + 3));
    // Letters beyond the group's phases turn into blanks, while the radios themselves remain and
    // can still be pressed.
    const std::vector<std::string> labels{"A", "B", " ", " ", " ", " ", " ", " "};
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(c.text(timing::kFirstPhaseRadio + p), labels[static_cast<std::size_t>(p)]) << p;
    }
    // A phase the group lacks is not taken.
    f.td.sample_time_dialog_proc(c, DialogEvent::command, timing::kFirstPhaseRadio + 5);
    EXPECT_TRUE(c.checked(timing::kFirstPhaseRadio));
    f.td.sample_time_dialog_proc(c, DialogEvent::command, kIdOk);
    // 200 ms with phase A. The result is read from the slices; this test does not look at the row.
    EXPECT_EQ(f.td.slices().get_sample_code(), 21);
}

TEST(SampleTimeDialog, StoredCodesOutsideTheGroupsStartAt100msPhaseA) {
    for (int stored : {0, 5, 27}) {
        Timing f;
        const int row = f.coded(kAinpType, 104, stored);
        f.current(row);
        f.dialogs.script({{}, kIdOk});
        EXPECT_TRUE(f.td.sample_time_command()) << stored;
        // Code 27 names an existing group with a phase it lacks, so the group is kept and the
        // phase becomes A: 21. Codes 0 and 5 name no group and start at 11.
        EXPECT_EQ(f.t().row(row).sample_code, stored == 27 ? 21 : 11) << stored;
    }
}

TEST(SampleTimeDialog, OnlyBlocksNumbered100AndAboveAndCancelKeepsTheCode) {
    Timing f;
    // Number 99 has a valid code and a current row, so only its number can be the reason for the
    // refusal, which comes before any dialog is shown.
    const int low = f.coded(kAinpType, 99, 11);
    f.current(low);
    EXPECT_FALSE(f.td.sample_time_command());
    EXPECT_TRUE(f.dialogs.shown().empty());
    f.current(f.r102);
    // Moves the choice to 400 ms before cancelling; without a change, an unaltered 11 would prove
    // nothing.
    f.dialogs.script({{}, timing::kFirstGroupRadio + 2});
    f.dialogs.script({{}, kIdCancel});
    EXPECT_FALSE(f.td.sample_time_command());
    EXPECT_EQ(f.t().row(f.r102).sample_code, 11);
}
