// The block commands on the sheet: held parameter sets, cut and copy of a block, names,
// re-targeting a connection with Shift, hovering, the "x" key and scrolling during drags.
#include <gtest/gtest.h>

#include "edit_fixture.h"
#include "tool/model/clipboard.h"

using namespace zm::editor;
using namespace zm::editor::test;

namespace {

bool with_floats(const model::type_descriptor& d) {
    return d.analog_out > 0 && d.analog_in > 0 && d.n_float > 0;
}

// The editor with marks and a parameter-set clipboard; Paste places at the last click.
struct Commands : EditOn {
    model::EngineeringClipboard clip{m()};
    Point last{};
    Commands() {
        ed.marks = &clip;
        ed.send_command = [this](int c) {
            if (c == 556) {
                ed.place_pending_block(last);
            }
        };
    }
    void click_at(Point p) {
        last = p;
        click(p);
    }
};

} // namespace

TEST(SheetCommands, HeldParameterSetGoesOntoBlocksOfItsTypeOnly) {
    Commands f;
    const int type = f.type_with(with_floats), other = f.type_with(digital);
    ASSERT_NE(type, 0);
    ASSERT_NE(other, 0);
    const int a = f.block(type, 100, 48, 48), b = f.block(type, 101, 480, 48),
              c = f.block(other, 102, 48, 480);
    f.t().float_value(a, 0) = 42.5f;
    const Point on_a{58, 58}, on_b{490, 58}, on_c{58, 490};

    f.click_at(on_a);
    ASSERT_TRUE(f.ed.copy_block_command());
    EXPECT_TRUE(f.ed.held_set);
    EXPECT_TRUE(f.ed.placement_pending);
    // Placing onto another block of the type hands it the set; nothing is added.
    f.click_at(on_b);
    EXPECT_EQ(f.t().block_count, 3);
    EXPECT_EQ(f.t().float_value(b, 0), 42.5f);
    EXPECT_FALSE(f.ed.placement_pending);
    f.m().project.undo_last_change();
    EXPECT_NE(f.t().float_value(b, 0), 42.5f);

    // A click on a block of another type drops the set.
    f.click_at(on_c);
    EXPECT_EQ(f.t().current_block_row, c);
    EXPECT_FALSE(f.ed.held_set);

    // Copy, then a click on free sheet: a new block with the values and its own number.
    f.click_at(on_a);
    ASSERT_TRUE(f.ed.copy_block_command());
    f.click_at({900, 300});
    ASSERT_EQ(f.t().block_count, 4);
    EXPECT_EQ(f.t().row(3).type_index, f.t().row(a).type_index);
    EXPECT_EQ(f.t().float_value(3, 0), 42.5f);
    EXPECT_EQ(f.t().row(3).block_number, 103);
}

// A second paste at the position of the last one places nothing; another position does.
TEST(SheetCommands, TwoPastesAtTheSamePositionPlaceOneBlock) {
    Commands f;
    const int type = f.type_with(with_floats);
    ASSERT_NE(type, 0);
    f.block(type, 100, 48, 48);
    const Point on_a{58, 58}, free_spot{900, 300};
    f.click_at(on_a);
    ASSERT_TRUE(f.ed.copy_block_command());
    ASSERT_GE(f.ed.place_pending_block(free_spot), 0);
    ASSERT_EQ(f.t().block_count, 2);
    f.click_at(on_a);
    ASSERT_TRUE(f.ed.copy_block_command());
    EXPECT_LT(f.ed.place_pending_block(free_spot), 0);
    EXPECT_EQ(f.t().block_count, 2);
    f.click_at(on_a);
    ASSERT_TRUE(f.ed.copy_block_command());
    EXPECT_GE(f.ed.place_pending_block({900, 400}), 0);
    EXPECT_EQ(f.t().block_count, 3);
}

TEST(SheetCommands, PastedParameterSetIsCheckedAndFindingsAreShown) {
    Commands f;
    // TIMER: its first short parameter runs from 0 to 12.
    const int a = f.block(67, 100, 48, 48), b = f.block(67, 101, 480, 48);
    f.t().int_value(a, 0) = 13;
    f.click_at({58, 58});
    ASSERT_TRUE(f.ed.copy_block_command());
    f.click_at({490, 58});
    EXPECT_EQ(f.t().int_value(b, 0), 13);
    ASSERT_EQ(f.hooks.messages.size(), 1u);
    EXPECT_NE(f.hooks.messages[0].find("Block 101: Maximum exceeded-- Value 13"), std::string::npos)
        << f.hooks.messages[0];
    EXPECT_EQ(f.m().project.set_project_modified(-1), 0) << "pasted, but not marked modified";

    // A set within the ranges is pasted without a word.
    f.t().int_value(a, 0) = 12;
    f.click_at({58, 58});
    ASSERT_TRUE(f.ed.copy_block_command());
    f.click_at({490, 58});
    EXPECT_EQ(f.t().int_value(b, 0), 12);
    EXPECT_EQ(f.hooks.messages.size(), 1u);
    EXPECT_EQ(f.m().project.set_project_modified(-1), 1);
}

TEST(SheetCommands, CutBlockIsPlacedAgainWithItsValues) {
    Commands f;
    const int type = f.type_with(with_floats);
    const int a = f.block(type, 100, 48, 48);
    f.block(type, 101, 480, 48);
    f.t().float_value(a, 0) = 7.25f;
    f.click_at({58, 58});
    ASSERT_TRUE(f.ed.cut_command());
    EXPECT_EQ(f.t().block_count, 1);
    EXPECT_EQ(f.t().row(0).block_number, 101);
    EXPECT_TRUE(f.ed.placement_pending);

    f.click_at({600, 400});
    ASSERT_EQ(f.t().block_count, 2);
    EXPECT_EQ(f.t().float_value(1, 0), 7.25f);
    EXPECT_EQ(f.t().row(1).block_number, 100);
    // A cut block is placed once: the set is not held any more.
    EXPECT_FALSE(f.ed.held_set);
    EXPECT_EQ(f.ed.cut_row, -1);
    // Nothing is cut without a selected block.
    f.click_at({1500, 1500});
    EXPECT_FALSE(f.ed.cut_command());
}

TEST(SheetCommands, BlockNamesKeepSixteenCharacters) {
    Commands f;
    const int v = f.block(model::kTypeYVar, 2300, 48, 48);
    f.click_at({52, 52});
    ASSERT_EQ(f.t().current_block_row, v);
    ASSERT_TRUE(f.ed.rename_current_block("A_NAME_LONGER_THAN_16"));
    EXPECT_EQ(*f.ed.current_block_name(), "A_NAME_LONGER_TH");
    EXPECT_TRUE(f.m().project.set_project_modified(-1));
    f.m().project.undo_last_change();
    EXPECT_NE(*f.ed.current_block_name(), "A_NAME_LONGER_TH");

    // Nothing selected: nothing to name.
    f.click_at({1500, 1500});
    EXPECT_FALSE(f.ed.current_block_name());
    EXPECT_FALSE(f.ed.rename_current_block("X"));
}

TEST(SheetCommands, ShiftClickRetargetsTheSelectedConnection) {
    Commands f;
    const int type = f.type_with(analog);
    const int a = f.block(type, 100, 48, 48), b = f.block(type, 101, 480, 48);
    const int c = f.block(type, 102, 480, 400), d = f.block(type, 103, 48, 400);
    const int out = f.pin_of(a, kAnalogOut), in = f.pin_of(b, kAnalogIn);
    const int first = f.connect(a, out, b, in);
    const Point on_wire = f.on_wire(first);
    f.click(on_wire);
    ASSERT_EQ(f.sheet->selected_connection, first + 10000);

    // Shift onto a free input of the same class: a further destination.
    f.click(f.pin_point(c, f.pin_of(c, kAnalogIn)), kMouseShift);
    ASSERT_EQ(f.t().connection_count, 2);
    EXPECT_EQ(f.t().connection(1).source_row, a);
    EXPECT_EQ(f.t().connection(1).dest_row, c);
    EXPECT_NE(f.ed.gesture(), Gesture::retarget);

    // Shift onto another output: every connection of the source moves to it.
    f.click(on_wire);
    f.click(f.pin_point(d, f.pin_of(d, kAnalogOut)), kMouseShift);
    for (int i = 0; i < f.t().connection_count; ++i) {
        EXPECT_EQ(f.t().connection(i).source_row, d) << i;
    }
}

TEST(SheetCommands, HoverShowsWhatAClickWouldDoAndChangesNothing) {
    Commands f;
    const int type = f.type_with(analog);
    const int a = f.block(type, 100, 48, 48), b = f.block(type, 101, 480, 300);
    const int c = f.connect(a, f.pin_of(a, kAnalogOut), b, f.pin_of(b, kAnalogIn));
    const Point on_wire = f.on_wire(c);
    EXPECT_EQ(f.ed.hover_cursor(f.pin_point(a, f.pin_of(a, kAnalogOut))), 3);
    EXPECT_EQ(f.ed.hover_cursor(on_wire), 4);
    EXPECT_EQ(f.t().connection(c).route_points, 0);
    EXPECT_EQ(f.ed.hover_cursor({58, 58}), 5);
    EXPECT_EQ(f.ed.hover_cursor({1500, 1500}), 0);
    f.m().records.texts.add_text(1000, 1000, "note");
    EXPECT_EQ(f.ed.hover_cursor({1002, 1004}), 10);
    // A held set over a block of its type: the paste cursor.
    f.click({58, 58});
    f.ed.copy_block_command();
    EXPECT_EQ(f.ed.hover_cursor({490, 310}), 11);
    EXPECT_EQ(f.m().project.set_project_modified(-1), 0);
}

TEST(SheetCommands, KeyXMovesToTheNextSegmentAlongTheOtherAxis) {
    Commands f;
    f.ed.next_segment();
    EXPECT_FALSE(f.ed.single_connection);
    f.ed.segment_axis = 1;
    f.ed.segment_position = 4;
    f.ed.next_segment();
    EXPECT_EQ(f.ed.segment_axis, 2);
    EXPECT_EQ(f.ed.segment_position, 6);
    EXPECT_TRUE(f.ed.single_connection);
}

TEST(SheetCommands, ScrollingDuringADragKeepsTheBlockUnderTheCursor) {
    Commands f;
    const int type = f.type_with(analog);
    const int a = f.block(type, 100, 120, 120);
    f.ed.button_down({130, 130}, kMouseLeft);
    ASSERT_EQ(f.ed.gesture(), Gesture::block_pressed);
    f.sheet->view.scroll_y += 16;
    f.ed.follow_scroll(0, 16);
    EXPECT_EQ(f.t().row(a).y, 136);
    // The cursor has not moved in the window: the block stays where the scroll put it.
    f.ed.mouse_move({130, 130}, kMouseLeft);
    EXPECT_EQ(f.t().row(a).y, 132);
    f.ed.button_up({130, 130}, 0);
}

TEST(SheetCommands, MarkedBlocksOfOneTypeLineUpWithoutOverlapping) {
    Commands f;
    const int type = f.type_with(analog), other = f.type_with(digital);
    const int a = f.block(type, 100, 50, 100), b = f.block(type, 101, 300, 100), c = f.block(type, 102, 500, 110);
    const int d = f.block(other, 103, 700, 100);
    EXPECT_FALSE(f.ed.align_marked_blocks(1));
    for (int r : {a, b, c, d}) {
        f.clip.set_block_marked(r, true);
    }
    ASSERT_TRUE(f.ed.align_marked_blocks(1));
    for (const auto& [row, y] : {std::pair{a, 100}, {b, 110}, {c, 120}}) {
        EXPECT_EQ(f.t().row(row).x, 50) << row;
        EXPECT_EQ(f.t().row(row).y, y) << row;
    }
    // Another type stays where it was.
    EXPECT_EQ(f.t().row(d).x, 700);
    ASSERT_TRUE(f.ed.align_marked_blocks(2));
    EXPECT_EQ(f.t().row(c).y, 100);
    EXPECT_EQ(f.t().row(c).x, 70);
    f.m().project.undo_last_change();
    EXPECT_EQ(f.t().row(c).y, 120);
}

TEST(SheetCommands, PinBlocksLeadToTheirVariableAndBack) {
    Commands f;
    const int var = f.block(model::kTypeYVar, 2300, 48, 48);
    const int pin1 = f.block(model::kTypeXPin, 2301, 480, 48), pin2 = f.block(model::kTypeXPin, 2302, 480, 300);
    f.t().int_value(pin1, 0) = var + 1;
    f.t().int_value(pin2, 0) = var + 1;
    // From a pin to the variable it reads.
    f.t().current_block_row = pin2;
    ASSERT_TRUE(f.ed.go_to_pin_partner());
    EXPECT_EQ(f.t().current_block_row, var);
    EXPECT_EQ(f.sheet->view.insert_type, f.t().row(var).type_index);
    EXPECT_TRUE(f.ed.block_selected);
    // From the variable through its pins, round and round.
    for (int expected : {pin1, pin2, pin1}) {
        ASSERT_TRUE(f.ed.go_to_next_partner());
        EXPECT_EQ(f.t().current_block_row, expected);
    }
    // A variable is no pin block; a pin that refers to nothing leads nowhere.
    f.t().current_block_row = var;
    EXPECT_FALSE(f.ed.go_to_pin_partner());
    f.t().int_value(pin1, 0) = 0;
    f.t().current_block_row = pin1;
    EXPECT_FALSE(f.ed.go_to_pin_partner());
}

TEST(SheetCommands, AnotherKeyOrButtonEndsTheNewWire) {
    Commands f;
    const int type = f.type_with(analog);
    const int a = f.block(type, 100, 48, 48), b = f.block(type, 101, 480, 48);
    const Point out = f.pin_point(a, f.pin_of(a, kAnalogOut)), in = f.pin_point(b, f.pin_of(b, kAnalogIn));
    for (const uint32_t extra : {uint32_t(kMouseCtrl), uint32_t(kMouseShift), uint32_t(kMouseRight)}) {
        f.ed.button_down(out, kMouseLeft);
        ASSERT_EQ(f.ed.gesture(), Gesture::new_wire);
        f.ed.mouse_move(in, kMouseLeft | extra);
        EXPECT_NE(f.ed.gesture(), Gesture::new_wire) << extra;
        f.ed.button_up(in, 0);
        EXPECT_EQ(f.t().connection_count, 0) << extra;
    }
}

TEST(SheetCommands, MarkedFreeTextsMoveWithoutBlocks) {
    Commands f;
    f.block(f.type_with(analog), 100, 600, 600);
    auto& texts = f.m().records.texts;
    texts.add_text(130, 110, "note");
    f.sheet->view.marked_rect = {100, 100, 300, 300};
    f.sheet->view.marked_state = 2;
    ASSERT_TRUE(f.ed.move_marked_blocks(24, 12));
    EXPECT_EQ(texts.object(0).x, 154);
    EXPECT_EQ(texts.object(0).y, 122);
    EXPECT_EQ(f.t().row(0).x, 600);
    // Not off the sheet's top.
    f.sheet->view.marked_rect = {100, 100, 300, 300};
    EXPECT_FALSE(f.ed.move_marked_blocks(0, -200));
    EXPECT_EQ(texts.object(0).y, 122);
}
