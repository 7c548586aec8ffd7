/*
 * Drives the sheet editor against a model held in memory and checks the tables it leaves behind.
 * Most tests place blocks through the fixture, replay a gesture as button_down, mouse_move and
 * button_up or call a command directly, and then read rows, connections, routes or texts back from
 * the model. The editor, the sheet view and the model share state such as the current block row
 * and the selected connection, so tests that set it by hand do so just before the call that uses
 * it. Several tests end with undo_last_change, which has to bring back both the row counts and
 * what the step took with it.
 */
#include <gtest/gtest.h>

#include "edit_fixture.h"
#include "tool/sheet/sheet_edit.h"
#include "tool/model/block_types.h"
#include "tool/model/clipboard.h"

using namespace zm::editor;
using namespace zm::editor::test;
using zm::platform::Point;
namespace model = zm::model;

// A range written high to low is searched downwards. With 10 and 9 used, {10, 5} gives 8, not 5.
// Ranges are tried in their order, so with 5 to 10 used up the search goes on to 20. With no range
// left, or none given, the result is -1.
TEST(SheetEdit, BlockNumberSearchKeepsEachRangesDirection) {
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> ranges;
        std::vector<int32_t> used;
        int32_t expected;
    } cases[] = {
        {{{10, 5}, {20, 30}}, {5, 6, 7, 8, 9, 10}, 20},
        {{{10, 5}, {20, 30}}, {10, 9}, 8},
        {{{1, 2}}, {1, 2}, -1},
        {{{100, 1950}}, {100, 101, 103}, 102},
        {{}, {}, -1},
    };
    for (const auto& c : cases) {
        const auto used = [&](int32_t n) { return std::find(c.used.begin(), c.used.end(), n) != c.used.end(); };
        EXPECT_EQ(next_free_block_number(c.ranges, used), c.expected);
    }
}

TEST(SheetEdit, InsertsOnTheGridWithTheNextNumberAndUndoes) {
    EditOn f;
    const int type = f.type_with(analog);
    ASSERT_NE(type, 0);
    ASSERT_TRUE(f.ed.select_insert_block_type(type));
    const int index = f.index_of(type);
    const auto body = zm::diagram::get_symbol_body_origin(*f.symbols, index);
    const int a = f.ed.insert_function_block({100, 50}, false);
    ASSERT_EQ(a, 0);
    // The symbol's body origin is taken off the click first, then the position goes up to the next
    // multiple of 12. A value already on the grid still moves a full step: both 40 and 36 become
    // 48.
    const int32_t fx = 100 - body[0], fy = 50 - body[1];
    EXPECT_EQ(f.t().row(a).x, fx - fx % 12 + 12);
    EXPECT_EQ(f.t().row(a).y, fy - fy % 12 + 12);
    const int b = f.ed.insert_function_block({300, 50}, false);
    EXPECT_EQ(f.t().row(b).block_number, f.t().row(a).block_number + 1);
    // The integer parameters are packed in row order, so the second block's values start right
    // after those of the first.
    EXPECT_EQ(f.t().row(b).int_offset, f.t().descriptor_of_row(a).n_int);
    f.m().project.undo_last_change();
    EXPECT_EQ(f.t().block_count, 1);

    // Undo gives back the slot a controller took, and the next one takes it again.
    auto& slots = f.m().records.value_slots;
    // Type 90 takes a value slot besides its row, so undo has two things to give back. If the slot
    // stayed allocated, the last insert here would get slot 1 instead of 0.
    ASSERT_TRUE(f.ed.select_insert_block_type(90));
    const int controller = f.ed.insert_function_block({500, 50}, false);
    ASSERT_GE(controller, 0);
    EXPECT_EQ(f.t().row(controller).value_slot, 0);
    EXPECT_TRUE(slots.is_allocated(0));
    f.m().project.undo_last_change();
    EXPECT_EQ(f.t().block_count, 1);
    EXPECT_FALSE(slots.is_allocated(0));
    EXPECT_EQ(f.t().row(f.ed.insert_function_block({500, 50}, false)).value_slot, 0);
}

TEST(SheetEdit, RefusedInsertLeavesEverythingAsItWas) {
    EditOn f;
    {
        // A controller refused for its values keeps no slot: the next one takes slot 0.
        ASSERT_TRUE(f.ed.select_insert_block_type(90));
        // One row is faked by hand with its integers starting at the last entry of the pool, so
        // there is no room behind it for the values of another controller. The insert has to
        // return -1 with the block count still 1.
        f.t().block_count = 1;
        f.t().row(0).type_index = f.index_of(90);
        f.t().row(0).int_offset = model::kIntPoolSize - 1;
        EXPECT_EQ(f.ed.insert_function_block({100, 100}, false), -1);
        EXPECT_EQ(f.t().block_count, 1);
        // Every slot is looked at, not just slot 0, so a slot taken before the refusal and left
        // allocated is found wherever it lies.
        for (int slot = 0; slot < model::kValueSlots; ++slot) {
            EXPECT_FALSE(f.m().records.value_slots.is_allocated(slot)) << slot;
        }
        // The faked row and the questions recorded so far are dropped, so that the next refusal is
        // judged by its own message.
        f.t().block_count = 0;
        f.prompt.clear();
    }
    // Value slots all taken: a controller is refused and takes none.
    auto& slots = f.m().records.value_slots;
    // The slots are used up directly, without blocks, so the table stays empty and only the lack
    // of a slot can refuse the insert.
    for (int i = 0; i < model::kValueSlots; ++i) {
        slots.allocate_value_slot();
    }
    ASSERT_TRUE(f.ed.select_insert_block_type(90));
    EXPECT_EQ(f.ed.insert_function_block({100, 100}, false), -1);
    EXPECT_EQ(f.t().block_count, 0);
    ASSERT_FALSE(f.prompt.asked().empty());
    EXPECT_NE(f.prompt.asked().back().text.find("30"), std::string::npos);

    // The eleventh VUSER block.
    if (f.ed.select_insert_block_type(model::kTypeVuser)) {
        // All value slots are still taken from the step above, so these inserts also show that a
        // VUSER block does not need a free one. They are placed 100 apart to keep them from
        // landing on each other.
        for (int i = 0; i < model::kMaxVuserBlocks; ++i) {
            ASSERT_GE(f.ed.insert_function_block({100, 100 + 100 * i}, false), 0);
        }
        const int before = f.t().block_count;
        EXPECT_EQ(f.ed.insert_function_block({600, 100}, false), -1);
        EXPECT_EQ(f.t().block_count, before);
        // The refused block must not be counted either, or the count would go beyond the limit and
        // no longer match the rows.
        EXPECT_EQ(slots.vuser_count(), model::kMaxVuserBlocks);
    }
    // The table is full.
    f.t().block_count = model::kInsertBlockLimit + 1;
    // Only the count is raised; the rows behind it are not filled in. The insert must refuse on
    // the count and leave it unchanged.
    f.ed.select_insert_block_type(f.type_with(analog));
    EXPECT_EQ(f.ed.insert_function_block({100, 100}, false), -1);
    EXPECT_EQ(f.t().block_count, model::kInsertBlockLimit + 1);
}

TEST(SheetEdit, WiringRules) {
    EditOn f;
    const int at = f.type_with(analog), dt = f.type_with(digital);
    ASSERT_NE(at, 0);
    ASSERT_NE(dt, 0);
    // The blocks stand far apart so that each pin point hits one pin only. Two analog sources are
    // needed for the case of an input that already has a wire.
    const int a1 = f.block(at, 100, 48, 48), a2 = f.block(at, 101, 480, 48), a3 = f.block(at, 102, 48, 480);
    const int d1 = f.block(dt, 103, 960, 48), d2 = f.block(dt, 104, 960, 480);
    const auto out_a1 = f.pin_point(a1, f.pin_of(a1, kAnalogOut));
    const auto out_a3 = f.pin_point(a3, f.pin_of(a3, kAnalogOut));
    const auto in_a2 = f.pin_point(a2, f.pin_of(a2, kAnalogIn));
    const auto out_d1 = f.pin_point(d1, f.pin_of(d1, kDigitalOut));
    const auto in_d2 = f.pin_point(d2, f.pin_of(d2, kDigitalIn));
    struct Case {
        const char* what;
        Point from, to;
        WireResult result;
        int count;
    } cases[] = {
        {"analog to analog", out_a1, in_a2, WireResult::made, 1},
        {"the same again", out_a1, in_a2, WireResult::exists, 1},
        {"a second source", out_a3, in_a2, WireResult::input_taken, 1},
        {"digital to analog", out_d1, in_a2, WireResult::wrong_class, 1},
        {"analog to digital", out_a1, in_d2, WireResult::wrong_class, 1},
        {"digital to digital", out_d1, in_d2, WireResult::made, 2},
        {"onto free sheet", out_a3, {1500, 1500}, WireResult::no_input, 2},
    };
    // The cases build on each other on one sheet, so their order matters: "exists" and
    // "input_taken" need the wire made by the first case, and the count is the total after each
    // step.
    for (const auto& c : cases) {
        EXPECT_EQ(f.wire(c.from, c.to), c.result) << c.what;
        EXPECT_EQ(f.t().connection_count, c.count) << c.what;
        // Drawing an existing wire again is no error: it adds nothing and has no message, just
        // like a wire that was made. The other results must come with a text for the user.
        const bool refused = c.result != WireResult::made && c.result != WireResult::exists;
        EXPECT_EQ(wire_result_text(1, c.result).empty(), !refused) << c.what;
    }
    // The first row still holds the first wire, source before destination, so none of the refused
    // attempts changed it. Passing -1 below is how the tests read the modified flag.
    EXPECT_EQ(f.t().connection(0), (model::connection_row{a1, f.pin_of(a1, kAnalogOut), a2, f.pin_of(a2, kAnalogIn), 0}));
    EXPECT_EQ(f.m().project.set_project_modified(-1), 1);
}

TEST(SheetEdit, BlockDragSnapsSeparatesAndHitsInOrder) {
    EditOn f;
    const int type = f.type_with(analog);
    const int a = f.block(type, 100, 120, 120);
    const int b = f.block(type, 101, 120, 120);
    const Point grab{120 + 10, 120 + 10};
    // Without Shift the block drawn last is hit, with Shift the first.
    EXPECT_TRUE(f.ed.hit_test_block(grab, 0));
    // Both blocks lie at the same place, so the point alone cannot decide between them and the
    // flags do.
    f.ed.hit_test_block(grab, kMouseLeft);
    EXPECT_EQ(f.t().current_block_row, b);
    f.ed.hit_test_block(grab, kMouseLeft | kMouseShift);
    EXPECT_EQ(f.t().current_block_row, a);

    // The dropped position goes to the nearest multiple of 12, and halfway goes up: 120 + 17 = 137
    // becomes 132, and 120 + 18 = 138 becomes 144. The other block is moved to 600 so that it
    // plays no part in this.
    for (const auto& [by, moved] : {std::pair{17, 12}, {18, 24}}) {
        f.t().row(a).x = 120;
        f.t().row(b).x = 600;
        f.ed.button_down(grab, kMouseLeft | kMouseShift);
        EXPECT_EQ(f.ed.gesture(), Gesture::block_pressed);
        f.ed.mouse_move({grab.x + by, grab.y}, kMouseLeft);
        f.ed.button_up({grab.x + by, grab.y}, 0);
        EXPECT_EQ(f.t().row(a).x, 120 + moved) << by;
    }
    // Dropped exactly on another block: it steps aside by 20.
    f.t().row(b).x = 144;
    // Dragging by 24 puts the block at 144, 120, exactly where the other one is. It is then
    // shifted by 20 on both axes to 164, 140, which is off the grid, so the shift comes after the
    // snapping.
    f.t().row(b).y = 120;
    f.t().row(a).x = 120;
    f.ed.button_down(grab, kMouseLeft | kMouseShift);
    f.ed.mouse_move({grab.x + 24, grab.y}, kMouseLeft);
    f.ed.button_up({grab.x + 24, grab.y}, 0);
    EXPECT_EQ(f.t().row(a).x, 164);
    EXPECT_EQ(f.t().row(a).y, 140);
    EXPECT_TRUE(f.ed.block_selected);
    // An arrow step is a single unit and does not snap, so 164 becomes 165.
    f.ed.move_current_block(1, 0);
    EXPECT_EQ(f.t().row(a).x, 165);
}

// An arrow moves the block past the sheet's origin, but never beyond what a file keeps.
TEST(SheetEdit, ArrowNudgeStopsOnlyWhereTheFileWould) {
    EditOn f;
    ASSERT_TRUE(f.ed.select_insert_block_type(f.type_with(analog)));
    const int a = f.ed.insert_function_block({100, 50}, false);
    ASSERT_GE(a, 0);
    constexpr int32_t edge = model::kMaxSheetCoordinate;
    struct Case {
        int32_t x, y, dx, dy, to_x, to_y;
    } cases[] = {
        {0, 0, -1, 0, -1, 0},
        {5, 0, 0, -1, 5, -1},
        {-edge, 7, -1, 0, -edge, 7},
        {edge, 7, 1, 0, edge, 7},
        {7, -edge, 0, -1, 7, -edge},
        {7, edge, 0, 1, 7, edge},
        {edge, 7, -1, 0, edge - 1, 7},
    };
    // The position is written straight into the row, since reaching the edge by single steps would
    // take far too long. Row and selection are set again for each case because the move acts on
    // the current block. The last case shows that a block at the edge can still move inwards.
    for (const Case& c : cases) {
        f.t().row(a).x = c.x;
        f.t().row(a).y = c.y;
        f.t().current_block_row = a;
        f.ed.block_selected = true;
        f.ed.move_current_block(c.dx, c.dy);
        EXPECT_EQ(f.t().row(a).x, c.to_x) << c.x << "," << c.y << " by " << c.dx << "," << c.dy;
        EXPECT_EQ(f.t().row(a).y, c.to_y) << c.x << "," << c.y << " by " << c.dx << "," << c.dy;
    }
}

TEST(SheetEdit, SegmentsSelectDragAndResetRoute) {
    EditOn f;
    const int type = f.type_with(analog);
    const int a = f.block(type, 100, 48, 48), b = f.block(type, 101, 480, 300);
    const int c = f.connect(a, f.pin_of(a, kAnalogOut), b, f.pin_of(b, kAnalogIn));
    const Polyline line = f.sheet->connections.connection_polyline(c);
    // A vertical movable segment.
    int32_t p = 4;
    // Positions count coordinates, two to a point, hence the steps of 2. The search starts at 4
    // and stops before the final segment, because the segments at the pins cannot be dragged. The
    // check below fails the test if the route has no such vertical piece.
    while (p < line.size() - 4 && !(line.at(p).x == line.at(p + 2).x && line.at(p).y != line.at(p + 2).y)) {
        p += 2;
    }
    ASSERT_LT(p, line.size() - 4);
    const Point a_pt = line.at(p), b_pt = line.at(p + 2);
    const int32_t mid_y = (a_pt.y + b_pt.y) / 2;
    // The wire is hit up to 3 units away and missed at 4. A hit is returned as the connection's
    // row plus 10000, so that row 0 can be told from 0 for no hit.
    EXPECT_EQ(f.ed.hit_test_connection_segment(a_pt.x + 3, mid_y), c + 10000);
    EXPECT_EQ(f.ed.hit_test_connection_segment(a_pt.x + 4, mid_y), 0);

    f.ed.button_down({a_pt.x, mid_y}, kMouseLeft);
    EXPECT_EQ(f.sheet->selected_connection, c + 10000);
    f.ed.mouse_move({a_pt.x + 30, mid_y}, kMouseLeft);
    f.ed.button_up({a_pt.x + 30, mid_y}, 0);
    const Polyline moved = f.sheet->connections.connection_polyline(c);
    // The segment follows the mouse by the full 30 units instead of a multiple of 12. The drag
    // also turns the computed route into a stored one, which is why the route points go from 0 to
    // 2.
    EXPECT_EQ(moved.at(p).x, a_pt.x + 30);
    EXPECT_EQ(f.t().connection(c).route_points, 2);

    f.ed.reset_connection_route();
    EXPECT_EQ(f.t().connection(c).route_points, 0);
    // Without stored points the route is computed from the blocks again, and has to match the
    // first one in every coordinate.
    EXPECT_EQ(f.sheet->connections.connection_polyline(c).e, line.e);

    // The first segment touches the pin: it never moves.
    f.ed.hit_test_connection_segment(line.at(2).x + 1, line.at(2).y);
    // The connection is selected by hand so that the drag has a target whatever the hit test
    // found. The comparison is made only if the hit test settled on the segment at position 2.
    f.sheet->selected_connection = c + 10000;
    const auto before = f.t().route_table[size_t(c)];
    if (f.ed.segment_position == 2) {
        f.ed.drag_segment({line.at(2).x + 40, line.at(2).y + 40}, kMouseLeft);
        EXPECT_EQ(f.t().route_table[size_t(c)], before);
    }
}

TEST(SheetEdit, ConnectionCheckFindsOverlapsOfOtherNetsOnly) {
    // The second pair of blocks lies lower by the gap, so its wire runs beside the first at that
    // distance. At 2 units the wires count as overlapping, at 3 they do not. Wires from the same
    // source may overlap, so a gap of 2 within one net gives no finding.
    for (const auto& [gap, same_net, expect] : {std::tuple{2, false, true}, {3, false, false}, {2, true, false}}) {
        EditOn f;
        const int type = f.type_with(analog);
        const int a = f.block(type, 100, 48, 48), b = f.block(type, 101, 600, 48);
        const int c = f.block(type, 102, 48, 48 + gap), d = f.block(type, 103, 600, 48 + gap);
        const int out = f.pin_of(a, kAnalogOut), in = f.pin_of(b, kAnalogIn);
        f.connect(a, out, b, in);
        f.connect(same_net ? a : c, out, d, in);
        const auto found = f.ed.pass_over_connections(false);
        EXPECT_EQ(!found.empty(), expect) << gap << same_net;
        if (expect) {
            // With true, the pass returns one finding and the sheet has its connection selected:
            // 10000 stands for row 0. The text names both wires by their block numbers, not by
            // their rows.
            const auto first = f.ed.pass_over_connections(true);
            ASSERT_EQ(first.size(), 1u);
            EXPECT_EQ(first[0].connection, 0);
            EXPECT_EQ(f.sheet->selected_connection, 10000);
            EXPECT_NE(f.ed.findings_text(found).find("100>101 | 102>103"), std::string::npos);
        }
    }
}

TEST(SheetEdit, DeleteBlockWireAndUndo) {
    EditOn f;
    const int type = f.type_with(analog);
    const int a = f.block(type, 100, 48, 48), b = f.block(type, 101, 480, 48);
    f.connect(a, f.pin_of(a, kAnalogOut), b, f.pin_of(b, kAnalogIn));
    f.click({48 + 10, 48 + 10});
    EXPECT_TRUE(f.ed.block_selected);
    EXPECT_TRUE(f.ed.delete_selection());
    // Deleting a block takes its wires along and closes the gap in the table, so block 101 moves
    // from row 1 to row 0. A single undo has to restore the block and its wire together, as a wire
    // refers to its blocks by row.
    EXPECT_EQ(f.t().block_count, 1);
    EXPECT_EQ(f.t().connection_count, 0);
    EXPECT_EQ(f.t().row(0).block_number, 101);
    f.m().project.undo_last_change();
    EXPECT_EQ(f.t().block_count, 2);
    EXPECT_EQ(f.t().connection_count, 1);
}

TEST(SheetEdit, MarkedPartMovesByTheNearestGridStep) {
    EditOn f;
    model::EngineeringClipboard marks(f.m());
    f.ed.marks = &marks;
    const int type = f.type_with(analog);
    const int a = f.block(type, 100, 120, 120);
    f.block(type, 101, 600, 600);
    // Blocks go along by their mark, free texts by lying inside the marked rectangle. The text at
    // 130, 110 is inside, the one at 900, 900 is not.
    marks.set_block_marked(a, true);
    f.sheet->view.marked_rect = {100, 100, 300, 300};
    f.sheet->view.marked_state = 2;
    f.m().records.texts.add_text(130, 110, "in");
    f.m().records.texts.add_text(900, 900, "out");
    // The distance, not the final position, is rounded to a multiple of 12, the same way in both
    // directions: 5 gives 0, 7 gives 12 and -7 gives -12. Blocks and texts move by the same step
    // and keep their places relative to each other.
    for (const auto& [by, moved] : {std::pair{0, 0}, {5, 0}, {7, 12}, {12, 12}, {-7, -12}}) {
        const int32_t x = f.t().row(a).x;
        const int32_t tx = f.m().records.texts.object(0).x;
        f.ed.end_drag_marked({200, 200}, {200 + by, 200});
        EXPECT_EQ(f.t().row(a).x, x + moved) << by;
        EXPECT_EQ(f.m().records.texts.object(0).x, tx + moved) << by;
    }
    EXPECT_EQ(f.t().row(1).x, 600);
    EXPECT_EQ(f.m().records.texts.object(1).x, 900);
    // Beyond the sheet's end: refused with the box.
    EXPECT_FALSE(f.ed.end_drag_marked({0, 0}, {0, 15000}));
    // The block is at 132 by now, so this move would take it to -868. Unlike a single arrow step,
    // moving a marked part past the origin is refused.
    EXPECT_FALSE(f.ed.move_marked_blocks(-1000, 0));
}

// Copy in the survey view: the origin is the marked rectangle's corner in sheet units,
// the texts inside it go along, and Paste is enabled only when a block went.
TEST(SheetEdit, SurveyCopyFromTheMarkedCorner) {
    EditOn f;
    model::EngineeringClipboard marks(f.m());
    model::MemoryClipboard board;
    f.ed.marks = &marks;
    f.ed.clipboard_text = &board;
    std::vector<std::pair<int, bool>> items;
    f.ed.enable_item = [&](int item, bool on) { items.emplace_back(item, on); };
    const int type = f.type_with(analog);
    auto& v = f.sheet->view;
    // A point of the survey view becomes a sheet point by taking off the top offset, for y only,
    // and dividing by the scale: y = 100 gives (100 - 20) / 0.5 = 160, and x = 100 gives 200.
    v.marked_scale = 0.5f;
    v.marked_top = 20;
    v.marked_rect = {300, 300, 100, 100}; // the band drawn up and left: sheet 200..600, 160..560
    f.ed.copy_command();
    EXPECT_EQ(items, (std::vector<std::pair<int, bool>>{{556, false}})) << "nothing marked";
    const int a = f.block(type, 100, 240, 200);
    f.block(type, 101, 900, 900);
    f.m().records.texts.add_text(300, 400, "in");
    f.m().records.texts.add_text(900, 400, "out");
    marks.set_block_marked(a, true);
    EXPECT_TRUE(f.ed.copy_command());
    EXPECT_EQ(items.back(), (std::pair{556, true}));
    ASSERT_EQ(marks.part().block_count(), 1);
    // Copied positions are relative to the marked corner at 200, 160: the block at 240, 200 is
    // kept as 40, 40, and the text at 300, 400 as 100, 240. The other text lies at x = 900, beyond
    // the right edge at 600, and stays out.
    EXPECT_EQ(marks.part().blocks[0][0], 40);
    EXPECT_EQ(marks.part().blocks[0][1], 40);
    EXPECT_EQ(marks.part().text_lines, "T>100 240 in\n");
}

// The new part's rectangle in the survey rendering starts where the old drawing ends, so
// a part block right below it is inside and no old block is.
TEST(SheetEdit, NewPartRectangleStartsAtTheOldEnd) {
    const NewPart part{0, 0, 400, 600, 300};
    const auto r = new_part_rect(part, 0.5, 50);
    // The top is 400 * 0.5 + 50 = 250, with no margin, since a margin there would reach into the
    // old drawing. The far sides get 32 more: 600 * 0.5 + 50 + 32 = 382 and 300 * 0.5 + 32 = 182.
    EXPECT_EQ(r, (zm::platform::Rect{0, 250, 182, 382}));
    EXPECT_EQ((r.top - 50) / 0.5, 400.0);
}

TEST(SheetEdit, FreeTextsPlacedEditedMovedDeletedWithUndo) {
    EditOn f;
    auto& texts = f.m().records.texts;
    f.sheet->view.scroll_x = 100;
    const int i = f.ed.add_text("Boiler");
    ASSERT_EQ(i, 0);
    // A new text goes 20 units in from the visible corner, so with the sheet scrolled by 100 it
    // lands at 120. The scroll is then set back to 0 so that the mouse points below are sheet
    // points again.
    EXPECT_EQ(texts.object(0).x, 120);
    EXPECT_EQ(texts.object(0).y, 20);
    f.sheet->view.scroll_x = 0;
    // Grabbed at its middle and moved by (30, 40).
    f.ed.button_down({125, 25}, kMouseLeft);
    EXPECT_EQ(f.ed.selected_text, 0);
    f.ed.mouse_move({155, 65}, kMouseLeft);
    f.ed.button_up({155, 65}, 0);
    // The text keeps its distance of 5 from the grab point and does not snap to the grid: 150 is
    // no multiple of 12.
    EXPECT_EQ(texts.object(0).x, 150);
    EXPECT_EQ(texts.object(0).y, 60);
    EXPECT_TRUE(f.ed.edit_selected_text("Boiler 2"));
    EXPECT_EQ(texts.get_text_string(0), "Boiler 2");
    EXPECT_EQ(texts.object(0).x, 150);
    f.m().project.undo_last_change();
    EXPECT_EQ(texts.get_text_string(0), "Boiler");
    // The text is still selected after the undo, so the delete applies to it without another
    // click.
    EXPECT_TRUE(f.ed.delete_selection());
    EXPECT_EQ(texts.text_count(), 0);
    f.m().project.undo_last_change();
    EXPECT_EQ(texts.text_count(), 1);
}
