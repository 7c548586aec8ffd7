// The parameter grid without widgets: records, texts, choice lists, pictures, widths and
// outline states in the profile, and the answers to the user's actions.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "platform/grid/param_grid.h"

namespace zm::platform {
namespace {

// Drives the grid model directly, calling the methods a view would call for edits, clicks, key
// presses and resizes, and then reads back cells, record strings and reported changes. Cells point
// by number to records taken on demand, and a record's text holds the choice list or the picture
// parameters. This helper collects the row, column and type of each reported change, in order. The
// profile tests let two grids share one in-memory profile, so that what the first saves the second
// must load; the profile names are set before anything is loaded or saved.
struct Changes {
    std::vector<std::tuple<int, int, int>> seen;
    CParamGrid::CellChanged callback() {
        // The lambda keeps a pointer to this object, which must therefore outlive the grid's last
        // report and not be moved.
        return [this](int r, int c, int t) { seen.emplace_back(r, c, t); };
    }
};

TEST(ParamGrid, FreedRecordsAreReusedLastFreedFirst) {
    CParamGrid g;
    g.SetCols(2);
    g.SetRows(4);
    // Each user value makes its cell take a record, so rows 1 to 3 hold three.
    for (int r = 1; r < 4; ++r) g.SetCellUserValue(r, 1, 10 * r);
    const int third = g.cell(3, 1).record;
    const int second = g.cell(2, 1).record;
    ASSERT_EQ(g.record_count(), 3u);
    g.SetRows(3);
    EXPECT_EQ(g.free_records(), (std::vector<std::int32_t>{third}));
    g.SetRows(0); // below the fixed row: ignored
    // The maximum itself is already refused, so the grid keeps its 3 rows.
    g.SetRows(CParamGrid::kMaxCount);
    EXPECT_EQ(g.rows(), 3);
    // Row 1 is freed before row 2, which leaves row 2's record at the end of the free list, behind
    // those of rows 3 and 1.
    g.SetRows(1);
    g.SetRows(4);
    // Row 2 was freed last, so the first record taken again is its number.
    g.SetCellUserValue(3, 0, 7);
    EXPECT_EQ(g.cell(3, 0).record, second);
    EXPECT_EQ(g.GetCellUserValue(3, 0), 7);
    EXPECT_EQ(g.GetCellUserValue(2, 1), 0) << "a reused record starts afresh";
    EXPECT_EQ(g.record_count(), 3u);
    // The fixed row carries no user value.
    g.SetCellUserValue(0, 0, 5);
    EXPECT_EQ(g.GetCellUserValue(0, 0), 0);
}

TEST(ParamGrid, TextOfTheCellBeingTypedIsSpared) {
    CParamGrid g;
    g.SetCols(3);
    g.SetRows(3);
    g.SetCellEditable(-1, -1, true);
    g.SetCellType(2, 2, kCellChoice);
    // The list pointer may be null when the caller wants no choice list.
    ASSERT_TRUE(g.BeginEdit(1, 1, nullptr));
    g.SetCellText(-1, -1, "x");
    EXPECT_EQ(g.GetCellText(1, 1), "");
    EXPECT_EQ(g.GetCellText(1, 2), "x");
    EXPECT_EQ(g.GetCellText(0, 0), "") << "the fixed row is not in the range";
    // Ending the edit lifts the protection, so the next write to this cell takes effect.
    g.EditEnded(1, 1, std::string("typed"));
    g.SetCellText(1, 1, "later");
    EXPECT_EQ(g.GetCellText(1, 1), "later");
    // Outside the grid nothing happens.
    g.SetCellText(3, 0, "no");
    g.SetCellText(-2, 0, "no");
    EXPECT_EQ(g.GetCellText(3, 0), "");
}

TEST(ParamGrid, RowTextsSplitRepeatAndMerge) {
    CParamGrid g;
    g.SetCols(5);
    g.SetRows(3);
    g.SetRowTexts(0, 0, "Name|Description|Value|on|Range", 1, 0, false);
    EXPECT_EQ(g.GetCellText(0, 4), "Range");
    EXPECT_FALSE(g.row_merged(0));
    g.SetRowTexts(1, 1, "a||b", 1, 0, true);
    EXPECT_EQ(g.GetCellText(1, 1), "a");
    EXPECT_EQ(g.GetCellText(1, 2), " ");
    EXPECT_EQ(g.GetCellText(1, 3), "b");
    EXPECT_EQ(g.GetCellText(1, 4), "b") << "a missing field repeats the one before";
    EXPECT_TRUE(g.row_merged(1));
    // Fields are taken in groups of two, the second of each: 1, 3 and 5 for columns 0 to 2.
    // Without repeating, column 3 stays empty.
    g.SetRowTexts(2, 0, "0|1|2|3|4|5", 2, 1, false);
    EXPECT_EQ(g.GetCellText(2, 0), "1");
    EXPECT_EQ(g.GetCellText(2, 1), "3");
    EXPECT_EQ(g.GetCellText(2, 2), "5");
    EXPECT_EQ(g.GetCellText(2, 3), "");
    // A decimal comma is read like a point.
    g.SetCellText(2, 4, "1,5");
    EXPECT_DOUBLE_EQ(g.GetCellFloat(2, 4), 1.5);
}

TEST(ParamGrid, TypesSetCheckStatesAndRecordTexts) {
    CParamGrid g;
    g.SetCols(6);
    g.SetRows(2);
    // Column and type are the same number here, so the type constants serve as column indexes
    // below.
    for (int c = 0; c < 6; ++c) g.SetCellType(1, c, c);
    EXPECT_EQ(g.cell(1, kCellText).check, kCheckNone);
    EXPECT_EQ(g.cell(1, kCellCheck).check, kUnchecked);
    EXPECT_EQ(g.find_record(1, kCellChoice)->text, "FFFFFFFF");
    EXPECT_EQ(g.find_record(1, kCellBar)->text, "0;0;100;0;-2147483640;0");
    EXPECT_EQ(g.find_record(1, kCellLamp)->text, "0;0;0;0;-2147483640;0");
    // A check mark only where a box shows.
    g.SetCellCheck(1, kCellCheck, true);
    g.SetCellCheck(1, kCellText, true);
    EXPECT_TRUE(g.IsCellChecked(1, kCellCheck));
    EXPECT_FALSE(g.IsCellChecked(1, kCellText));
    // A cell in the fixed row is not valid for a type; whole rows are.
    g.SetCellType(0, 0, kCellCheck);
    EXPECT_EQ(g.GetCellType(0, 0), 0);
    EXPECT_FALSE(g.IsValidCell(0, 0, true));
    // Row -1 is accepted only when the last argument allows whole rows; -2 is refused even then.
    EXPECT_TRUE(g.IsValidCell(-1, 2, true));
    EXPECT_FALSE(g.IsValidCell(-1, 2, false));
    EXPECT_FALSE(g.IsValidCell(1, 6, true));
    EXPECT_FALSE(g.IsValidCell(-2, 0, true));
}

TEST(ParamGrid, ChoiceListsSelectCountAndOpenTheirEditor) {
    CParamGrid g;
    g.SetCols(3);
    g.SetRows(2);
    Changes changes;
    g.SetCellChangedCallback(changes.callback());
    g.SetCellType(1, 2, kCellChoice);
    g.SetCellEditable(1, 2, true);
    std::string list;
    // The list begins after eight digits and a bar, at the tenth character. A fresh choice record
    // has only the eight digits, so the editor gets a single blank.
    ASSERT_TRUE(g.BeginEdit(1, 2, &list));
    EXPECT_EQ(list, " ") << "a record text shorter than ten characters";
    g.CancelEdit();
    g.InsertChoice(1, 2, 3, "3: three");
    g.InsertChoice(1, 2, 7, "7: seven");
    EXPECT_EQ(g.ChoiceCount(1, 2), 2);
    // -1 tells a cell that is no choice list from an empty list, which counts 0.
    EXPECT_EQ(g.ChoiceCount(1, 1), -1);
    EXPECT_EQ(g.GetChosenValue(1, 2), -1);
    g.SelectChoice(1, 2, 7, false);
    EXPECT_EQ(g.GetChosenValue(1, 2), 7);
    EXPECT_EQ(g.GetCellText(1, 2), "7: seven");
    g.SelectChoice(1, 2, 9, false);
    EXPECT_EQ(g.GetChosenValue(1, 2), 7) << "no fallback: nothing changes";
    // With the fallback on, an unknown value selects the first choice, here 3.
    g.SelectChoice(1, 2, 9, true);
    EXPECT_EQ(g.GetChosenValue(1, 2), 3);
    EXPECT_EQ(g.GetCellText(1, 2), "3: three");
    // The first eight digits are the chosen value in hexadecimal, FFFFFFFF reading as -1; each
    // choice follows as a bar, its value after a # and its text.
    EXPECT_EQ(g.find_record(1, 2)->text, "00000003|#3;3: three|#7;7: seven");

    ASSERT_TRUE(g.BeginEdit(1, 2, &list));
    EXPECT_EQ(list, "#3;3: three|#7;7: seven");
    g.ChoiceMade(7);
    // No text is passed, because the choice has already been stored and reported.
    g.EditEnded(1, 2, std::nullopt);
    EXPECT_EQ(g.GetChosenValue(1, 2), 7);
    EXPECT_EQ(changes.seen, (std::vector<std::tuple<int, int, int>>{{1, 2, kCellChoice}}))
        << "a choice reports once, the closing of its list not again";
    g.ResetChoices(1, 2);
    EXPECT_EQ(g.ChoiceCount(1, 2), 0);
}

TEST(ParamGrid, EditsReportTheirCellTypeUnlessRefused) {
    CParamGrid g;
    g.SetCols(4);
    g.SetRows(2);
    Changes changes;
    g.SetCellChangedCallback(changes.callback());
    g.SetCellType(1, 1, kCellCheck);
    g.SetCellType(1, 2, kCellButton);
    // Column -1 opens the whole row for editing; one cell is taken out again below.
    g.SetCellEditable(1, -1, true);
    std::string list;
    g.SetCellEditable(1, 3, false);
    EXPECT_FALSE(g.BeginEdit(1, 3, &list)) << "not editable";
    EXPECT_FALSE(g.editing());
    ASSERT_TRUE(g.BeginEdit(1, 2, &list));
    EXPECT_EQ(list, "...");
    // A cancelled edit reports nothing: the button's one entry below comes from its click.
    g.CancelEdit();
    g.ButtonClicked(1, 2);
    g.ButtonClicked(1, 0); // not a button
    ASSERT_TRUE(g.ToggleCheck(1, 1));
    EXPECT_TRUE(g.IsCellChecked(1, 1));
    EXPECT_FALSE(g.ToggleCheck(1, 0)) << "no box";
    ASSERT_TRUE(g.BeginEdit(1, 0, &list));
    g.EditEnded(1, 0, std::string("12"));
    EXPECT_EQ(g.GetCellText(1, 0), "12");
    EXPECT_EQ(changes.seen,
              (std::vector<std::tuple<int, int, int>>{{1, 2, kCellButton}, {1, 1, kCellCheck}, {1, 0, kCellText}}));
}

TEST(ParamGrid, ColumnWidthsFromTextAndProfile) {
    struct Case {
        const char* text;
        std::vector<int> widths;
    };
    const int d = CParamGrid::kDefaultColWidth;
    // The dots repeat the last width for the remaining columns. A zero or a non-number ends the
    // reading, so the 500 behind it is not used and the rest keep the default. Widths beyond the
    // last column are dropped.
    for (const Case& k : std::vector<Case>{
             {"900,...", {900, 900, 900, 900}},
             {"900,0,500", {900, d, d, d}},
             {"900,x,500", {900, d, d, d}},
             {"100,200,...", {100, 200, 200, 200}},
             {"1,2,3,4,5,6", {1, 2, 3, 4}},
         }) {
        CParamGrid g;
        g.SetCols(4);
        g.SetColWidths(k.text);
        std::vector<int> got;
        for (int c = 0; c < 4; ++c) got.push_back(g.col_width(c));
        EXPECT_EQ(got, k.widths) << k.text;
    }

    MemoryProfile profile;
    CParamGrid g(&profile);
    g.SetCols(3);
    g.SetProfileNames("WindowSettings", "Grid.Parameter");
    EXPECT_FALSE(g.LoadColWidths());
    // A resize by the user saves all the widths at once, the untouched columns with their default
    // of 960.
    g.UserResizedColumn(1, 1500);
    EXPECT_EQ(profile.read("WindowSettings", "Grid.Parameter.ColWidth"), std::string("960,1500,960"));
    g.SetProfileNames("WindowSettings", "Grid.Status.ColWidth");
    EXPECT_EQ(g.col_width_key(), "Grid.Status.ColWidth") << "no second ending";
    g.SaveColWidths();
    EXPECT_TRUE(profile.read("WindowSettings", "Grid.Status.ColWidth"));

    CParamGrid again(&profile);
    again.SetCols(3);
    again.SetProfileNames("WindowSettings", "Grid.Parameter");
    EXPECT_TRUE(again.LoadColWidths());
    EXPECT_EQ(again.col_width(1), 1500);

    again.RegisterLayout("small", "A|B|C", "Grid.Small", "300,...");
    again.SetRows(2);
    EXPECT_FALSE(again.ApplyLayout("none"));
    EXPECT_TRUE(again.ApplyLayout("small"));
    EXPECT_EQ(again.GetCellText(0, 2), "C");
    EXPECT_EQ(again.col_width(2), 300);
    EXPECT_EQ(again.col_width_key(), "Grid.Small.ColWidth");
}

// The bar of the default cell size at 96 pixels per inch: 960 x 285 twips is 63 x 18
// pixels, the scale 60 pixels from x 3.
TEST(ParamGrid, BarAndLampPictures) {
    CParamGrid g;
    g.SetCols(2);
    g.SetRows(2);
    g.SetCellType(1, 0, kCellBar);
    g.SetCellType(1, 1, kCellLamp);
    EXPECT_FALSE(g.cell(1, 0).picture) << "no picture until drawn";
    g.DrawBarCell(1, 0);
    // This refers into the cell's own picture, so it is read before the calls below draw it anew.
    const auto& frame = *g.cell(1, 0).picture;
    // At 15 twips to the pixel, 960 gives 64, less one.
    EXPECT_EQ(frame.width, 63);
    EXPECT_EQ(frame.height, 18);
    ASSERT_EQ(frame.fills.size(), 4u);
    EXPECT_EQ(frame.fills[3].left, 3);
    EXPECT_EQ(frame.fills[3].right, 3) << "value 0 from 0 fills nothing";

    const std::uint32_t red = 0x0000FF;
    g.SetPictureColour(1, 0, red);
    struct Case {
        double value;
        int left, right; // the bar fill, after the two marker columns
    };
    g.SetBarRange(1, 0, 0, 100, 50);
    // The value is scaled to 60 pixels and the fill runs between it and the marker for 50. 75
    // gives 45 and ends at 46; 25 gives 15 and starts at 16. 500 is held at the top of the range
    // and ends at 61, and -5 at the left edge, 3.
    for (const Case& k : std::vector<Case>{{75, 32, 46}, {25, 16, 31}, {500, 32, 61}, {-5, 3, 31}}) {
        g.SetBarValue(1, 0, k.value);
        const auto& p = *g.cell(1, 0).picture;
        ASSERT_EQ(p.fills.size(), 6u) << k.value;
        EXPECT_EQ(p.fills[3].left, 30) << "marker at r = 30";
        EXPECT_EQ(p.fills[4].left, 32);
        EXPECT_EQ(p.fills[5].left, k.left) << k.value;
        EXPECT_EQ(p.fills[5].right, k.right) << k.value;
        EXPECT_EQ(p.fills[5].colour, red);
    }
    // Refused ranges keep the last one.
    const std::string before = g.find_record(1, 0)->text;
    // Each call breaks one rule: the span is too small, the marker lies on the upper end, or the
    // marker lies below the lower end.
    g.SetBarRange(1, 0, 0, 0.0005, 0);
    g.SetBarRange(1, 0, 0, 100, 100);
    g.SetBarRange(1, 0, 10, 100, 5);
    EXPECT_EQ(g.find_record(1, 0)->text, before);

    // The same colour again draws nothing.
    g.DrawLampCell(1, 1);
    g.SetPictureColour(1, 1, red);
    const auto& lamp = *g.cell(1, 1).picture;
    ASSERT_EQ(lamp.fills.size(), 3u);
    EXPECT_EQ(lamp.fills[1].left, 18); // d = 27: 31 - 13 .. 31 + 13
    EXPECT_EQ(lamp.fills[1].right, 44);
    EXPECT_EQ(lamp.fills[2].colour, red);
    // A new background alone does not redraw the lamp, and setting the colour it already has does
    // not either, so the old background stays in the picture.
    g.SetCellBackColour(1, 1, 0x00FF00);
    g.SetPictureColour(1, 1, red);
    EXPECT_EQ(g.cell(1, 1).picture->fills[0].colour, kColourWindow) << "not redrawn";
    // A new width does redraw, and only then does the background set above appear. 1440 twips are
    // 96 pixels, less one.
    g.UserResizedColumn(1, 1440);
    EXPECT_EQ(g.cell(1, 1).picture->width, 95);
    EXPECT_EQ(g.cell(1, 1).picture->fills[0].colour, 0x00FF00u);
}

TEST(ParamGrid, F1ToolTipsAndRightClicks) {
    CParamGrid g;
    g.SetCols(2);
    g.SetRows(2);
    std::vector<int> commands;
    g.set_parent_command([&](int id) { commands.push_back(id); });
    g.KeyDown(112);
    g.KeyDown(113);
    EXPECT_EQ(commands, std::vector<int>{CParamGrid::kCommandHelp});

    int asked = 0;
    g.SetToolTipCallback([&](int r, int c, std::string& text) {
        ++asked;
        text = r == 1 ? "row " + std::to_string(r) + "/" + std::to_string(c) : "";
    });
    EXPECT_EQ(g.MouseMove(1, 1), std::string("row 1/1"));
    EXPECT_EQ(g.MouseMove(1, 1), std::string("row 1/1"));
    EXPECT_EQ(asked, 1) << "the same cell asks once";
    EXPECT_EQ(g.MouseMove(0, 1), std::string());
    // Outside the cells there is no answer at all, unlike the empty text of a cell without a tip.
    EXPECT_FALSE(g.MouseMove(-1, -1));
    EXPECT_EQ(g.tool_tip_text(), "");

    std::vector<std::pair<int, int>> clicks;
    g.SetRightClickCallback([&](int r, int c) { clicks.emplace_back(r, c); });
    // Both releases are over the same cell, but only one of the two buttons counts as a right
    // click.
    g.MouseUp(1, 1, 0);
    g.MouseUp(2, 1, 0);
    EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{1, 0}}));
    // The moves over (1, 1) and (0, 1) asked twice, and each release asks once more although the
    // cell is the same.
    EXPECT_EQ(asked, 4) << "each mouse-up forgets the tip cell";
}

TEST(ParamGrid, OutlineRowsKeepTheirStateInTheProfile) {
    MemoryProfile profile;
    CParamGrid g(&profile);
    g.SetCols(3);
    g.SetRows(6);
    g.SetProfileNames("WindowSettings", "Grid.Tree");
    g.AddOutlineRow(1, 0, "Group", "g", false, true);
    g.AddOutlineRow(3, 1, "Sub", "", true, false);
    EXPECT_TRUE(g.merge_cells());
    EXPECT_TRUE(g.row_merged(1));
    EXPECT_EQ(g.GetCellText(1, 2), "Group");
    EXPECT_EQ(g.GetCellText(3, 0), "Sub");
    EXPECT_EQ(g.GetCellText(3, 2), " ");
    // Nothing is saved yet, so each row takes the state it was added with: 0 is open, 2 collapsed.
    // Row 4 is hidden below the collapsed row 3, while row 2 shows under the open row 1.
    g.RestoreCollapsedStates();
    EXPECT_EQ(g.collapse_state(1), 0);
    EXPECT_EQ(g.collapse_state(3), 2) << "collapsed by default";
    EXPECT_FALSE(g.row_concealed(2));
    EXPECT_TRUE(g.row_concealed(4));
    // Collapsing the outer row also hides row 3, the outline row nested in it, and saves the state
    // under the row's own key.
    g.UserCollapsed(1, true);
    EXPECT_EQ(profile.read("WindowSettings", "Grid.Tree.Collapsed.g"), std::string("2"));
    EXPECT_TRUE(g.row_concealed(2));
    EXPECT_TRUE(g.row_concealed(3));

    CParamGrid again(&profile);
    again.SetCols(3);
    again.SetRows(6);
    again.SetProfileNames("WindowSettings", "Grid.Tree");
    // The row is added as open again, so the collapsed state checked below can only come from the
    // profile. The row must exist before the states are restored.
    again.AddOutlineRow(1, 0, "Group", "g", false, true);
    again.RestoreCollapsedStates();
    EXPECT_EQ(again.collapse_state(1), 2);
}

} // namespace
} // namespace zm::platform
