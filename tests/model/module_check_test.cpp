#include "tool/model/module_check.h"

#include <gtest/gtest.h>

#include "model_fixture.h"

namespace zm::model::test {
namespace {

// The fake server answers the power sum (type sum x 10) when it is above 260.
TEST(ModuleCheck, WarnsOnceTooMuchPowerIsPlugged) {
    ModelOn f(22);
    const int first = f.add_block(20, 67);
    EXPECT_EQ(check_module_combination(f.m(), first), 0);
    EXPECT_TRUE(f.prompt.asked().empty());
    const int second = f.add_block(30, 69);
    EXPECT_EQ(check_module_combination(f.m(), second), 500);
    ASSERT_EQ(f.prompt.asked().size(), 1u);
    EXPECT_EQ(f.prompt.asked()[0].caption, "Caution!");
    EXPECT_EQ(f.prompt.asked()[0].icon, platform::Icon::information);
    // Only a warning: the blocks stay.
    EXPECT_EQ(f.t().block_count, 2);
}

TEST(ModuleCheck, WhenTheServerIsAsked) {
    struct Case {
        int combined;
        int number;     // block number of the checked row
        int row_choice; // 0: that row, else the special row value
        int answer;
    };
    const Case cases[] = {
        {22, 70, 0, 510},                  // a slot block on the F line: types 20 + 30 + 1
        {22, 66, 0, 0},                    // not a slot block
        {22, 71, 0, 0},                    // not a slot block
        {22, 66, kCheckModulesAlways, 500}, // checked in any case
        {22, 67, kCheckModulesNever, 0},   // never
        {8, 70, 0, 510},                   // X line with the export
        {4, 70, 0, -1},                     // X line without it: -1, no box
    };
    for (const auto& c : cases) {
        ModelOn f(c.combined);
        f.add_block(20, 67);
        f.add_block(30, 68);
        const int row = f.add_block(1, c.number);
        ASSERT_GE(row, 0);
        EXPECT_EQ(check_module_combination(f.m(), c.row_choice == 0 ? row : c.row_choice), c.answer)
            << c.combined << " " << c.number;
        EXPECT_EQ(f.prompt.asked().size(), c.answer > 0 ? 1u : 0u) << c.combined << " " << c.number;
    }
}

} // namespace
} // namespace zm::model::test
