// Block-server binding, the access layer for the fixed functions and the type map.
#include <gtest/gtest.h>

#include <filesystem>

#include "model_fixture.h"
#include "tests/support/build_paths.h"

namespace zm::model::test {
namespace {

// ModelOn binds the block library that goes with the version number, and the entry table it leaves
// holds a null pointer for an export the library lacks. Comparing each pointer with nullptr shows
// what was bound without calling into the library.
TEST(BlockServerBinding, EachLineBindsItsOwnExports) {
    struct Case {
        int version;
        bool block_info, block_range, moc_power, hardware2;
    };
    // Block info and block range are opposites here: version 4 has the range export without the
    // info export, 7 and 22 the reverse. A caller wanting a type's number range therefore has to
    // cope with either one being null.
    const Case cases[] = {
        {4, false, true, false, false},
        {7, true, false, true, false},
        {22, true, false, true, false},
    };
    for (const auto& c : cases) {
        ModelOn f(c.version);
        const auto& e = f.m().server.entries();
        EXPECT_EQ(e.get_block_info != nullptr, c.block_info) << c.version;
        EXPECT_EQ(e.get_block_range != nullptr, c.block_range) << c.version;
        EXPECT_EQ(e.calu_moc_power != nullptr, c.moc_power) << c.version;
        EXPECT_EQ(e.set_hardware2 != nullptr, c.hardware2) << c.version;
        // This entry needs no column in the table because it is null for all three versions.
        EXPECT_EQ(e.get_locals, nullptr);
    }
}

// Version 4 is chosen for its gaps: it has no entry for the MOC power, the locals or the second
// hardware call. The wrappers have to turn such a null entry into -1 instead of calling through
// it.
TEST(BlockServerBinding, EmptyEntriesAnswerMinusOne) {
    ModelOn f(4);
    const std::int16_t slots[4] = {1, 2, 3, 4};
    EXPECT_EQ(f.m().server.call_dll_calu_moc_power(slots), -1);
    std::int16_t a = 0, b = 0, c = 0;
    EXPECT_EQ(f.m().server.call_dll_get_locals(&a, &b, &c), -1);
    // Hardware: f = 3 stays on the first call; f = 6 needs dll_set_hardware2, which the X line lacks.
    EXPECT_EQ(f.m().server.call_dll_set_hardware(1, 2, 1, -1, -1, 3), 0);
    EXPECT_EQ(f.m().server.call_dll_set_hardware(1, 0, -1, 0, 0, 6), -1);
    // Freeing comes after the hardware calls, which need a bound library. From here on even
    // dll_set_function answers -1, and the failed load that follows must leave the server
    // unloaded.
    f.m().server.free_block_server();
    EXPECT_EQ(f.m().server.call_dll_set_function(1), -1);
    EXPECT_EQ(f.m().server.load_block_server("/nonexistent/ZB84N03.so"), -1);
    EXPECT_FALSE(f.m().server.loaded());
}

TEST(BlockServerBinding, MocPowerOnTheLinesThatHaveIt) {
    ModelOn f(22);
    const std::int16_t light[4] = {1, 2, 3, 4};
    const std::int16_t heavy[4] = {10, 10, 10, 0};
    EXPECT_EQ(f.m().server.call_dll_calu_moc_power(light), 0);
    EXPECT_EQ(f.m().server.call_dll_calu_moc_power(heavy), 300);
    // The answer is 32 bits wide and the slots travel as one array of 16-bit types.
    const std::int16_t wide[4] = {0, 0, 4000, 0};
    // 40000 is above 32767, the largest 16-bit signed value. Cut to 16 bits it would come back as
    // -25536.
    EXPECT_EQ(f.m().server.call_dll_calu_moc_power(wide), 40000);
}

TEST(BlockRange, XVersionFourRangeComesThroughBlockRange) {
    ModelOn f(4);
    // The selection has to come first: get_type_block_info takes no type and answers for the
    // selected one.
    ASSERT_EQ(f.m().types.select_block_type(20), 0);
    const std::int16_t* ranges = nullptr;
    ASSERT_EQ(f.m().types.get_type_block_info(&ranges), 0);
    EXPECT_EQ(ranges[0], 100);
    EXPECT_EQ(ranges[1], 299);
    EXPECT_EQ(ranges[2], 0);
    // The version's own limit of 250 lies below the type's upper bound of 299, so the two are
    // separate limits.
    EXPECT_EQ(f.m().versions.get_max_block_number(), 250);
}

TEST(TypeMap, LibraryTypesThenFixedThenHighTypes) {
    ModelOn f(7);
    const auto& types = f.m().types;
    // Thirteen types and the closing 0, which tells a caller walking the slots where the map ends.
    const int expected[] = {1, 17, 20, 30, 40, 98, 130, 131, 132, 133, 134, 135, 150, 0};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(types.get_block_type_of_index(i), expected[i]) << "slot " << i;
    }
    // Type 19 has no slot, so a lookup by type number gives -1.
    EXPECT_EQ(types.get_type_index(19), -1);
    EXPECT_EQ(types.palette_group(19), -1);
    EXPECT_EQ(types.palette_group(132), 180);
    EXPECT_EQ(types.palette_group(20), 3);
    // X line: estimate and cost divided by 10.
    EXPECT_EQ(types.type_cost(0), 120);
    EXPECT_EQ(types.run_time(1), 50);
    EXPECT_EQ(types.get_type_name(0), "AINP : Analog input");
    // Names are asked for by slot, not by type number: slot 8 holds type 132 and slot 12 holds
    // type 150, while palette_group above takes the type itself.
    EXPECT_EQ(types.get_type_name(8), "Y-Var : Variable definition for an analog signal(source)");
    EXPECT_EQ(types.get_type_short_name(12), "HIGH+");
    const auto& d = f.t().type_descriptor_table[static_cast<std::size_t>(f.index_of(1))];
    EXPECT_EQ(d, (type_descriptor{2, 3, 0, 1, 0, 1, 1}));
}

TEST(FixedFunctions, AccessLayerAnswersForTheTool) {
    ModelOn f(7);
    auto& types = f.m().types;
    struct Case {
        int type;
        value_counts counts;
        pin_counts pins;
        std::int16_t from, to;
    };
    // Type 140 has no slot in the map of this version, yet selecting it still succeeds. It then
    // reports no pins and the range 0 to 0.
    const Case cases[] = {
        {130, {0, 0, 0, 0, 1}, {1, 0, 0, 0}, 2000, 2299}, {131, {0, 0, 0, 0, 1}, {0, 1, 0, 0}, 2000, 2299},
        {132, {0, 0, 0, 0, 1}, {1, 0, 0, 0}, 2300, 4999}, {133, {0, 0, 0, 0, 1}, {0, 1, 0, 0}, 2300, 4999},
        {134, {1, 0, 0, 0, 0}, {0, 0, 1, 0}, 2300, 4999}, {135, {1, 0, 0, 0, 0}, {0, 0, 0, 1}, 2300, 4999},
        {140, {0, 0, 0, 0, 1}, {0, 0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        // The getters below carry no type argument, so each answers for the type selected here. A
        // select left out would repeat the answers of the case before.
        EXPECT_EQ(types.select_block_type(c.type), 0);
        value_counts v;
        pin_counts p;
        types.get_type_value_count(v);
        types.get_type_pin_count(p);
        EXPECT_EQ(v.sc, c.counts.sc) << c.type;
        EXPECT_EQ(v.tx, c.counts.tx) << c.type;
        EXPECT_EQ(p.analog_in, c.pins.analog_in) << c.type;
        EXPECT_EQ(p.digital_in, c.pins.digital_in) << c.type;
        EXPECT_EQ(p.analog_out, c.pins.analog_out) << c.type;
        EXPECT_EQ(p.digital_out, c.pins.digital_out) << c.type;
        const std::int16_t* r = nullptr;
        types.get_type_block_info(&r);
        EXPECT_EQ(r[0], c.from) << c.type;
        EXPECT_EQ(r[1], c.to) << c.type;
    }
    std::string s, l;
    types.select_block_type(140);
    types.get_type_value_text(5, 0, s, l);
    EXPECT_EQ(l, "???");
    types.select_block_type(134);
    types.get_type_text(s, l);
    EXPECT_EQ(s, "X-Pin ");
    EXPECT_EQ(l, "");
}

TEST(FixedFunctions, VariableNamesDefaultToTheFirstUnusedNumber) {
    ModelOn f(7);
    const int a = f.add_block(kTypeYVar, 2300);
    EXPECT_EQ(std::string(f.t().text(a, 0).data(), 7), "Name001");
    f.add_block(kTypeYVar, 2301);
    // Renaming the first block gives number 1 back. The third Y-Var then takes Name001 again,
    // where a running counter would have reached Name003.
    f.t().text(a, 0) = make_text("Pressure");
    const int c = f.add_block(kTypeYVar, 2302);
    EXPECT_EQ(std::string(f.t().text(c, 0).data(), 7), "Name001");
    // The Z-Var series is spelled with a small n and counted on its own, so the Name001 now in use
    // does not push it to 002.
    const int z = f.add_block(kTypeZVar, 2303);
    EXPECT_EQ(std::string(f.t().text(z, 0).data(), 7), "name001");
}

TEST(FixedFunctions, PinChoicesRunThroughVariableNamesAndStopAtTheLast) {
    ModelOn f(7);
    // Beta is created before Alpha on purpose: the choices come in order of name, not of row. A
    // choice's value is the variable's row plus one, with 0 for "not connected", so the walk gives
    // 0, then 2 (Alpha, row 1), then 1 (Beta, row 0).
    const int b = f.add_block(kTypeYVar, 2300);
    const int a = f.add_block(kTypeYVar, 2301);
    f.add_block(kTypeZVar, 2302);
    f.t().text(a, 0) = make_text("Alpha");
    f.t().text(b, 0) = make_text("Beta");
    auto& types = f.m().types;
    types.select_block_type(kTypeXPin);
    std::int16_t value = -1;
    std::string s, l;
    types.get_type_value_first(1, 0, value, s, l);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(s, "NC");
    EXPECT_EQ(l, "not connected");
    types.get_type_value_next(value, s, l);
    EXPECT_EQ(value, a + 1);
    EXPECT_EQ(s, "Alpha");
    types.get_type_value_next(value, s, l);
    EXPECT_EQ(value, b + 1);
    // Asking beyond the last choice leaves the value where it is, so a caller sees the end by the
    // value repeating.
    types.get_type_value_next(value, s, l);
    EXPECT_EQ(value, b + 1);
    int last = 0;
    EXPECT_EQ(types.enumerate_value_choices(1, 0, last), 0);
    // The last choice is the last by name and not the highest value: 1 for Beta, although Alpha
    // has 2.
    EXPECT_EQ(last, b + 1);
}

TEST(TypeMap, RealZm842ServerMatchesItsOwnCatalogue) {
    const std::filesystem::path bin = zm::test::bin_dir();
    if (!std::filesystem::exists(bin / "ZB84N03.so")) {
        GTEST_SKIP() << "ZB84N03.so not built";
    }
    ModelOn f(33, zm::test::bin_dir());
    auto& server = f.m().server;
    EXPECT_NE(server.entries().set_hardware2, nullptr);
    EXPECT_NE(server.entries().get_locals, nullptr);
    EXPECT_EQ(server.entries().get_block_range, nullptr);
    std::vector<int> expected;
    // The expected map is built by asking the library itself about each number. Numbers 130 to 149
    // are not put to it, since the tool answers for them; of these just 130 to 135 belong in the
    // map.
    for (int type = 1; type < 256; ++type) {
        if (type >= 130 && type < 150) {
            if (type <= 135) {
                expected.push_back(type);
            }
        } else if (server.call_dll_set_function(type) == 0) {
            expected.push_back(type);
        }
    }
    std::vector<int> map;
    for (int i = 0; f.m().types.get_block_type_of_index(i) != 0; ++i) {
        map.push_back(f.m().types.get_block_type_of_index(i));
    }
    EXPECT_EQ(map, expected);
    // The ZM84-2 catalogue holds 140 types with a template; the six fixed functions join them.
    EXPECT_EQ(map.size(), 146u);
    // The same call gives -1 on version 4, where the second hardware entry is null.
    EXPECT_EQ(f.m().server.call_dll_set_hardware(1, 0, -1, 0, 0, 6), 0);
}

} // namespace
} // namespace zm::model::test
