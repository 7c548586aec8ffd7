/*
 * Checks how blocks are spread over eight time slices by their sample code, how the load of each
 * slice adds up, and in which order the blocks are stepped through. A small model is built with
 * known run times, blocks get a raw code in their table row, and the slices object takes the codes
 * over before loads are computed or codes are written back. The download check is tested on top of
 * those loads, together with the questions it asks. The stepping tests use the same tables but
 * keep their position in an object of their own.
 */
#include "tool/model/time_slices.h"

#include "tool/model/processing_order.h"

#include <gtest/gtest.h>

#include "model_fixture.h"

namespace zm::model::test {
namespace {

// A model on the X-line fake whose types 1, 20 and 150 are scheduled with the given run
// times in percent (the fake server makes every type fixed).
struct Scheduled : ModelOn {
    Scheduled() : ModelOn(7) {
        set(1, 30.0f);
        set(20, 50.0f);
        set(150, 0.0f);
    }
    // The run time is stored in tenths of a percent, so 50.0f goes in as 500. A last argument of 0
    // leaves the type free to be scheduled, whereas tests below pass 7 or 105 for fixed types.
    void set(int type, float percent) { m().types.set_function_run_time(type, static_cast<int>(percent * 10), 0); }
    // The code goes into the row unchecked, so tests can plant invalid ones. The returned row
    // addresses the table, while entry() of the slices is asked by block number.
    int block(int type, int number, int code) {
        const int row = add_block(type, number);
        t().row(row).sample_code = code;
        return row;
    }
    TimeSlices slices;
};

TEST(SampleCodes, TableTranslatesBothWays) {
    // The tens digit is the group and the units digit the phase inside it. The groups have 1, 2, 4
    // and 8 phases, which makes 15 codes, numbered from 1 so that 0 can mean not found.
    const int codes[] = {11, 21, 22, 31, 32, 33, 34, 41, 42, 43, 44, 45, 46, 47, 48};
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(find_sample_code_index(codes[i]), i + 1) << codes[i];
        EXPECT_EQ(get_sample_code_key(i + 1), codes[i]);
        EXPECT_TRUE(is_valid_sample_code(codes[i]));
    }
    // 23, 35 and 49 lie one past the last phase of their group, 51 names a fifth group, and -11
    // must not match 11 by its digits.
    for (int code : {0, 1, 10, 23, 27, 35, 49, 51, -11}) {
        EXPECT_EQ(find_sample_code_index(code), 0) << code;
        EXPECT_FALSE(is_valid_sample_code(code)) << code;
    }
    EXPECT_EQ(get_sample_code_key(16), 0);
    EXPECT_EQ(get_sample_code_key(17), 0);
}

TEST(SampleCodes, SlotButtonsReduceToThePhaseRunningInTheirSlice) {
    // A button code holds the group and a slice from 1 to 8. The phase is (slice - 1) modulo the
    // phases of the group, plus 1: 37 gives 6 % 4 + 1 = 3, so 33, and 28 gives 7 % 2 + 1 = 2, so
    // 22. An unknown group yields -1.
    const int cases[][2] = {{27, 21}, {28, 22}, {11, 11}, {18, 11}, {37, 33}, {35, 31}, {48, 48}, {41, 41}, {5, -1}, {51, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(reduce_sample_code(c[0]), c[1]) << c[0];
    }
    EXPECT_EQ(sample_code_description(1, 22), "Sampling time = 200ms in the time slots 2,4,6,8");
    EXPECT_EQ(sample_code_description(1, 33), "Sampling time = 400ms in the time slots 3,7");
    EXPECT_EQ(sample_code_description(1, 45), "Sampling time = 800ms in the time slot 5 ");
    EXPECT_EQ(sample_code_description(1, 1), "No sampling time selected");
}

TEST(RunTimes, KeepTheFractionOfTheCostWord) {
    ModelOn f(7);
    // X line: tenths of a percent.
    f.m().types.set_function_run_time(20, 505, 0);
    EXPECT_FLOAT_EQ(f.m().types.run_time(20), 50.5f);
    EXPECT_EQ(f.m().types.resource_id(20), 0);
    // The tool's own functions are fixed and cost nothing.
    EXPECT_FLOAT_EQ(f.m().types.run_time(132), 0.0f);
    EXPECT_EQ(f.m().types.resource_id(132), -1);
}

TEST(SliceLoads, OverloadedSliceIsFlaggedAndTheDownloadAsks) {
    Scheduled f;
    f.block(1, 100, 11);
    f.block(1, 101, 11);
    f.block(20, 102, 43);
    f.slices.assign_sample_codes(f.t(), f.m().types, -1);
    // Both blocks with code 11 put 30 into each slice, and code 43 adds 50 to slice 3, index 2.
    // The return value is the highest slice load, here 60 + 50.
    EXPECT_FLOAT_EQ(f.slices.compute_slice_loads(), 110.0f);
    for (int i = 0; i < kSliceCount; ++i) {
        EXPECT_FLOAT_EQ(f.slices.slice_load(i), i == 2 ? 110.0f : 60.0f) << i;
        EXPECT_EQ(f.slices.overloaded(i), i == 2) << i;
    }
    // Answers are used up in order, one per question: the first check gets ok and returns 1, the
    // second gets cancel and returns 2.
    f.prompt.answer(platform::Answer::ok);
    f.prompt.answer(platform::Answer::cancel);
    EXPECT_EQ(check_download_load(f.m(), f.slices), 1);
    EXPECT_EQ(check_download_load(f.m(), f.slices), 2);
    ASSERT_EQ(f.prompt.asked().size(), 2u);
    EXPECT_EQ(f.prompt.asked()[0].text, "Time-slot load more than 100%");
    EXPECT_EQ(f.prompt.asked()[0].caption, "Caution!");
    EXPECT_EQ(f.prompt.asked()[0].buttons, platform::Buttons::ok_cancel);
}

TEST(SliceLoads, GroupsFallIntoTheirSlices) {
    Scheduled f;
    f.set(1, 1.0f);
    f.set(20, 10.0f);
    f.block(1, 100, 22);  // slices 2, 4, 6, 8
    f.block(20, 101, 34); // slices 4, 8
    f.block(20, 102, 41); // slice 1
    f.slices.assign_sample_codes(f.t(), f.m().types, -1);
    f.slices.compute_slice_loads();
    const float expected[] = {10, 1, 0, 11, 0, 1, 0, 11};
    for (int i = 0; i < kSliceCount; ++i) {
        EXPECT_FLOAT_EQ(f.slices.slice_load(i), expected[i]) << i;
    }
    EXPECT_EQ(check_download_load(f.m(), f.slices), 0);
    EXPECT_TRUE(f.prompt.asked().empty());
}

TEST(SliceLoads, FixedBlocksRunEverywhereAndAreNeverListed) {
    Scheduled f;
    f.m().types.set_function_run_time(40, 100, 7); // 10 %, fixed
    // Code 43 would put a scheduled block into slice 3 alone. For a fixed type the code does not
    // count, so slice 1 carries its 10 percent as well: 10 + 30 = 40.
    f.block(40, 300, 43);
    f.block(1, 100, 11);
    f.slices.assign_sample_codes(f.t(), f.m().types, -1);
    EXPECT_FLOAT_EQ(f.slices.compute_slice_loads(), 40.0f);
    EXPECT_FLOAT_EQ(f.slices.slice_load(0), 40.0f);
    EXPECT_FLOAT_EQ(f.slices.shown_group_load(1, 1), 40.0f);
    EXPECT_EQ(f.slices.entry(300).code, 0);
    EXPECT_FLOAT_EQ(f.slices.entry(300).run_time, 0.0f);
}

TEST(SliceLoads, InvalidCodesAreUnassignedAndStopTheDownload) {
    Scheduled f;
    // 27 is a slot button code. Taken from a row it is not reduced to 21 but counts as unassigned.
    const int r27 = f.block(1, 100, 27);
    const int r0 = f.block(20, 101, 0);
    const int r48 = f.block(20, 102, 48);
    f.slices.assign_sample_codes(f.t(), f.m().types, -1);
    EXPECT_EQ(f.slices.entry(100).code, kUnassignedCode);
    EXPECT_EQ(f.slices.entry(101).code, kUnassignedCode);
    EXPECT_FLOAT_EQ(f.slices.unassigned_load(), 80.0f);
    // Unassigned blocks load no slice.
    EXPECT_FLOAT_EQ(f.slices.compute_slice_loads(), 50.0f);
    // No slice is above 100, so nothing is asked; the unassigned 30 + 50 percent lead to the 1.
    EXPECT_EQ(check_download_load(f.m(), f.slices), 1);
    EXPECT_TRUE(f.prompt.asked().empty());
    // Written back, unassigned blocks carry 0 and the rest keep their code.
    f.slices.apply_sample_codes(f.t());
    EXPECT_EQ(f.t().row(r27).sample_code, 0);
    EXPECT_EQ(f.t().row(r0).sample_code, 0);
    EXPECT_EQ(f.t().row(r48).sample_code, 48);
}

TEST(SliceLoads, UnassignedBlockWithoutRunTimeDoesNotStopTheDownload) {
    Scheduled f;
    f.block(150, 500, 0);
    EXPECT_EQ(check_download_load(f.m(), f.slices), 0);
}

TEST(LoadModel, NamesLabelsAndTheKeyRow) {
    Scheduled f;
    const int a = f.block(1, 100, 32);
    const int b = f.block(1, 101, 11);
    const int c = f.block(150, 102, 27);
    f.t().text(a, 0) = make_text("AINP");
    f.t().text(b, 0) = make_text("Flow in   ");
    // The last argument is the table row of the key block, not its number; other tests pass -1 for
    // none.
    f.slices.assign_sample_codes(f.t(), f.m().types, a);
    EXPECT_EQ(f.slices.selected_number(), 100);
    EXPECT_EQ(f.slices.selected_code(), 32);
    EXPECT_STREQ(f.slices.entry(100).short_name.data(), "AINP");
    EXPECT_STREQ(f.slices.entry(100).label.data(), "");
    EXPECT_STREQ(f.slices.entry(101).label.data(), "Flow in");
    EXPECT_STREQ(f.slices.entry(102).short_name.data(), "HIGH+");
    // An unassigned key block is selected but has no code.
    f.slices.assign_sample_codes(f.t(), f.m().types, c);
    EXPECT_EQ(f.slices.selected_number(), 102);
    EXPECT_EQ(f.slices.selected_code(), -1);
}

TEST(LoadModel, SampleTimeDialogCodeInOut) {
    Scheduled f;
    f.block(1, 100, 11);
    f.slices.assign_sample_codes(f.t(), f.m().types, 0);
    // Codes outside the table do not come back unchanged: 5 ends as 0 and 61 as 11.
    const int cases[][2] = {{11, 11}, {22, 22}, {34, 34}, {48, 48}, {0, 0}, {5, 0}, {61, 11}};
    for (const auto& c : cases) {
        f.slices.set_sample_code(c[0]);
        EXPECT_EQ(f.slices.get_sample_code(), c[1]) << c[0];
        EXPECT_EQ(f.slices.entry(100).code, c[1]) << c[0];
    }
}

TEST(ProcessingOrder, EverySliceThenItsPhasesInNumberOrder) {
    Scheduled f;
    f.block(1, 100, 11);                           // row 0
    f.block(1, 101, 21);                           // row 1
    f.block(1, 102, 22);                           // row 2
    f.block(1, 5, 11);                             // row 3: low numbers go behind 10
    f.m().types.set_function_run_time(40, 0, 105); // late fixed block
    f.block(40, 400, 0);                           // row 4
    f.m().types.set_function_run_time(98, 0, 7);
    f.block(98, 300, 0);                           // row 5: fixed, at its number
    f.block(1, 103, 27);                           // unassigned: never shown
    ProcessingOrder order;
    std::vector<int> rows;
    auto step = order.draw(f.t(), f.m().types, ProcessingOrder::rebuild);
    rows.push_back(step.marked_row);
    for (int i = 0; i < 9; ++i) {
        // Read before the step, because draw moves the mark and has to report the row it leaves.
        const int before = order.marked_row();
        step = order.draw(f.t(), f.m().types, ProcessingOrder::forward);
        EXPECT_EQ(step.unmarked_row, before);
        rows.push_back(step.marked_row);
    }
    // Slice 1 runs numbers 5 and 100, the fixed 300 and 400, then 101 with code 21. Slice 2
    // repeats the first four and ends with 102, code 22. That is one rebuild and nine forward
    // steps.
    EXPECT_EQ(rows, (std::vector<int>{3, 0, 5, 4, 1, 3, 0, 5, 4, 2}));
    // Kind and slice count from 0: kind 1 is the 200 ms group, slice 1 the second slice.
    EXPECT_EQ(step.kind, 1);
    EXPECT_EQ(step.slice, 1);
    // Back over the 200 ms block of slice 2 to the fixed block before it.
    EXPECT_EQ(order.draw(f.t(), f.m().types, ProcessingOrder::backward).marked_row, 2);
    // The first step back gave row 2, which the last forward step had already marked; the second
    // one moves on to row 4.
    EXPECT_EQ(order.draw(f.t(), f.m().types, ProcessingOrder::backward).marked_row, 4);
    step = order.draw(f.t(), f.m().types, ProcessingOrder::unmark);
    EXPECT_EQ(step.unmarked_row, 4);
    EXPECT_EQ(step.marked_row, -1);
}

TEST(ProcessingOrder, EmptyEngineeringMarksNothing) {
    Scheduled f;
    f.block(1, 100, 0);
    ProcessingOrder order;
    // With no block to show, the search has to end by itself. Going backward from the start it
    // stops at the far end, kind 3 of slice index 7.
    for (int mode : {ProcessingOrder::rebuild, ProcessingOrder::forward, ProcessingOrder::backward}) {
        const auto step = order.draw(f.t(), f.m().types, mode);
        EXPECT_EQ(step.marked_row, -1) << mode;
        EXPECT_EQ(step.unmarked_row, -1) << mode;
        EXPECT_EQ(step.kind, mode == ProcessingOrder::backward ? 3 : 0) << mode;
        EXPECT_EQ(step.slice, mode == ProcessingOrder::backward ? 7 : 0) << mode;
    }
}

} // namespace
} // namespace zm::model::test
