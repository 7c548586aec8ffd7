// Operating versions: the library probe, the version change with its conversion, and
// the refusal that leaves the engineering as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "model_fixture.h"
#include "tests/support/scratch_folder.h"

namespace zm::model::test {
namespace {

namespace fs = std::filesystem;

// Each file holds a single x and cannot be loaded as a library, so the probe tests depend on file
// names alone. The folder carries the name of the running test, which keeps the tests apart.
fs::path folder_with(const std::vector<std::string>& names) {
    // Removed with the process's folder when the tests end.
    const fs::path dir =
        zm::test::process_folder() / ("probe_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Files left by an earlier run of the same test would count as further versions and change the
    // result of the probe.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& n : names) {
        std::ofstream(dir / n) << "x";
    }
    return dir;
}

TEST(VersionProbe, StoredVersionFallsBackToTheHighestFound) {
    platform::ScriptedPrompt prompt;
    Model m(prompt);
    m.versions.set_program_folder(folder_with({"ZB84N01.so", "ZB84N02.so", "ZB84X07.so"}));
    // Version 33 is asked for first, but the folder has no third N library. The probe that follows
    // settles on the highest one of that line, 32, and the X library does not compete with it.
    m.versions.enable_version_menus(33);
    m.versions.probe_block_servers();
    EXPECT_EQ(m.versions.get_operating_version(), 32);
    // The name is kept with the ending .dll, while the path that is really opened ends in .so.
    EXPECT_EQ(m.versions.library_name(line_n, 2), "ZB84N02.dll");
    EXPECT_TRUE(m.versions.is_valid_version(7));
    EXPECT_FALSE(m.versions.is_valid_version(8));
    EXPECT_EQ(m.versions.get_version_library_path(32).filename(), "ZB84N02.so");
}

TEST(VersionProbe, CountAndOrdinalOfVersions) {
    platform::ScriptedPrompt prompt;
    Model m(prompt);
    m.versions.set_program_folder(folder_with({"ZB84N01.so", "ZB84N02.so", "ZB84N03.so"}));
    m.versions.enable_version_menus(33);
    m.versions.probe_block_servers();
    EXPECT_EQ(m.versions.count_versions(), 2);
    // Ordinals start at 0, so the lowest version of the line comes first.
    EXPECT_EQ(m.versions.select_version_by_ordinal(0), 31);
    EXPECT_EQ(m.versions.select_version_by_ordinal(3), 41);
    EXPECT_EQ(m.versions.get_max_block_number(), 1950);
}

TEST(VersionLines, CombinedNumbersAndBlockNumberLimits) {
    struct Case {
        int combined, line, within, max_number;
    };
    // A number below 10 belongs to the X line as it stands. Otherwise the tens digit selects the
    // line and the units digit the version: 22 is version 2 of line_f, 33 is version 3 of line_n.
    // On the X line the number limit rises from 250 to 450 between versions 4 and 5.
    const Case cases[] = {{4, line_x, 4, 250}, {5, line_x, 5, 450}, {22, line_f, 2, 450}, {33, line_n, 3, 1950}};
    for (const auto& c : cases) {
        platform::ScriptedPrompt prompt;
        Model m(prompt);
        m.versions.enable_version_menus(c.combined);
        EXPECT_EQ(m.versions.get_device_line(), c.line) << c.combined;
        EXPECT_EQ(version_within_line(c.combined), c.within);
        EXPECT_EQ(m.versions.get_operating_version(), c.combined);
        EXPECT_EQ(m.versions.get_max_block_number(), c.max_number) << c.combined;
    }
}

TEST(VersionChange, ConvertsTypesValuesAndPins) {
    ModelOn f(7);
    const int old17 = f.add_block(17, 150);
    const int math = f.add_block(20, 120);
    const int src = f.add_block(1, 10);
    // These values differ from the default 102, so a parameter that was refilled rather than
    // carried over would show.
    f.t().int_value(math, 0) = 11;
    f.t().int_value(math, 1) = 12;
    f.t().float_value(math, 0) = 9.25f;
    // AINP analog out (pin 7) into MATH's second analog input: pin 7 + ao 1 + do 0 + 1.
    f.connect(src, 7, math, 9);
    auto& v = f.m().versions;
    ASSERT_EQ(v.change_operating_version(8), 1) << v.conversion_messages();
    EXPECT_EQ(v.get_operating_version(), 8);
    EXPECT_EQ(f.m().project.get_row_block_type(old17), 19);
    // Old short parameters kept, the new third one gets its default.
    EXPECT_EQ(f.t().int_value(math, 0), 11);
    EXPECT_EQ(f.t().int_value(math, 1), 12);
    EXPECT_EQ(f.t().int_value(math, 2), 102);
    EXPECT_EQ(f.t().float_value(math, 0), 9.25f);
    // MATH got a digital output before its inputs.
    EXPECT_EQ(f.t().connection(0).dest_pin, 10);
    // The same input is still meant, one pin further on: 7 + 1 analog output + 1 digital output +
    // 1 = 10. The row offsets move too, since the rows before the source now hold 2 and 3 short
    // parameters.
    EXPECT_EQ(pin_kind(f.t().descriptor_of_row(math), 10), PinKind::analog_in);
    // Offsets compact in row order.
    EXPECT_EQ(f.t().row(src).int_offset, 2 + 3);
    // And back: 19 becomes 17 again, the third parameter goes.
    ASSERT_EQ(v.change_operating_version(7), 1) << v.conversion_messages();
    EXPECT_EQ(f.m().project.get_row_block_type(old17), 17);
    EXPECT_EQ(f.t().int_value(math, 1), 12);
    EXPECT_EQ(f.t().connection(0).dest_pin, 9);
}

// The counts are asserted first because the loops index both tables by them. A failed ASSERT
// leaves just this helper, and the calling test goes on. The pools are compared whole, so a stray
// write outside the used values is found too.
void expect_tables_equal(const EngineeringTables& a, const EngineeringTables& b) {
    ASSERT_EQ(a.block_count, b.block_count);
    ASSERT_EQ(a.connection_count, b.connection_count);
    for (int r = 0; r < a.block_count; ++r) {
        EXPECT_EQ(a.row(r), b.row(r)) << "row " << r;
    }
    for (int c = 0; c < a.connection_count; ++c) {
        EXPECT_EQ(a.connection(c), b.connection(c));
    }
    EXPECT_EQ(a.int_value_pool, b.int_value_pool);
    EXPECT_EQ(a.float_value_pool, b.float_value_pool);
    EXPECT_EQ(a.text_value_pool, b.text_value_pool);
    EXPECT_EQ(a.type_descriptor_table, b.type_descriptor_table);
}

TEST(VersionChange, MissingTypeRefusesAndKeepsEverything) {
    ModelOn f(7);
    f.add_block(20, 120);
    f.add_block(30, 130);
    f.add_block(1, 10);
    f.connect(2, 7, 0, 8);
    // The copy has to be taken before the change, as the refusal is judged by comparing all tables
    // with it.
    const auto before = std::make_unique<EngineeringTables>(f.t());
    auto& v = f.m().versions;
    EXPECT_EQ(v.change_operating_version(9), 0);
    EXPECT_EQ(v.get_operating_version(), 7);
    expect_tables_equal(f.t(), *before);
    EXPECT_NE(v.conversion_messages().find("Selected operating version 9 ZM84 is not possible"), std::string::npos);
    EXPECT_NE(v.conversion_messages().find("The function \"LOGIC\" of block 130 is not available."),
              std::string::npos)
        << v.conversion_messages();
    // The old server is in place again.
    EXPECT_EQ(f.m().types.get_type_index(30), 3);
    // Type 17 turns into 19 in version 8, so finding it here also shows that the types of version
    // 7 are loaded.
    EXPECT_EQ(f.m().types.select_block_type(17), 0);
}

TEST(VersionChange, PinBeyondTheNewCountIsAConnectionError) {
    ModelOn f(7);
    const int src = f.add_block(1, 10);
    const int shrink = f.add_block(40, 300);
    // The third analog input of SHRINK, which version 8 no longer has.
    f.connect(src, 7, shrink, 10);
    // Both block types exist in version 8, so the lost pin is the sole reason for the refusal, and
    // one bad connection is enough to undo the whole change.
    const auto before = std::make_unique<EngineeringTables>(f.t());
    EXPECT_EQ(f.m().versions.change_operating_version(8), 0);
    EXPECT_NE(f.m().versions.conversion_messages().find("Error in connection from 10 to 300"), std::string::npos)
        << f.m().versions.conversion_messages();
    expect_tables_equal(f.t(), *before);
}

TEST(VersionChange, NumberOutsideTheNewRangesRefuses) {
    ModelOn f(7);
    f.add_block(1, 10);
    // The number is written straight into the row, past add_block, to get a block that the new
    // version has no range for.
    f.t().row(0).block_number = 150;
    EXPECT_EQ(f.m().versions.change_operating_version(8), 0);
    EXPECT_NE(f.m().versions.conversion_messages().find("Block number 150 is not permissible for the \"AINP\""),
              std::string::npos)
        << f.m().versions.conversion_messages();
}

TEST(VersionChange, MissingLibraryNamesThePathAndStays) {
    ModelOn f(7);
    f.add_block(1, 10);
    EXPECT_EQ(f.m().versions.change_operating_version(6), 0);
    // A library that cannot be found is reported through the prompt, whereas the refusals above
    // are read from the conversion messages.
    ASSERT_EQ(f.prompt.asked().size(), 1u);
    EXPECT_EQ(f.prompt.asked()[0].caption, "ERROR");
    EXPECT_NE(f.prompt.asked()[0].text.find("ZB84X06.so"), std::string::npos);
    EXPECT_EQ(f.m().versions.get_operating_version(), 7);
    EXPECT_EQ(f.m().types.select_block_type(1), 0);
}

TEST(VersionChange, VparaReferencesFollowTheShortParameterCounts) {
    ModelOn f(7);
    f.add_block(1, 10);
    f.add_block(20, 120);
    f.add_block(40, 300);
    const int vpara = f.add_block(98, 400);
    // The values are pairs of block number and parameter number. A parameter number behind the
    // short parameters moves with their count: 3 + 1 = 4 for MATH and 5 - 2 = 3 for SHRINK. The
    // pair with block 0 refers to nothing and stays as it is.
    const std::int32_t refs[12] = {120, 1, 120, 3, 300, 2, 300, 1, 300, 5, 0, 7};
    for (int i = 0; i < 12; ++i) {
        f.t().int_value(vpara, i) = refs[i];
    }
    auto& types = f.m().types;
    // The counts are cached once before the change and once after it, since the correction of the
    // references needs both. Called in another order, it would have no difference to work with.
    types.cache_value_counts(0);
    ASSERT_EQ(f.m().versions.change_operating_version(8), 1);
    types.cache_value_counts(1);
    f.m().versions.check_vpara_blocks();
    // MATH 2 -> 3 parameters: 3 grows to 4. SHRINK 3 -> 1: 2 is cleared, 1 stays, 5 becomes 3.
    const std::int32_t expected[12] = {120, 1, 120, 4, 0, 1, 300, 1, 300, 3, 0, 7};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(f.t().int_value(vpara, i), expected[i]) << i;
    }
}

} // namespace
} // namespace zm::model::test
