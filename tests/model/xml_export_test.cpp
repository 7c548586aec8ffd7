// The XML export, checked with xmllint, and the device parameter tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "model_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/shell_word.h"
#include "tool/model/device_tables.h"
#include "tool/model/edg_file.h"
#include "tool/model/xml_export.h"

namespace zm::model::test {
namespace {

// xmllint's verdict on the document; empty when it is well-formed.
std::string xmllint(const std::string& document) {
    // The process id keeps test processes that run at the same time from overwriting each other's
    // files.
    const auto dir = std::filesystem::temp_directory_path();
    const auto file = dir / ("xml_export_test_" + std::to_string(::getpid()) + ".xml");
    const auto log = dir / ("xml_export_test_" + std::to_string(::getpid()) + ".log");
    std::ofstream(file, std::ios::binary) << document;
    // Error output goes to the same log as normal output, because the log text becomes the verdict
    // that a failed test prints.
    const std::string command = "xmllint --noout --encode utf-8 " + zm::test::shell_word(file.string()) +
                                " > " + zm::test::shell_word(log.string()) + " 2>&1";
    // The document is complete on disk by now: the temporary stream that wrote it was closed at
    // the end of its statement.
    const int rc = std::system(command.c_str());
    std::ifstream in(log);
    std::string out((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(file);
    std::filesystem::remove(log);
    // A failure without any output must not look like a well-formed document, so it gets a text of
    // its own.
    return rc == 0 ? std::string() : (out.empty() ? "xmllint failed" : out);
}

TEST(XmlWriter, IndentationAndEscaping) {
    XmlWriter w;
    w.begin_element("Root");
    w.add_attribute("a", "x<y&\"z\"");
    w.begin_element("Empty");
    w.end_element();
    // Byte 0x80 is the euro sign in Windows-1252 and has to come out as its three UTF-8 bytes.
    w.begin_element("Text", "1 < 2 & \x80");
    w.end_element();
    // The start tag of Root was closed when its first child was written, so this attribute comes
    // too late and is dropped.
    w.add_attribute("late", "ignored");
    // Root is still open here; close() adds its end tag, without a line break after it.
    EXPECT_EQ(w.close(), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                         "<Root a=\"x&lt;y&amp;&quot;z&quot;\">\n"
                         "\t<Empty>\n"
                         "\t</Empty>\n"
                         "\t<Text>1 &lt; 2 &amp; \xE2\x82\xAC</Text>\n"
                         "</Root>");
}

TEST(XmlWriter, EveryByteIsWellFormed) {
    std::string all;
    // Byte 0 is left out. The other control characters are included although XML 1.0 forbids most
    // of them, so the writer has to replace them.
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    XmlWriter w;
    w.begin_element("Root", all);
    w.add_attribute("v", all);
    EXPECT_EQ(xmllint(w.close()), "");
}

TEST(XmlWriter, DepthIsBounded) {
    XmlWriter w;
    // More elements are opened than the writer allows. Those past the limit must leave no
    // unmatched tag, which the check of the closed document shows.
    for (int i = 0; i < 150; ++i) {
        w.begin_element("e");
    }
    EXPECT_EQ(w.depth(), XmlWriter::kMaxDepth);
    EXPECT_EQ(xmllint(w.close()), "");
}

struct LanguageCase {
    int language;
    const char* code;
    const char* description;
};

class XmlExportLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(XmlExportLanguage, FixtureIsValidAndInTheLanguage) {
    ModelOn on(33, zm::test::bin_dir());
    // The path is built from the source folder, so the test does not depend on the directory it is
    // started in.
    ASSERT_TRUE(read_engineering_file(on.m(), std::filesystem::path(zm::test::source_dir()) / "tests/model/data/full_n03.edg").ok());
    const std::string doc = format_xml_export(on.m(), GetParam().language);
    EXPECT_EQ(xmllint(doc), "");
    EXPECT_NE(doc.find(std::string("<Language>") + GetParam().code + "</Language>"), std::string::npos);
    EXPECT_NE(doc.find(GetParam().description), std::string::npos);
    EXPECT_NE(doc.find("<Type>ZM84-2</Type>"), std::string::npos);
    // The model runs version 33, but the export gives the version within the line, 3.
    EXPECT_NE(doc.find("<Operating_vers>3</Operating_vers>"), std::string::npos);
    // The export language is an argument of the call and must not change the language set in the
    // model.
    EXPECT_EQ(on.m().language, 1);
}

// The French literal is split after \xA9 because a hexadecimal escape would take the following e
// as one more digit.
INSTANTIATE_TEST_SUITE_P(Languages, XmlExportLanguage,
                         ::testing::Values(LanguageCase{0, "deu", "<Description>Uhrzeit Jahr</Description>"},
                                           LanguageCase{1, "eng", "<Description>Time year</Description>"},
                                           LanguageCase{2, "fra", "<Description>Heure ann\xC3\xA9" "e</Description>"}));

TEST(XmlExport, HostileTextsAndAnEmptyEngineering) {
    ModelOn on(7);
    // Without any block the export still has to hold the device itself.
    std::string empty = format_xml_export(on.m(), 1);
    EXPECT_EQ(xmllint(empty), "");
    EXPECT_NE(empty.find("<Functionblock Name=\"Device\">"), std::string::npos);
    EXPECT_NE(empty.find("<Type>ZM84</Type>"), std::string::npos);

    const int row = on.add_block(1, 5);
    // 13 bytes are the 12 characters and the closing zero, which ends the text inside the larger
    // field.
    std::memcpy(on.t().text(row, 0).data(), "<a&b>\"\x01\x1F\x80\x81\xFC'", 13);
    // The two control characters become the replacement character U+FFFD, 0x80 the euro sign and
    // 0xFC its UTF-8 form. 0x81 has no character in Windows-1252 and is written as a numeric
    // reference.
    const std::string doc = format_xml_export(on.m(), 1);
    EXPECT_EQ(xmllint(doc), "");
    EXPECT_NE(doc.find("Name=\"&lt;a&amp;b&gt;&quot;\xEF\xBF\xBD\xEF\xBF\xBD\xE2\x82\xAC&#x81;\xC3\xBC&apos;\""),
              std::string::npos);
    // Block values: addresses from the grid, limits from the server.
    EXPECT_NE(doc.find("<IsoNumber>25</IsoNumber>\n\t\t\t\t\t\t<IsoCode>41</IsoCode>"), std::string::npos);
    EXPECT_NE(doc.find("<ConfigurationList>"), std::string::npos);
}

TEST(XmlExport, UnwritableFileIsReported) {
    ModelOn on(7);
    platform::OsError error;
    EXPECT_EQ(export_xml(on.m(), "/nonexistent-folder/out.xml", 1, &error), -1);
    EXPECT_FALSE(error.message.empty());
}

TEST(DeviceTables, SelectionLanguageAndRows) {
    DeviceTables t;
    int count = -1;
    t.get_device_table_count(count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(t.select_device_table(3), -1);
    ASSERT_EQ(t.select_device_table(1), 0);
    t.get_device_table_count(count);
    EXPECT_EQ(count, 8);
    const table_row* r = nullptr;
    std::string name, description;
    // Rows count from 1, so with 8 rows both 0 and 9 are outside and are refused.
    EXPECT_EQ(t.get_device_table_row(0, r, name, description), -1);
    EXPECT_EQ(t.get_device_table_row(9, r, name, description), -1);
    ASSERT_EQ(t.get_device_table_row(1, r, name, description), 0);
    EXPECT_EQ(name, "Prot");
    EXPECT_EQ(description, "Protokollart");
    EXPECT_EQ(r->iso_number, 35);
    EXPECT_EQ(r->iso_code, 71);
    // Here 1 reports a language that is not available and 0 success, whereas the table selection
    // uses -1 for refusal.
    EXPECT_EQ(t.select_device_table_language(3), 1);
    EXPECT_EQ(t.select_device_table_language(2), 0);
    EXPECT_EQ(t.select_device_table_language(-1), 1);
    t.get_device_table_row(8, r, name, description);
    // After the refused -1 the text is German, not that of language 2 chosen before it. It is held
    // as single bytes, 0xE4 for the umlaut, and not as UTF-8.
    EXPECT_EQ(description, "Ausgangszust\xE4nde beim Download");
    // Table 2 exists but has no rows, unlike table 3, which cannot be selected at all.
    EXPECT_EQ(t.select_device_table(2), 0);
    t.get_device_table_count(count);
    EXPECT_EQ(count, 0);
}

TEST(DeviceTables, BlockValueTables) {
    DeviceTables t;
    const table_row* r = nullptr;
    std::string name, description;
    int count = 0;
    // Types 1 and 247 are valid selections without values, so they give 0 rows and no error. The
    // first number refused is 248.
    const std::pair<int, int> sizes[] = {{0, 32}, {24, 14}, {26, 9}, {90, 36}, {91, 37}, {93, 24},
                                         {100, 9}, {101, 9}, {110, 2}, {115, 2}, {129, 2}, {1, 0}, {247, 0}};
    for (const auto& [type, rows] : sizes) {
        EXPECT_EQ(t.select_block_value_table(type), 0);
        t.get_block_value_table_count(count);
        EXPECT_EQ(count, rows) << "type " << type;
    }
    EXPECT_EQ(t.select_block_value_table(248), -1);
    t.get_block_value_table_count(count);
    EXPECT_EQ(count, 0);

    t.select_block_value_table_language(2);
    t.select_block_value_table(0);
    t.get_block_value_table_row(27, r, name, description);
    EXPECT_EQ(name, "Refresh");
    EXPECT_EQ(description, "");
    EXPECT_EQ(r->iso_number, 98);
    EXPECT_EQ(r->iso_code, 31);
    t.select_block_value_table_language(1);
    t.select_block_value_table(91);
    t.get_block_value_table_row(29, r, name, description);
    EXPECT_EQ(name, "ParNr");
    EXPECT_EQ(r->iso_number, 2);
    EXPECT_EQ(r->iso_code, 31);
    t.get_block_value_table_row(28, r, name, description);
    EXPECT_EQ(name, "Yman");
    EXPECT_EQ(description, "Absolute correcting variable");
    EXPECT_EQ(r->iso_code, 36);
    EXPECT_EQ(r->minimum, -105.0f);
    t.select_block_value_table(129);
    t.get_block_value_table_row(1, r, name, description);
    EXPECT_EQ(name, "X0t");
    EXPECT_EQ(description, "Trigger for calibration X0");
    // Fields count from 0, so "a|b" ends with field 1. A missing field and one that is present but
    // empty both read as an empty text.
    EXPECT_EQ(get_text_field("a|b", 2), "");
    EXPECT_EQ(get_text_field("a|b|", 2), "");
}

} // namespace
} // namespace zm::model::test
