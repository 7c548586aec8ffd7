// Services over the tables: chains through the variable blocks, lookups, numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "model_fixture.h"
#include "tool/model/io_sections.h"
#include "tests/support/build_paths.h"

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
    // The stored name, blanks and all.
    EXPECT_EQ(s.is_net_name_in_use("Flow   ", kTypeYVar, -1), 1);
    EXPECT_EQ(s.is_net_name_in_use("Flow", kTypeYVar, -1), 0);
    EXPECT_EQ(s.is_net_name_in_use("Flow   ", kTypeYVar, var), 0);
}

TEST(TableServices, NetNameInUseOverTheFirstRowsComparesTheStoredTextExactly) {
    ModelOn f(7);
    auto& s = f.m().services;
    const int a = f.add_block(kTypeYVar, 2300);
    const int b = f.add_block(kTypeYVar, 2301);
    const int d = f.add_block(kTypeZVar, 2302);
    const int full = f.add_block(kTypeYVar, 2303);
    f.t().text(a, 0) = make_text("Flow");
    f.t().text(b, 0) = make_text("Level ");
    f.t().text(d, 0) = make_text("Pump");
    std::memcpy(f.t().text(full, 0).data(), "ABCDEFGHIJKLMNOP", 16);
    struct Case {
        const char* name;
        int type, except, rows, taken;
    };
    const Case cases[] = {
        {"NC", kTypeYVar, -1, 0, 1},                // reserved, even with nothing searched
        {"NC", 20, -1, 4, 1},                       // and for any type
        {"Flow", kTypeYVar, -1, 4, 1},              //
        {"Flow", kTypeYVar, a, 4, 0},               // its own row left out
        {"flow", kTypeYVar, -1, 4, 0},              // case-sensitive
        {"Level", kTypeYVar, -1, 4, 0},             // the stored blank is part of the name
        {"Level ", kTypeYVar, -1, 4, 1},            //
        {"Level ", kTypeYVar, -1, 1, 0},            // row 1 lies beyond the searched rows
        {"Pump", kTypeYVar, -1, 4, 0},              // another net type
        {"Pump", kTypeZVar, -1, 4, 1},              //
        {"ABCDEFGHIJKLMNOP", kTypeYVar, -1, 4, 1},  // 16 characters, no terminator
        {"ABCDEFGHIJKLMNOPQ", kTypeYVar, -1, 4, 0}, // nothing beyond 16 characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.is_net_name_in_use_n(c.name, c.type, c.except, c.rows), c.taken)
            << "'" << c.name << "' type " << c.type << " except " << c.except << " rows " << c.rows;
    }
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

// AINP (analog output 7) feeds a variable "Flow" and MATH's first analog input; an
// X-Pin referring to "Flow" feeds a second MATH.
struct NetFixture : ModelOn {
    NetFixture() : ModelOn(7) {
        src = add_block(1, 10);
        var = add_block(kTypeYVar, 2300);
        pin = add_block(kTypeXPin, 2301);
        math = add_block(20, 100);
        math2 = add_block(20, 101);
        t().text(var, 0) = make_text("Flow");
        t().int_value(pin, 0) = var + 1;
        to_var = connect(src, 7, var, 7);
        to_math = connect(src, 7, math, 8);
        from_pin = connect(pin, 7, math2, 8);
        // MATH's output feeds MATH2 without any variable.
        plain = connect(math, 7, math2, 9);
    }
    int src, var, pin, math, math2, to_var, to_math, from_pin, plain;
};

TEST(NetTexts, VariableNamesFlowThroughSourcesAndPins) {
    NetFixture f;
    auto& s = f.m().services;
    struct Case {
        int connection, result;
        const char* text;
    };
    const Case cases[] = {{f.to_math, 1, "=Flow"}, {f.to_var, 1, "=Flow"}, {f.from_pin, 1, "=Flow"},
                          {f.plain, 0, ""},        {-1, 0, ""},            {99, 0, ""}};
    for (const auto& c : cases) {
        std::string text = "stale";
        EXPECT_EQ(s.get_net_text_of_row(text, c.connection), c.result) << c.connection;
        EXPECT_EQ(text, c.text) << c.connection;
    }
    // A pin block that refers to nothing, or beyond the table, names no net.
    f.t().int_value(f.pin, 0) = 0;
    std::string text;
    EXPECT_EQ(s.get_net_text_of_row(text, f.from_pin), 1);
    EXPECT_EQ(text, "=NC");
    f.t().int_value(f.pin, 0) = 77;
    s.get_net_text_of_row(text, f.from_pin);
    EXPECT_EQ(text, "=NC");
    // The sheet's current connection.
    f.hooks.connection = f.to_math;
    EXPECT_EQ(s.get_net_text(text), 1);
    EXPECT_EQ(text, "=Flow");
}

TEST(NetTexts, TerminalTextsOfPins) {
    NetFixture f;
    auto& s = f.m().services;
    // Far terminals (indexes above 6 and 3): pin 14 of AINP into pin 11 of MATH2, unnamed.
    f.connect(f.src, 14, f.math2, 11);
    // Output terminals: MATH2's pin 8 gets "Flow" through the X-Pin, pin 9 nothing named.
    struct Case {
        bool input;
        int row_1, index;
        const char* text;
    };
    const Case cases[] = {
        {true, f.src + 1, 0, "  =Flow"},  {true, f.src + 1, 7, "<-  "},    {true, f.math + 1, 0, "  ->"},
        {true, f.src + 1, 1, ""},         {true, 0, 0, ""},                {true, 99, 0, ""},
        {false, f.math2 + 1, 1, "  =Flow"}, {false, f.math2 + 1, 2, "  <-"}, {false, f.math2 + 1, 4, "->  "},
        {false, f.math2 + 1, 3, ""},
    };
    for (const auto& c : cases) {
        const std::string text = c.input ? s.get_input_pin_text(c.row_1, c.index) : s.get_output_pin_text(c.row_1, c.index);
        EXPECT_EQ(text, c.text) << (c.input ? "in " : "out ") << c.row_1 << "/" << c.index;
    }
    // A named net on a far output terminal comes first, then two blanks.
    f.connect(f.pin, 7, f.math2, 12);
    EXPECT_EQ(s.get_output_pin_text(f.math2 + 1, 5), "=Flow  ");
}

TEST(ParamTexts, ChoiceNamesOfRowValues) {
    ModelOn f(7);
    auto& s = f.m().services;
    // AINP: one short parameter (default 100), one short configuration value (200); the
    // fake server enumerates every short value as 0 "c0", 1 "c", 2 "c".
    const int a = f.add_block(1, 10);
    const int vpara = f.add_block(kTypeVpara, 400);
    int value = -1;
    EXPECT_EQ(s.get_param_text_n(a, 1, value), "100");
    EXPECT_EQ(value, 100);
    f.t().int_value(a, 0) = 0;
    EXPECT_EQ(s.get_param_text_n(a, 1, value), "c0");
    f.t().int_value(a, 1) = 2;
    EXPECT_EQ(s.get_config_text(a, value), "c");
    EXPECT_EQ(value, 2);
    EXPECT_EQ(s.get_param_text_n(a, 2, value), "c");
    // Values the row does not have, and rows that do not exist.
    EXPECT_EQ(s.get_config_text2(a, value), "--");
    EXPECT_EQ(value, 0);
    EXPECT_EQ(s.get_param_text_n(a, 3, value), "--");
    EXPECT_EQ(s.get_param_text_n(a, 0, value), "--");
    EXPECT_EQ(s.get_param_text_n(5, 1, value), "--");
    // A reference block: the block number by the block list, the value number by the
    // referenced type's parameters (short ones first, then float ones, from 1).
    f.t().int_value(vpara, 0) = 10;
    f.t().int_value(vpara, 1) = 2;
    EXPECT_EQ(s.get_param_text_n(vpara, 1, value), "# 10 TXT");
    EXPECT_EQ(s.get_param_text_n(vpara, 2, value), "V4.0");
    f.t().int_value(vpara, 0) = 0;
    EXPECT_EQ(s.get_param_text_n(vpara, 1, value), "Text");
    EXPECT_EQ(s.get_param_text_n(vpara, 2, value), "2");
    // The caller's type selection is left as it was.
    f.m().types.select_block_type(30);
    s.get_param_text_n(a, 1, value);
    EXPECT_EQ(f.m().types.get_selected_block_type(), 30);
}

TEST(ParamTexts, RealServerConfigurationTextsOfTheIoBlocks) {
    if (!std::filesystem::exists(std::filesystem::path(zm::test::bin_dir()) / "ZB84N03.so")) {
        GTEST_SKIP() << "ZB84N03.so not built";
    }
    ModelOn f(33, zm::test::bin_dir());
    auto& s = f.m().services;
    const int tc = f.add_block(46, 67);
    const int out = f.add_block(47, 82);
    ASSERT_GE(tc, 0);
    ASSERT_GE(out, 0);
    int value = 0;
    // TC_IN: sensor type of channel a (first value) and b (sixth); I_OUT: output signal
    // of channel a (first) and b (third).
    EXPECT_EQ(s.get_config_text(tc, value), "Type K");
    f.t().int_value(tc, 5) = 1;
    EXPECT_EQ(s.get_config_text3(tc, value), "Type J");
    f.t().int_value(out, 2) = 1;
    EXPECT_EQ(s.get_config_text(out, value), "0...20mA");
    EXPECT_EQ(s.get_config_text2(out, value), "4...20mA");
    EXPECT_TRUE(f.prompt.asked().empty());
}

TEST(BlockChoiceList, BlocksWithParametersInNumberOrder) {
    ModelOn f(7);
    auto& s = f.m().services;
    f.add_block(20, 120);
    const int named = f.add_block(1, 7);
    f.add_block(kTypeYVar, 2300);
    f.add_block(20, 101);
    f.t().text(named, 0) = make_text("Inlet temperature");
    f.m().types.select_block_type(20);
    for (int type : {kTypeVpara, 104}) {
        const auto list = s.build_block_choice_list(type);
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list[0].value, 0);
        EXPECT_EQ(list[0].short_name, type == kTypeVpara ? "Text" : "---");
        EXPECT_EQ(list[0].long_text, "not connected");
        EXPECT_EQ(list[1].short_name, "#  7 Inlet temperatur");
        EXPECT_EQ(list[1].long_text, "AINP : Analog input");
        EXPECT_EQ(list[2].value, 101);
        EXPECT_EQ(list[3].value, 120);
        EXPECT_EQ(f.m().types.get_selected_block_type(), type);
    }
}

TEST(BlockNumbers, NextAllowedAndClampIntoTheRanges) {
    ModelOn f(7);
    auto& s = f.m().services;
    // Type 40 allows 300 to 349 and 370 to 399.
    for (int n : {348, 349, 370, 398, 399, 319}) {
        f.add_block(40, n);
    }
    const std::pair<int, int> next[] = {{200, 300}, {310, 311}, {349, 370}, {360, 370}, {399, -1}};
    for (const auto& [n, expected] : next) {
        EXPECT_EQ(s.next_allowed_number(40, n), expected) << n;
    }
    struct Case {
        int entered, own, number, last;
        std::vector<int> chain;
    };
    const Case cases[] = {
        {360, 0, 370, 370, {2}},      // raised to the next range start, which is taken
        {200, 0, 300, 0, {}},         // raised to the first start, free
        {500, 0, 399, -1, {4}},       // lowered to the last end; nothing above it to move to
        {348, 0, 348, 370, {0, 1, 2}}, // the chain jumps the gap between the ranges
        {398, 0, 398, -1, {3, 4}},
        {319, 320, 319, 319, {5}},    // the block's own place counts as free
        {319, 319, 319, 0, {}},
    };
    for (const auto& c : cases) {
        const number_clamp r = s.clamp_block_number(40, c.entered, c.own);
        EXPECT_EQ(r.number, c.number) << c.entered;
        EXPECT_EQ(r.last, c.last) << c.entered;
        EXPECT_EQ(r.rows, c.chain) << c.entered;
    }
    EXPECT_EQ(s.allowed_ranges(40), (std::vector<std::pair<int, int>>{{300, 349}, {370, 399}}));
}

TEST(BlockNumbers, ResetRenumbersLibraryBlocksInOrderAndReferencesFollow) {
    struct Case {
        int offset;
        std::vector<int> numbers;
    };
    // Rows: MATH 130, MATH 100, AINP 5, X-Disp 2000, MATH 105, VPARA 400. The VPARA's
    // range 400 to 499 bounds the offset: 100 numbers for 4 blocks.
    const Case cases[] = {
        {3, {105, 103, 5, 2000, 104, 106}},
        {0, {102, 100, 5, 2000, 101, 103}},
        {-5, {102, 100, 5, 2000, 101, 103}},
        {1000, {198, 196, 5, 2000, 197, 199}},
    };
    for (const auto& c : cases) {
        ModelOn f(7);
        for (auto [type, number] : std::initializer_list<std::pair<int, int>>{
                 {20, 130}, {20, 100}, {1, 5}, {kTypeXDisp, 2000}, {20, 105}, {kTypeVpara, 400}}) {
            f.add_block(type, number);
        }
        // References at even positions; odd positions are value numbers and stay.
        const int refs[] = {130, 130, 100, 7, 5, 0};
        for (int i = 0; i < 6; ++i) {
            f.t().int_value(5, i) = refs[i];
        }
        f.m().services.reset_block_parameters(c.offset);
        for (int r = 0; r < 6; ++r) {
            EXPECT_EQ(f.t().row(r).block_number, c.numbers[static_cast<std::size_t>(r)]) << c.offset << " row " << r;
        }
        EXPECT_EQ(f.t().int_value(5, 0), c.numbers[0]) << c.offset;
        EXPECT_EQ(f.t().int_value(5, 1), 130);
        EXPECT_EQ(f.t().int_value(5, 2), c.numbers[1]);
        EXPECT_EQ(f.t().int_value(5, 4), 5);
    }
}

TEST(BlockReferences, FollowRenumberingAndGoWithTheBlock) {
    ModelOn f(33, zm::test::bin_dir());
    auto& s = f.m().services;
    const int a = f.add_block(20, 120), b = f.add_block(20, 130);
    const int vpara = f.add_block(kTypeVpara, 400), pn = f.add_block(172, 401);
    // VPARA: references at even positions; PNWRIT: its validity id first, then pairs.
    for (const auto& [row, values] : std::initializer_list<std::pair<int, std::vector<int>>>{
             {vpara, {120, 120, 130, 7}}, {pn, {120, 120, 3, 130, 120}}}) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            f.t().int_value(row, static_cast<int>(i)) = values[i];
        }
    }
    s.build_block_number_index();
    f.t().row(a).block_number = 150;
    s.renumber_block_references();
    const auto ints = [&](int row, int n) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i) {
            v.push_back(f.t().int_value(row, i));
        }
        return v;
    };
    EXPECT_EQ(ints(vpara, 4), (std::vector<int>{150, 120, 130, 7}));
    EXPECT_EQ(ints(pn, 5), (std::vector<int>{120, 150, 3, 130, 120}));

    // Deleting block 130 clears the references to it.
    f.m().project.delete_block_row(b);
    EXPECT_EQ(ints(vpara - 1, 4), (std::vector<int>{150, 120, 0, 7}));
    EXPECT_EQ(ints(pn - 1, 5), (std::vector<int>{120, 150, 3, 0, 120}));
    // A block whose number another block still carries takes no reference with it.
    f.add_block(20, 150);
    f.m().project.delete_block_row(f.t().block_count - 1);
    EXPECT_EQ(f.t().int_value(vpara - 1, 0), 150);
}

TEST(BlockReferences, ADroppedRowShiftsTheIndex) {
    ModelOn f(33, zm::test::bin_dir());
    auto& s = f.m().services;
    f.add_block(20, 100);
    const int first = f.add_block(20, 100);
    const int list = f.add_block(kTypeVpara, 400);
    f.t().int_value(list, 0) = 400;
    s.build_block_number_index_range(first, f.t().block_count);
    // The first pasted row is dropped; the list behind it gets a new number.
    f.m().project.delete_block_row(first);
    s.shift_block_number_index(first);
    f.t().row(first).block_number = 401;
    s.renumber_block_references_range(first, f.t().block_count);
    EXPECT_EQ(f.t().int_value(first, 0), 401);
}

TEST(ValueSlots, DeletingAControllerNumbersTheOthersWithTheirValues) {
    ModelOn f(33, zm::test::bin_dir());
    auto& slots = f.m().records.value_slots;
    for (int i = 0; i < 3; ++i) {
        const int r = f.add_block(90, 100 + i);
        f.t().row(r).value_slot = slots.allocate_value_slot();
        slots.set_slot_float(f.t().row(r).value_slot, 10.0f * float(i + 1));
    }
    const int vuser = f.add_block(kTypeVuser, 300);
    slots.count_vuser_blocks(f.t(), f.m().types);
    f.m().project.delete_block_row(0);
    EXPECT_EQ(f.t().row(0).value_slot, 0);
    EXPECT_EQ(f.t().row(1).value_slot, 1);
    EXPECT_EQ(slots.get_slot_float(0), 20.0f);
    EXPECT_EQ(slots.get_slot_float(1), 30.0f);
    EXPECT_FALSE(slots.is_allocated(2));
    f.m().project.delete_block_row(vuser - 1);
    EXPECT_EQ(slots.vuser_count(), 0);
}

TEST(IoSections, NumbersNameTheirTerminalSections) {
    struct Case {
        int number, type, result;
        const char *short_name, *long_name;
    } cases[] = {
        {61, 110, 0, "A4", "Slot A, Section 4"},
        {64, 112, 0, "C3.a", "Slot C, Section 3.a"},
        {91, 121, 0, "A1B123", "Slot A, Section 1, Slot B, Section 1+2+3"},
        {91, 106, 0, "A1", "Slot A, Section 1"},
        {95, 122, 0, "B4", "Slot B, Section 4"},
        {62, 110, -1, "", ""},
        {93, 110, -1, "", ""},
        {60, 110, -1, "", ""},
        {96, 110, -1, "", ""},
    };
    for (const auto& c : cases) {
        std::string s, l;
        EXPECT_EQ(get_io_function_name(c.number, c.type, &s, &l), c.result) << c.number;
        EXPECT_EQ(s, c.short_name) << c.number;
        EXPECT_EQ(l, c.long_name) << c.number;
    }
    EXPECT_EQ(get_io_function_name(70, 105, nullptr, nullptr), 0);
}

} // namespace
} // namespace zm::model::test
