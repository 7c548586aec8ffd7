// The grid's operations by string and picture number: each loads from the owner's
// resources and then does what its text or picture form does; missing ones are harmless.
#include <gtest/gtest.h>

#include <map>

#include "platform/grid/param_grid.h"

namespace zm::platform {
namespace {

// Gives a 4 by 4 grid two loader callbacks, one for strings and one for pictures, and checks what
// the by-number setters store in cells and records. The loaders know four strings and one picture;
// an unknown number comes back as an empty string or as no picture, which is how the tests reach
// the missing cases. Text results are read back from the cells, while choice lists and outline
// rows are also checked in the record behind the cell.
class GridResources : public ::testing::Test {
protected:
    GridResources() {
        g.SetCols(4);
        g.SetRows(4);
        g.SetResources(
            [](int id) {
                static const std::map<int, std::string> strings = {
                    {19, "Parameter"}, {2, "Name|Description|Value|on"}, {31, "an"}, {33, "aus"}};
                const auto it = strings.find(id);
                return it != strings.end() ? it->second : std::string();
            },
            [](int id) -> std::optional<CellPicture> {
                if (id != 200) return std::nullopt;
                return CellPicture{8, 6, {{0, 0, 8, 6, 0x0000FF}}};
            });
    }
    CParamGrid g;
};

TEST_F(GridResources, TextsByNumberAndFormat) {
    g.SetCellTextId(1, 1, 19);
    EXPECT_EQ(g.GetCellText(1, 1), "Parameter");
    g.SetCellTextId(1, 2, 999);
    EXPECT_EQ(g.GetCellText(1, 2), "") << "a missing string is empty";

    g.SetCellTextFormat(2, 0, "%s-%03d|%.2f", "x", 7, 1.5);
    EXPECT_EQ(g.GetCellText(2, 0), "x-007|1.50") << "C locale, printf rules";
    g.SetCellTextFormat(2, 1, "%s", std::string(2000, 'y').c_str());
    EXPECT_EQ(g.GetCellText(2, 1).size(), 1024u) << "bounded";

    // String 2 is split at its bars, one field to a column from column 0. The last argument is
    // off, so the row stays unmerged.
    g.SetRowTextsId(0, 0, 2, false);
    const char* const titles[] = {"Name", "Description", "Value", "on"};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g.GetCellText(0, c), titles[c]);
    EXPECT_FALSE(g.row_merged(0));
    // String 31 has a single field for columns 1 to 3, so with the last argument on column 3 gets
    // it too.
    g.SetRowTextsId(3, 1, 31, true);
    EXPECT_EQ(g.GetCellText(3, 3), "an") << "repeat: a missing field repeats the last";
    EXPECT_TRUE(g.row_merged(3));

    g.SetRangeTextId(1, 0, 3, 33);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g.GetCellText(1, c), "aus");
    g.SetRangeTextId(2, 2, 3, 999);
    EXPECT_EQ(g.GetCellText(2, 3), " ") << "an empty text becomes a blank, as SetRangeText";

    g.RegisterLayout("short", 2, "Grid.Short", "300,...");
    // Overwriting the title first makes the check below prove that applying the layout loads
    // string 2 again.
    g.SetCellText(0, 0, "x");
    ASSERT_TRUE(g.ApplyLayout("short"));
    EXPECT_EQ(g.GetCellText(0, 0), "Name") << "the titles of the string";
    EXPECT_EQ(g.col_width(3), 300);
}

TEST_F(GridResources, ChoicesAndOutlineRowsByNumber) {
    g.SetCellType(1, 2, kCellChoice);
    // Choices are appended in the order of the calls, not by value: 1 comes before 0 in the
    // record. The leading FFFFFFFF stands for no choice made yet.
    g.InsertChoiceId(1, 2, 1, 31);
    g.InsertChoiceId(1, 2, 0, 33);
    EXPECT_EQ(g.find_record(1, 2)->text, "FFFFFFFF|#1;an|#0;aus");
    g.SelectChoice(1, 2, 0, false);
    EXPECT_EQ(g.GetCellText(1, 2), "aus");
    g.InsertChoiceId(2, 2, 5, 31);
    EXPECT_EQ(g.ChoiceCount(2, 2), -1) << "not a choice cell: left alone";

    g.AddOutlineRowId(2, 0, 19, "Params", true, false);
    EXPECT_EQ(g.GetCellText(2, 0), "Parameter");
    EXPECT_EQ(g.outline_level(2), 0);
    EXPECT_EQ(g.find_record(2, 0)->text, "Params");
    EXPECT_EQ(g.find_record(2, 1)->text, "C");
    // The span flag puts the text into every column; the row above, added without it, was checked
    // only in column 0.
    g.AddOutlineRowId(3, 1, 19, "", false, true);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g.GetCellText(3, c), "Parameter") << "spanning";
    EXPECT_TRUE(g.merge_cells());
}

TEST_F(GridResources, PicturesOnRangesAndByNumber) {
    const CellPicture lamp{4, 4, {{1, 1, 3, 3, 0x00FF00}}};
    // Row -1 means every row below the fixed one, here 1 to 3.
    g.SetCellPicture(-1, 3, lamp);
    for (int r = 1; r < 4; ++r) {
        ASSERT_TRUE(g.cell(r, 3).picture.has_value()) << r;
        EXPECT_EQ(g.cell(r, 3).picture->fills.size(), 1u);
    }
    EXPECT_FALSE(g.cell(0, 3).picture.has_value()) << "the fixed row is not in the range";

    g.SetCellPictureId(1, 1, 200);
    ASSERT_TRUE(g.cell(1, 1).picture.has_value());
    EXPECT_EQ(g.cell(1, 1).picture->width, 8);
    // The loader has no picture 201, so the cell keeps the lamp, 4 wide.
    g.SetCellPictureId(1, 3, 201);
    EXPECT_EQ(g.cell(1, 3).picture->width, 4) << "a missing picture leaves the cell";
    g.SetCellPicture(9, 9, lamp); // outside: nothing

    CParamGrid bare;
    bare.SetCols(2);
    bare.SetRows(2);
    bare.SetCellTextId(1, 1, 19);
    bare.SetCellPictureId(1, 1, 200);
    EXPECT_EQ(bare.GetCellText(1, 1), "");
    EXPECT_FALSE(bare.cell(1, 1).picture.has_value()) << "no resources: nothing to load";
}

} // namespace
} // namespace zm::platform
