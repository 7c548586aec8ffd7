/*
 * Checks the numbers behind the sheet display: block rectangles, scrolling and zoom steps, the
 * page grid and the modified flag. The geometry tests that need symbols or names run on a fixture
 * with a model, while the view tests set the fields of a bare SheetView by hand. There a scroll
 * offset normally follows from bar position times step, so a test that writes a bar position calls
 * scroll_from_bars before relying on the offset. Wheel, pan and block auto-scroll return scroll
 * posts for the caller, whereas wire auto-scroll moves the view itself.
 */
#include <gtest/gtest.h>

#include "sheet_fixture.h"
#include "tool/model/block_types.h"
#include "tests/support/build_paths.h"

using namespace zm::editor;
using namespace zm::editor::test;
using zm::platform::Point;
using zm::platform::Rect;

TEST(BlockGeometry, NamedBlocksGrowByTheirNames) {
    SheetOn f(33, zm::test::bin_dir());
    using namespace zm::model;
    const int yvar = f.block(kTypeYVar, 2300, 0, 0);
    const int zvar = f.block(kTypeZVar, 2301, 0, 0);
    const int xpin = f.block(kTypeXPin, 2302, 0, 0);
    const int lib = f.block(f.m().types.get_block_type_of_index(0), 100, 0, 0);
    const auto& rects = f.symbols->rects;
    struct Case {
        int row;
        const char* name;
        GeometryRect expected;
    } cases[] = {
        {yvar, "AB", {0, 0, 23 + 35, rects[size_t(f.t().row(yvar).type_index)][3]}},  // 20 wide: at least 35
        {yvar, "ABCDEF", {0, 0, 83, rects[size_t(f.t().row(yvar).type_index)][3]}},   // 60 wide
        {zvar, "ABCDEF", {0, 0, 63, rects[size_t(f.t().row(zvar).type_index)][3]}},
    };
    // A letter counts 10, so six letters give 23 + 60 = 83 for one type and 3 + 60 = 63 for the
    // other. No placing call follows the naming, so naming alone must bring the rectangle up to
    // date.
    for (const auto& c : cases) {
        f.name(c.row, c.name);
        EXPECT_EQ(f.sheet->geometry.get_block_rect(c.row), c.expected) << c.name;
    }
    // A connector measures its variable's name, "NC" without one.
    const auto& xr = rects[size_t(f.t().row(xpin).type_index)];
    EXPECT_EQ(f.sheet->geometry.get_block_geometry_left(xpin), xr[2] - 25 - 35);
    // The reference is the row plus one. The connector's rectangle depends on another block's
    // name, so it is placed again after the change.
    f.t().int_value(xpin, 0) = yvar + 1;
    f.name(yvar, "LONGERNAME");
    f.sheet->place_block_geometry(xpin);
    EXPECT_EQ(f.sheet->geometry.get_block_geometry_left(xpin), xr[2] - 25 - 100);
    f.t().int_value(xpin, 0) = 4999; // beyond the table
    f.sheet->place_block_geometry(xpin);
    EXPECT_EQ(f.sheet->geometry.get_block_geometry_left(xpin), xr[2] - 25 - 35);
    // Library blocks keep their symbol rectangle.
    const auto& lr = rects[size_t(f.t().row(lib).type_index)];
    EXPECT_EQ(f.sheet->geometry.get_block_rect(lib), (GeometryRect{0, 0, lr[2], lr[3]}));
}

TEST(BlockGeometry, ShiftAndUndoFollowTheRows) {
    BlockGeometry g;
    for (int i = 0; i < 10; ++i) {
        // Each rectangle carries its own row number as x, so a moved entry shows where it came
        // from.
        g.set_block_rect(i, {i, 0, 0, 0});
    }
    g.save_geometry_undo(10);
    // Closes the gap at row 3: rows 3 to 8 take the rectangles of rows 4 to 9.
    g.shift_geometry(3, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(g.get_block_rect(i)[0], i < 3 ? i : i + 1) << i;
    }
    g.restore_geometry_undo(10);
    EXPECT_EQ(g.get_block_rect(3)[0], 3);
    g.shift_geometry(4990, 5000); // the last row is never read past the table
    EXPECT_EQ(g.get_block_rect(4999)[0], 0);
}

// Extents of a block far out saturate instead of wrapping round.
TEST(BlockGeometry, ExtentsOfAFarBlockSaturate) {
    SheetOn f(33, zm::test::bin_dir());
    const int row = f.block(zm::model::kTypeYVar, 2300, 0, 0);
    // Only 5 units remain up to the largest int32_t, less than the block's smallest width of 58.
    f.t().row(row).x = INT32_MAX - 5;
    f.t().row(row).y = INT32_MAX - 5;
    f.sheet->compute_extents();
    EXPECT_EQ(f.sheet->view.extent_x, INT32_MAX);
    EXPECT_EQ(f.sheet->view.extent_y, INT32_MAX);
}

TEST(SheetView, ScrollBarsStayInRange) {
    struct Case {
        int32_t start, code, thumb, bar;
    } cases[] = {
        {95, kPageDown, 0, 100}, {5, kPageUp, 0, 0}, {0, kLineUp, 0, 0},   {100, kLineDown, 0, 100},
        {50, kLineDown, 0, 51},  {50, kThumbTrack, 130, 100}, {50, kThumbTrack, 20, 20}, {50, kEndScroll, 0, 50},
    };
    for (const auto& c : cases) {
        SheetView v;
        v.hbar_pos = v.vbar_pos = c.start;
        // Brings scroll_x and scroll_y in line with the bar positions just written.
        v.scroll_from_bars();
        v.scroll(ScrollBar::Horizontal, c.code, c.thumb);
        v.scroll(ScrollBar::Vertical, c.code, c.thumb);
        EXPECT_EQ(v.hbar_pos, c.bar) << c.start << " code " << c.code;
        EXPECT_EQ(v.scroll_x, int32_t(c.bar * 20.0));
        EXPECT_EQ(v.scroll_y, int32_t(c.bar * 16.0));
    }
}

// Enlarging keeps the view where it was: the bars shrink their positions with the larger
// step, the next line is one new step, and each direction stops at its own limit.
TEST(SheetView, EnlargingRescalesTheBarsUpToEachLimit) {
    SheetView v;
    v.hbar_pos = v.vbar_pos = 50;
    v.scroll_from_bars();
    ASSERT_EQ(v.scroll_x, 1000);
    // The steps go from 20 to 30 and from 16 to 24. The offsets 1000 and 800 both divide down to
    // bar 33, and 33 * 30 = 990 and 33 * 24 = 792 become the new offsets.
    v.enlarge_steps();
    EXPECT_EQ(v.hbar_pos, 33);
    EXPECT_EQ(v.vbar_pos, 33);
    EXPECT_EQ(v.scroll_x, 990);
    EXPECT_EQ(v.scroll_y, 792);
    EXPECT_EQ(v.scroll(ScrollBar::Horizontal, kLineDown), 30);
    EXPECT_EQ(v.scroll(ScrollBar::Vertical, kLineDown), 24);
    // With the call above this makes 21 enlargements, more than either direction needs to reach
    // its limit.
    for (int i = 0; i < 20; ++i) {
        v.enlarge_steps();
    }
    EXPECT_EQ(v.h_step, 120.0) << "ten steps from 20";
    EXPECT_EQ(v.v_step, 104.0) << "eleven steps from 16";
    EXPECT_EQ(v.scroll_x, int32_t(v.hbar_pos * 120.0));
    EXPECT_EQ(v.scroll_y, int32_t(v.vbar_pos * 104.0));
}

TEST(SheetView, VisibleRectangleThroughViewOperations) {
    // Each step and the sheet rectangle shown afterwards.
    SheetView v;
    v.client_rect = {0, 0, 600, 400};
    auto visible = [&] {
        return Rect{v.scroll_x, v.scroll_y, v.scroll_x + 600, v.scroll_y + 400};
    };
    // A page is ten lines: 10 * 16 = 160.
    v.scroll(ScrollBar::Vertical, kPageDown);
    EXPECT_EQ(visible(), (Rect{0, 160, 600, 560}));
    v.scroll(ScrollBar::Horizontal, kLineDown);
    EXPECT_EQ(visible(), (Rect{20, 160, 620, 560}));
    v.enlarge_steps();
    EXPECT_EQ(visible(), (Rect{0, 144, 600, 544})) << "bar positions 1 and 10 become 0 and 6";
    // A drawing larger than 100 steps grows the step: 2600 wide keeps 20, 2700 gives 22.
    SheetView w;
    w.client_rect = {0, 0, 600, 400};
    w.extent_x = 2600;
    w.grow_steps_to_extents();
    EXPECT_EQ(w.h_step, 20.0);
    // (2700 - 600 + 20) / 100 + 1 = 22 in whole numbers. At bar position 100 the view then starts
    // at 2200 and ends at 2800, past the drawing's edge.
    w.extent_x = 2700;
    w.extent_y = 2000;
    w.grow_steps_to_extents();
    EXPECT_EQ(w.h_step, 22.0);
    EXPECT_EQ(w.v_step, (2000 - 400 + 20) / 100 + 1);
    w.scroll(ScrollBar::Horizontal, kThumbTrack, 100);
    EXPECT_GE(w.scroll_x + 600, w.extent_x) << "the whole drawing is reachable";
    // Survey double click at a point centres the view on it.
    w.survey_scale = 0.5f;
    w.survey_top = 30;
    // The survey point maps to 500 / 0.5 = 1000 across and (230 - 30) / 0.5 = 400 down, and half
    // the client size is taken off to centre it. The offset stays at 700 although bar 31 times 22
    // is only 682, so it is not snapped to a whole step.
    w.set_view_origin({500, 230});
    EXPECT_EQ(w.scroll_x, 1000 - 300);
    EXPECT_EQ(w.scroll_y, 400 - 200);
    EXPECT_EQ(w.hbar_pos, 700 / 22);
    EXPECT_EQ(w.vbar_pos, 200 / int32_t(w.v_step));
    // An empty survey scale leaves the origin and still clamps.
    w.survey_scale = 0.0f;
    w.scroll_x = 100;
    w.set_view_origin({500, 230});
    EXPECT_EQ(w.scroll_x, 0);
}

TEST(SheetView, WheelPanAndAutoScroll) {
    WheelState wheel;
    // Half a notch posts nothing but is kept: the second -60 completes -120 and posts the three
    // lines of the setting.
    EXPECT_TRUE(wheel.wheel(-60, false, false, 3).empty());
    EXPECT_EQ(wheel.wheel(-60, false, false, 3), (std::vector<ScrollPost>{{ScrollBar::Vertical, 3, kLineDown}}));
    // Two notches of three lines make one post with a count of 6, sent to the horizontal bar by
    // the third argument.
    EXPECT_EQ(wheel.wheel(240, false, true, 3), (std::vector<ScrollPost>{{ScrollBar::Horizontal, 6, kLineUp}}));
    EXPECT_TRUE(wheel.wheel(-120, true, false, 3).empty()) << "Ctrl: nothing";
    EXPECT_TRUE(wheel.wheel(-120, false, false, 0).empty()) << "no setting: nothing";

    PanState pan;
    pan.press({100, 100});
    // Ten pixels are less than the step of 16, and the starting point stays where it was. The next
    // move is therefore 20 pixels from the press and gives one line.
    EXPECT_TRUE(pan.move({100, 90}, 20.0, 16.0).empty());
    EXPECT_EQ(pan.move({100, 80}, 20.0, 16.0), (std::vector<ScrollPost>{{ScrollBar::Vertical, 1, kLineDown}}));
    EXPECT_EQ(pan.move({141, 80}, 20.0, 16.0), (std::vector<ScrollPost>{{ScrollBar::Horizontal, 2, kLineUp}}));
    EXPECT_TRUE(pan.move({141, 80}, 0.5, 0.5).empty()) << "a step below 1 scrolls nothing";

    SheetView v;
    v.client_rect = {0, 0, 600, 400};
    // A point on the right edge already counts as outside, so both bars advance by 5.
    EXPECT_TRUE(auto_scroll_wire(v, {600, 410}));
    EXPECT_EQ(v.hbar_pos, 5);
    EXPECT_EQ(v.vbar_pos, 5);
    EXPECT_FALSE(auto_scroll_wire(v, {300, 200}));
    // Fewer than 5 positions are left, so the scroll to the left has to stop at 0.
    v.hbar_pos = 2;
    v.scroll_from_bars();
    EXPECT_TRUE(auto_scroll_wire(v, {-3, 200}));
    EXPECT_EQ(v.hbar_pos, 0);
    // The block is in sheet coordinates and the view is scrolled down by 5 * 16 = 80, so it spans
    // 100 to 390 in the window, 10 short of the bottom and 10 from the left. The post to the left
    // comes even though that bar is already at 0.
    EXPECT_EQ(auto_scroll_block(v, {10, 100 + 80, 60, 80 + 390}),
              (std::vector<ScrollPost>{{ScrollBar::Vertical, 5, kLineDown}, {ScrollBar::Horizontal, 5, kLineUp}}));
}

TEST(SheetView, PageLineAndPageGrid) {
    SheetView v;
    v.page_width = 400;
    v.page_height = 300;
    v.marked_scale = 0.25f;
    const std::string line = v.write_sheet_line();
    EXPECT_EQ(line, "seite 400 300 0.250000");
    SheetView r;
    r.read_sheet_line(line);
    EXPECT_EQ(r.page_width, 400);
    EXPECT_EQ(r.page_height, 300);
    EXPECT_FLOAT_EQ(r.marked_scale, 0.25f);
    // Missing values fall back to 0, 0 and 1.0 instead of keeping what the previous line set.
    r.read_sheet_line("seite");
    EXPECT_EQ(r.page_width, 0);
    EXPECT_EQ(r.page_height, 0);
    EXPECT_FLOAT_EQ(r.marked_scale, 1.0f);
    // A value that is no number reads as 0 without spoiling the width before it.
    r.read_sheet_line("seite 400 x 2");
    EXPECT_EQ(r.page_width, 400);
    EXPECT_EQ(r.page_height, 0);

    v.extent_x = 1000;
    v.extent_y = 600;
    // Part pages count as whole ones: 1000 / 400 gives 3 columns, while 600 / 300 fits exactly and
    // stays at 2 rows.
    v.compute_page_grid();
    EXPECT_EQ(v.page_columns, 3);
    EXPECT_EQ(v.page_rows, 2);
    v.extent_x = 4000; // ten pages across: no grid
    v.compute_page_grid();
    EXPECT_EQ(v.page_columns, 0);
    // The largest page a file gives: one page, no wrap in the count.
    v.page_width = v.page_height = 1000000;
    v.extent_x = v.extent_y = 2147483000;
    v.compute_page_grid();
    EXPECT_EQ(v.page_columns, 0);
    // Rounding up by adding the page size to the extent would pass the int32_t range here.
    v.page_width = v.page_height = INT32_MAX - 10;
    v.extent_x = v.extent_y = 1000;
    v.compute_page_grid();
    EXPECT_EQ(v.page_columns, 1);
    EXPECT_EQ(v.page_rows, 1);
    // A zero width must not be divided by, and it clears the rows as well although the height is
    // still set.
    v.page_width = 0;
    v.compute_page_grid();
    EXPECT_EQ(v.page_rows, 0);
    // A Ctrl click in the survey sets the page; one on the top margin is refused.
    v.survey_scale = 0.5f;
    v.survey_top = 20;
    // The click marks the page's lower right corner: 200 / 0.5 = 400 and (170 - 20) / 0.5 = 300.
    EXPECT_TRUE(v.set_page_from_survey({200, 170}));
    EXPECT_EQ(v.page_width, 400);
    EXPECT_EQ(v.page_height, 300);
    EXPECT_FALSE(v.set_page_from_survey({200, 10}));
}

TEST(ProjectModified, TextsAndTitleBlockCountWithoutBlocks) {
    zm::model::test::ModelOn f(33, zm::test::bin_dir());
    auto& p = f.m().project;
    f.m().records.reset(f.m().language);
    p.set_project_modified(1);
    // An argument of -1 only asks. The flag was set to 1 just above, yet the answer is 0 as long
    // as there is no content.
    EXPECT_EQ(p.set_project_modified(-1), 0) << "an empty engineering asks nothing";
    f.m().records.texts.add_text(10, 10, "note");
    EXPECT_EQ(p.set_project_modified(-1), 1);
    f.m().records.texts.clear_texts();
    EXPECT_EQ(p.set_project_modified(-1), 0);
    std::array<std::string, zm::model::kTitleFields> fields;
    // The present fields are copied first so that only field 0 differs from the title block as it
    // was.
    for (int i = 0; i < zm::model::kTitleFields; ++i) {
        fields[size_t(i)] = std::string(f.m().records.title_block.field(i));
    }
    fields[0] = "Plant 7";
    f.m().records.title_block.set_fields(fields);
    EXPECT_EQ(p.set_project_modified(-1), 1);
    // The changed title is still there, so content alone does not count as modified once the flag
    // is cleared.
    p.set_project_modified(0);
    EXPECT_EQ(p.set_project_modified(-1), 0);
}
