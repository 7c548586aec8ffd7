// Services over the tables: chains through the variable blocks, lookups, numbers.
#include <gtest/gtest.h>

#include "model_fixture.h"

namespace zm::model::test {
namespace {

TEST(TableServices, ChainFollowsPinsToTheSourceAndStopsOnALoop) {
    ModelOn f(7);
    auto& s = f.m().services;
    const int src = f.add_block(20, 100);
    const int var = f.add_block(kTypeYVar, 2300);
    const int pin = f.add_block(kTypeXPin, 2301);
    const int sink = f.add_block(20, 101);
    f.t().int_value(pin, 0) = var + 1;
    f.connect(src, 7, var, 7);
    const int c = f.connect(pin, 7, sink, 8);
    int out_pin = 0;
    EXPECT_EQ(s.find_chain_source(c, out_pin), src);
    EXPECT_EQ(out_pin, 7);
    EXPECT_EQ(s.follow_chain_to_net(0, 10), std::vector<int>{pin});
    // An unconnected pin block is its own source.
    f.t().int_value(pin, 0) = 0;
    EXPECT_EQ(s.find_chain_source(c, out_pin), pin);

    // A pin block that feeds the very variable it refers to.
    ModelOn g(7);
    const int v = g.add_block(kTypeYVar, 2300);
    const int p = g.add_block(kTypeXPin, 2301);
    g.t().int_value(p, 0) = v + 1;
    const int loop = g.connect(p, 7, v, 7);
    EXPECT_EQ(g.m().services.find_chain_source(loop, out_pin), -1);
}

TEST(TableServices, LookupsAndNames) {
    ModelOn f(7);
    auto& s = f.m().services;
    f.add_block(20, 100);
    const int var = f.add_block(kTypeYVar, 2300);
    f.t().text(var, 0) = make_text("Flow   ");
    EXPECT_EQ(s.get_row_name_text(0), "");
    EXPECT_EQ(s.get_row_name_text(var + 1), "Flow");
    EXPECT_EQ(s.get_row_name_text(3), "");
    EXPECT_EQ(s.find_row_by_number(2300), var + 1);
    EXPECT_EQ(s.find_row_of_block_number(100), 20);
    EXPECT_EQ(s.find_row_of_block_type(kTypeYVar), var + 1);
    EXPECT_EQ(s.find_row_of_block_type(30), 0);
    EXPECT_EQ(s.is_net_name_in_use("NC", kTypeYVar, -1), 1);
    EXPECT_EQ(s.is_net_name_in_use("Flow", kTypeYVar, -1), 1);
    EXPECT_EQ(s.is_net_name_in_use("Flow", kTypeYVar, var), 0);
}

TEST(TableServices, GridPositions) {
    struct Case {
        int kind, index, result, number, code;
    };
    const Case cases[] = {{1, 0, 0, 35, 71}, {1, 28, 0, 36, 72}, {2, 9, 0, 30, 81}, {3, 26, 0, 25, 69},
                          {4, 54, 0, 22, 41}, {5, 0, -1, 0, 0}, {0, 0, -1, 0, 0}};
    for (const auto& c : cases) {
        int number = 0, code = 0;
        EXPECT_EQ(get_grid_position(c.kind, c.index, number, code), c.result) << c.kind << "/" << c.index;
        if (c.result == 0) {
            EXPECT_EQ(number, c.number) << c.kind << "/" << c.index;
            EXPECT_EQ(code, c.code) << c.kind << "/" << c.index;
        }
    }
}

TEST(TableServices, FreeNumbersWithinTheRanges) {
    ModelOn f(7);
    auto& s = f.m().services;
    f.add_block(98, 400);
    f.add_block(98, 401);
    EXPECT_TRUE(s.is_number_in_ranges(98, 499));
    EXPECT_FALSE(s.is_number_in_ranges(98, 500));
    EXPECT_EQ(s.first_free_number(98, 450, 2), (std::pair<int, int>{450, 450}));
    EXPECT_EQ(s.first_free_number(98, 400, 2), (std::pair<int, int>{402, 402}));
    EXPECT_EQ(s.first_free_number(98, 400, 0), (std::pair<int, int>{400, 400}));
}

TEST(TableServices, DeletingMarkedAndDisplayBlocksCanBeUndone) {
    ModelOn f(7);
    auto& s = f.m().services;
    f.add_block(kTypeXDisp, 2000);
    f.add_block(20, 100);
    f.add_block(kTypeDDisp, 2001);
    f.add_block(20, 101);
    s.remove_display_blocks();
    ASSERT_EQ(f.t().block_count, 2);
    EXPECT_EQ(f.t().row(1).block_number, 101);
    s.delete_marked_blocks({1, 0, 1});
    EXPECT_EQ(f.t().block_count, 0);
    f.m().project.undo_last_change();
    EXPECT_EQ(f.t().block_count, 2);
    EXPECT_EQ(f.t().row(0).block_number, 100);
}

} // namespace
} // namespace zm::model::test
