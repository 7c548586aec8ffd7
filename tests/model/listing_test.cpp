// The text listing and the module help list.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include "model_fixture.h"
#include "tool/model/edg_file.h"
#include "tool/model/listing.h"
#include "tool/model/variable_list.h"
#include "tests/support/build_paths.h"

namespace zm::model::test {
namespace {

// The bytes come back as they stand on disk, carriage returns included. A file that cannot be
// opened gives an empty string and no error, so missing test data shows up as a failed comparison.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two library blocks wired together, a net through Y-Var and X-Pin, a block numbered
// 2000 and a second row with a taken number: what every rule of the listing touches.
void build_small_engineering(ModelOn& on) {
    auto& t = on.t();
    const int ainp = on.add_block(1, 1);
    const int math = on.add_block(20, 100);
    const int var = on.add_block(kTypeYVar, 300);
    const int pin = on.add_block(kTypeXPin, 301);
    on.add_block(20, 2000);
    on.add_block(20, 100);
    // Five bytes are the four letters and the closing zero. The rest of the field keeps the
    // default that add_block put there, so a reader has to stop at the zero.
    std::memcpy(t.text(ainp, 0).data(), "Feed\0", 5);
    std::memcpy(t.text(var, 0).data(), "NET1\0", 5);
    // A pin block refers to its net by table row plus one, not by the block number 300.
    t.int_value(pin, 0) = var + 1;
    t.float_value(ainp, 0) = -32000.0f;
    t.row(ainp).sample_code = 11;
    on.connect(ainp, 7, math, 8);
    on.connect(ainp, 7, var, 7);
    on.connect(pin, 7, math, 9);
    auto& info = on.m().records.project_info.info;
    info.operator_name = "Anna";
    info.version = "1.0";
    info.description = "Line A\r\n\r\nLine B";
}

TEST(Listing, SmallEngineeringMatchesTheHandWrittenFile) {
    ModelOn on(7);
    build_small_engineering(on);
    const std::string expected = read_file(std::filesystem::path(zm::test::source_dir()) / "tests/model/data/small_x07.listing.txt");
    EXPECT_EQ(format_listing(on.m()), expected);
}

// Net names of both kinds with their sources: sorted as unsigned bytes, a name used twice
// listed twice in row order, a net through a pin block, one fed by nothing, and a source
// type without texts.
TEST(VariableList, NamesInByteOrderWithTheirSources) {
    ModelOn on(7);
    auto& t = on.t();
    const int ainp = on.add_block(1, 1);
    const int logic = on.add_block(30, 150);
    const int full = on.add_block(1, 2);
    std::memcpy(t.text(ainp, 0).data(), "Feed\0", 5);
    // Sixteen letters are copied without a closing zero, and the list below must show all sixteen.
    std::memcpy(t.text(full, 0).data(), "ABCDEFGHIJKLMNOP", 16);
    // Gives back the row for the connections below. The whole field is zeroed first because the
    // copy leaves out the closing zero; without that, the end of the default text would stay
    // behind a short name.
    const auto net = [&](int type, int number, const char* name) {
        const int row = on.add_block(type, number);
        std::memset(t.text(row, 0).data(), 0, kTextSize);
        std::memcpy(t.text(row, 0).data(), name, std::strlen(name));
        return row;
    };
    // The first byte is 0xC4, 196 when unsigned, so the name sorts behind "Zulu" (Z is 90).
    // Compared as signed char it would be -60 and come first. This block also has the lowest net
    // number, 299, which shows that names and not numbers set the order.
    const int umlaut = net(kTypeYVar, 299, "\xC4RGER");
    const int analog = net(kTypeYVar, 300, "NET1");
    const int digital = net(kTypeZVar, 301, "D1");
    const int through_pin = net(kTypeYVar, 302, "NET1");
    const int pin_block = on.add_block(kTypeXPin, 303);
    const int textless = net(kTypeZVar, 304, "D0");
    const int long_name = net(kTypeYVar, 305, "Zulu");
    // Nothing is connected to this net or to block 299, so each is listed as a bare name without
    // tabs or source columns.
    net(kTypeYVar, 306, "ALPHA");
    // Block 302 is fed by the pin block, which points to the net of block 300, which is fed by pin
    // 7 of block 1. The list has to follow that whole way, so both NET1 lines name block 1 and
    // "Feed".
    t.int_value(pin_block, 0) = analog + 1;
    on.connect(ainp, 7, analog, 7);
    on.connect(ainp, 8, digital, 7);
    on.connect(pin_block, 7, through_pin, 7);
    // Type 30 has no text field, so the source text column of D0 is a single space and the number
    // of columns stays the same.
    on.connect(logic, 7, textless, 7);
    on.connect(full, 7, long_name, 7);
    (void)umlaut;
    // The reference is made from the type index and the pin, not from a row. Blocks 1 and 2 are
    // both of type 1, so the three analog lines with a source share it.
    const std::string analog_pin = format_pin_reference(on.m(), on.index_of(1), 7);
    EXPECT_EQ(format_variable_list(on.m()),
              "======Analog Netznamen======\r\n"
              "ALPHA\r\n"
              "NET1\t1\tFeed\t1\t" + analog_pin + "\r\n"
              "NET1\t1\tFeed\t1\t" + analog_pin + "\r\n"
              "Zulu\t2\tABCDEFGHIJKLMNOP\t1\t" + analog_pin + "\r\n"
              "\xC4RGER\r\n"
              "======Digital Netznamen======\r\n"
              "D0\t150\t \t1\t" + format_pin_reference(on.m(), on.index_of(30), 7) + "\r\n"
              "D1\t1\tFeed\t1\t" + format_pin_reference(on.m(), on.index_of(1), 8) + "\r\n");
    // Written whole, or not at all into a folder that is none.
    const auto dir = std::filesystem::temp_directory_path() / ("variables_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(write_variable_list(on.m(), dir / "vars.txt"));
    EXPECT_EQ(read_file(dir / "vars.txt"), format_variable_list(on.m()));
    EXPECT_FALSE(write_variable_list(on.m(), dir / "missing" / "vars.txt"));
    std::filesystem::remove_all(dir);
}

TEST(Listing, FileIsWrittenAndAFolderThatIsNoneIsReported) {
    ModelOn on(7);
    build_small_engineering(on);
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const auto dir = std::filesystem::temp_directory_path() / ("listing_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(write_listing_file(on.m(), dir / "out.txt"));
    EXPECT_EQ(read_file(dir / "out.txt"), format_listing(on.m()));
    platform::OsError error;
    // The error argument may be left out, as in the call above; when given, it must come back with
    // a message.
    EXPECT_FALSE(write_listing_file(on.m(), dir / "missing" / "out.txt", &error));
    EXPECT_FALSE(error.message.empty());
    std::filesystem::remove_all(dir);
}

TEST(Listing, LabelsFollowTheLanguage) {
    ModelOn on(7);
    build_small_engineering(on);
    // The fixture loads the model with language 1. Setting the field afterwards must be enough to
    // change the labels, without a second init_model.
    on.m().language = 0;
    const std::string german = format_listing(on.m());
    EXPECT_NE(german.find("Blocknummer:   1   Funktion: "), std::string::npos);
    EXPECT_NE(german.find("= AUS\r\n"), std::string::npos);
    EXPECT_NE(german.find("Bediener   : Anna\r\n"), std::string::npos);
}

TEST(Listing, PrintedPagesAreNumberedAndFinished) {
    ModelOn on(7);
    build_small_engineering(on);
    std::vector<int> pages;
    int lines = 0;
    ListingSink sink;
    sink.line = [&](std::string_view, listing_page& page) {
        ++lines;
        if (++page.line >= page.lines_per_page) {
            pages.push_back(page.page++);
            page.line = 1;
        }
    };
    sink.new_page = [&](listing_page& page, bool) {
        pages.push_back(page.page++);
        page.line = 1;
    };
    write_listing(on.m(), sink, 20);
    // Without this check an empty list would pass, as the loop below would have nothing to
    // compare.
    ASSERT_GE(pages.size(), 2u);
    // Both callbacks note the number before stepping it, so the list runs 1, 2, 3 only if the
    // writer starts at page 1 and leaves the stepping to the sink.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i], static_cast<int>(i) + 1);
    }
}

TEST(Listing, FixturesListEveryLibraryBlockOnce) {
    ModelOn on(33, zm::test::bin_dir());
    ASSERT_TRUE(read_engineering_file(on.m(), std::filesystem::path(zm::test::source_dir()) / "tests/model/data/full_n03.edg").ok());
    const std::string text = format_listing(on.m());
    int listed = 0;
    // Each listed block is counted by its English label, which relies on the fixture's language 1;
    // the German listing has "Blocknummer:" instead.
    for (std::size_t p = text.find("Block number:"); p != std::string::npos; p = text.find("Block number:", p + 1)) {
        ++listed;
    }
    // The set counts a number once however many rows carry it. Library rows numbered 100, 100 and
    // 2000 would add up to one expected entry.
    std::set<int> numbers;
    for (int r = 0; r < on.t().block_count; ++r) {
        const int type = on.m().types.get_block_type_of_index(on.t().row(r).type_index);
        if (!is_fixed_block_type(type) && on.t().row(r).block_number < 2000) {
            numbers.insert(on.t().row(r).block_number);
        }
    }
    EXPECT_EQ(listed, static_cast<int>(numbers.size()));
    // The step past each hit keeps the search from finding the same line feed again, and the test
    // for p > 0 guards the look at the character before it.
    for (std::size_t p = 0; (p = text.find('\n', p)) != std::string::npos; ++p) {
        ASSERT_TRUE(p > 0 && text[p - 1] == '\r') << "bare line feed at " << p;
    }
}

TEST(Listing, PinReferenceIsSixCharacters) {
    ModelOn on(7);
    const int ainp = on.index_of(1);
    EXPECT_EQ(format_pin_reference(on.m(), ainp, 7), "V8.0  ");
    EXPECT_EQ(format_pin_reference(on.m(), ainp, 8), "V9.0  ");
    // Past the type's pins: no short name, the kind-and-index text.
    EXPECT_EQ(format_pin_reference(on.m(), ainp, 12), "0-5-  ");
}

TEST(ModuleHelp, LinesGiveLibraryTypesTheirDocuments) {
    ModuleHelp help;
    // The lines cover both line ends, a type number of 0, a line without a number, words after the
    // document name and an overlong line.
    help.read_module_help_text(std::string("12 Doc12.pdf\r\n130 Fixed.pdf\n0 Device.pdf\nno number\n150 High.pdf extra\n") +
                               std::string(200, 'x') + "\n");
    EXPECT_EQ(help.select_module_help(12), 1);
    EXPECT_EQ(help.get_module_help_text(), "Doc12.pdf");
    EXPECT_EQ(help.text_of(150), "High.pdf");
    // Types 130 and 0 do have lines in the text but get no document. Type 150 gets one, so 130 is
    // not turned down for being too high.
    EXPECT_EQ(help.select_module_help(130), 0);
    EXPECT_EQ(help.text_of(130), "");
    EXPECT_EQ(help.text_of(0), "");
}

TEST(ModuleHelp, PoolOfTwoThousandCharactersLeavesTheRestEmpty) {
    std::string text;
    // The names alone need 100 * 40 = 4000 characters. At most 50 of them fit into 2000, so type 1
    // has its name and type 100 cannot.
    for (int type = 1; type <= 100; ++type) {
        text += std::to_string(type) + " " + std::string(40, 'a') + "\n";
    }
    ModuleHelp help;
    help.read_module_help_text(text);
    EXPECT_FALSE(help.text_of(1).empty());
    EXPECT_TRUE(help.text_of(100).empty());
}

TEST(ModuleHelp, ShippedListAndMissingFile) {
    ModuleHelp help;
    EXPECT_EQ(help.read_module_help(zm::test::bin_dir()), 1);
    EXPECT_EQ(help.text_of(90), "CONTR.pdf");
    // A failed read must also drop the list read before, or type 90 would still give its old
    // document.
    EXPECT_EQ(help.read_module_help("/nonexistent-folder"), 0);
    EXPECT_EQ(help.text_of(90), "");
}

} // namespace
} // namespace zm::model::test
