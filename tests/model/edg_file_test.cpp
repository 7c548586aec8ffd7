// The engineering file: byte-exact round trips of authored fixtures, the edge cases of
// reading and writing, import, and saves that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <utility>

#include "model_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/decimal_comma.h"
#include "tests/support/scratch_folder.h"
#include "tool/model/block_types.h"
#include "tool/model/edg_file.h"
#include "tool/model/listing.h"

namespace zm::model::test {
namespace {

namespace fs = std::filesystem;
using platform::Answer;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string fixture(const char* name) { return slurp(fs::path(zm::test::source_dir()) / "tests/model/data" / name); }

std::string to_lf(std::string s) {
    std::string out;
    for (char c : s) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// A CR LF file converted to CR LF once more, as a transfer in text mode leaves it: every
// line ends with CR CR LF.
std::string converted_twice(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// The two lines the writer stamps afresh.
std::string without_stamps(const std::string& s) {
    std::istringstream in(s);
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind("version_a:", 0) == 0 || line.rfind("Proj_upd:", 0) == 0) {
            line = line.substr(0, 9);
        }
        out += line + "\n";
    }
    return out;
}

fs::path scratch(const char* name) {
    // Removed with the process's folder when the tests end.
    return zm::test::process_folder() / name;
}

std::string written(Model& m) {
    auto bytes = format_engineering_file(m);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or("");
}

struct RoundTrip {
    const char* input;
    const char* expected;
    int combined;
    bool real_servers;
};

class FixtureRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Every record kind, each device line and an old file's renumbering; CRLF, LF and CR CR LF
// input give the same CRLF output.
TEST_P(FixtureRoundTrip, ReproducesTheFileByteForByte) {
    const RoundTrip& c = GetParam();
    const std::string in = fixture(c.input);
    const std::string want = fixture(c.expected);
    for (const std::string& bytes : {in, to_lf(in), converted_twice(in)}) {
        ModelOn on(c.combined, c.real_servers ? zm::test::bin_dir() : zm::test::fake_dir());
        const EdgStatus s = read_engineering_bytes(on.m(), bytes);
        ASSERT_TRUE(s.ok()) << s.message;
        EXPECT_TRUE(on.prompt.asked().empty()) << on.prompt.asked().front().text;
        const std::string out = written(on.m());
        EXPECT_EQ(without_stamps(out), without_stamps(want));
        EXPECT_EQ(to_lf(out).size() + std::count(out.begin(), out.end(), '\n'), out.size()) << "CR LF only";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureRoundTrip,
                         ::testing::Values(RoundTrip{"full_n03.edg", "full_n03.edg", 33, true},
                                           RoundTrip{"line_f02.edg", "line_f02.edg", 22, false},
                                           RoundTrip{"old_x07.edg", "old_x07.expected.edg", 7, false},
                                           RoundTrip{"real_f02.edg", "real_f02.edg", 22, true},
                                           RoundTrip{"real_x07.edg", "real_x07.edg", 7, true}));

// A file of an older line is read with that line's own block server, found by its version.
TEST(EngineeringFile, OlderLineFilesUseTheirLinesLibrary) {
    struct Case {
        const char* file;
        int combined;
        const char* library;
    };
    for (const Case& c : {Case{"real_f02.edg", 22, "ZB84F02.so"}, Case{"real_x07.edg", 7, "ZB84X07.so"}}) {
        ModelOn on(33, zm::test::bin_dir());
        const EdgStatus s = read_engineering_bytes(on.m(), fixture(c.file));
        ASSERT_TRUE(s.ok()) << s.message;
        EXPECT_EQ(on.m().versions.get_operating_version(), c.combined) << c.file;
        EXPECT_EQ(on.m().versions.get_version_library_path(c.combined).filename(), c.library);
        EXPECT_EQ(on.t().block_count, 4);
    }
}

TEST(EngineeringFile, ReadsEveryRecord) {
    ModelOn on(33, zm::test::bin_dir());
    ASSERT_TRUE(read_engineering_bytes(on.m(), fixture("full_n03.edg")).ok());
    const auto& r = on.m().records;
    EXPECT_EQ(on.m().device.get_device_fields(), (device_record{1, 1, 2, -1, 1, 8, 6, 1}));
    EXPECT_EQ(r.device_settings.values, (device_settings{2, 1, 1, 17, 0, 0, 1, 5, 1}));
    EXPECT_EQ(r.device_settings.can, (can_settings{5, 6}));
    EXPECT_EQ(r.ethernet.values.ip, (std::array<std::int32_t, 4>{10, 0, 0, 5}));
    EXPECT_EQ(r.ethernet.values.host_name, "plant-7 press");
    EXPECT_EQ(r.page, (page_settings{1188, 840, 0.5f}));
    EXPECT_EQ(r.project_info.info.operator_name, "M. Kr\xE4mer");
    EXPECT_EQ(r.project_info.info.description,
              "Mixing line 7\r\n\r\nSecond paragraph with \x80 and \xE4\r\nPos\tMenge\r\n");
    EXPECT_EQ(r.title_block.field(1), "Hall 3 \x80 line");
    EXPECT_EQ(r.title_block.field(3), "");
    EXPECT_EQ(r.texts.text_count(), 3);
    EXPECT_EQ(r.texts.get_text_string(1), "  ");
    EXPECT_EQ(r.trends.table[2].title, "Trend boiler");
    EXPECT_EQ(r.trends.table[2].analog[0].scale_min, -50.0f);
    // Controllers keep their slots and the slot values of the R_para lines.
    EXPECT_EQ(r.value_slots.get_slot_int(0), 1);
    EXPECT_EQ(r.value_slots.get_slot_float(0), 55.5f);
    EXPECT_EQ(on.t().block_count, 16);
    EXPECT_EQ(on.t().connection_count, 10);
    EXPECT_EQ(on.t().route_table[7], (route_row{484, 60, 700, 60, 0, 0, 0}));
}

// A lone CR ends no line, as the Windows readers of these files never took it for one:
// inside a record it belongs to the record's text, where it is a blank. A blank of every
// one-line text made a CR reads the same engineering and writes the same file; a CR in
// front of another record's letters starts no record; in the description it still parts
// two lines.
TEST(EngineeringFile, ALoneCrStaysInsideItsRecord) {
    const std::string original = fixture("full_n03.edg");
    std::string bytes = original;
    for (const auto& [from, to] : std::initializer_list<std::pair<std::string, std::string>>{
             {"Proj_nam:Line 7 mixer", "Proj_nam:Line\r7 mixer"},
             {"Proj_bna:M. Kr\xE4mer", "Proj_bna:M.\rKr\xE4mer"},
             {"ZE0=Mixer control", "ZE0=Mixer\rcontrol"},
             {"TXT=120 36 Dosing section", "TXT=120 36 Dosing\rsection"},
             {" T_para:TI 101", " T_para:TI\r101"},
             {"lhn = plant-7 press", "lhn = plant-7\rpress"},
             {"t=Trend boiler", "t=Trend\rboiler"}}) {
        const std::size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bytes.replace(at, from.size(), to);
    }
    ModelOn on(33, zm::test::bin_dir());
    const EdgStatus read = read_engineering_bytes(on.m(), bytes);
    ASSERT_TRUE(read.ok()) << read.message;
    EXPECT_EQ(on.m().records.project_info.info.name, "Line 7 mixer");
    EXPECT_EQ(without_stamps(written(on.m())), without_stamps(original));

    const auto injected = [&](const std::string& from, const std::string& to) {
        std::string b = original;
        b.replace(b.find(from), from.size(), to);
        auto m = std::make_unique<ModelOn>(33, zm::test::bin_dir());
        const EdgStatus st = read_engineering_bytes(m->m(), b);
        EXPECT_TRUE(st.ok()) << st.message;
        return m;
    };
    const auto name = injected("Proj_nam:Line 7 mixer", "Proj_nam:abc\rTXT=5 5 injected");
    EXPECT_EQ(name->m().records.project_info.info.name, "abc TXT=5 5 injected");
    EXPECT_EQ(name->m().records.texts.text_count(), 3);
    const auto title = injected("ZE0=Mixer control", "ZE0=a\rZE1=b");
    EXPECT_EQ(title->m().records.title_block.field(0), "a ZE1=b");
    EXPECT_EQ(title->m().records.title_block.field(1), "Hall 3 \x80 line");
    const auto description = injected("!Mixing line 7", "!Mixing\rline 7");
    EXPECT_EQ(
        description->m().records.project_info.info.description.rfind("Mixing\r\nline 7\r\n\r\nSecond", 0),
        0u);
}

// Whatever a text holds, the writer ends no line inside its record: a line break is a blank
// there, and so is any other control character. Set here behind every way in, read back as
// written. The description's lines keep their tabs and other control characters: each is a
// line of its own behind the marker, and reads back as it was.
TEST(EngineeringFile, TheWriterEndsNoLineInsideARecord) {
    ModelOn on(33, zm::test::bin_dir());
    ASSERT_TRUE(read_engineering_bytes(on.m(), fixture("full_n03.edg")).ok());
    auto& r = on.m().records;
    r.project_info.info.name = "Pumpe\r\nTXT=5 5 injected";
    r.project_info.info.version = "2.1\ta";
    r.project_info.info.operator_name = "M.\nKr\xE4mer\x7F";
    r.ethernet.values.host_name = "plant\r7";
    r.trends.table[2].title = "Trend\n\rboiler";
    r.project_info.info.description = "one\x01\tA\r\ntwo\t2\x1A";
    int row = -1;
    for (int i = 0; i < on.t().block_count && row < 0; ++i) {
        if (text_value_string(on.t().text(i, 0)) == "TI 101")
            row = i;
    }
    ASSERT_GE(row, 0);
    std::memcpy(on.t().text(row, 0).data(), "TI\n101\0", 7);
    const std::string out = written(on.m());
    const std::size_t description = out.find(kDescriptionMarker);
    ASSERT_NE(description, std::string::npos);
    EXPECT_EQ(out.substr(description), std::string(kDescriptionMarker) + "\r\n!one\x01\tA\r\n!two\t2\x1A\r\n");
    for (std::size_t at = 0; at < description; ++at) {
        const auto c = static_cast<unsigned char>(out[at]);
        const bool line_end = (c == '\r' && at + 1 < out.size() && out[at + 1] == '\n') ||
                              (c == '\n' && at > 0 && out[at - 1] == '\r');
        ASSERT_TRUE(line_end || (c >= 0x20 && c != 0x7F)) << "byte " << int(c) << " at " << at;
    }
    ModelOn again(33, zm::test::bin_dir());
    ASSERT_TRUE(read_engineering_bytes(again.m(), out).ok());
    const auto& a = again.m().records;
    EXPECT_EQ(a.project_info.info.name, "Pumpe TXT=5 5 injected");
    EXPECT_EQ(a.texts.text_count(), 3);
    EXPECT_EQ(a.project_info.info.version, "2.1 a");
    EXPECT_EQ(a.project_info.info.operator_name, "M. Kr\xE4mer ");
    EXPECT_EQ(a.ethernet.values.host_name, "plant 7");
    EXPECT_EQ(a.trends.table[2].title, "Trend boiler");
    EXPECT_EQ(a.project_info.info.description, "one\x01\tA\r\ntwo\t2\x1A\r\n");
    EXPECT_EQ(text_value_string(again.t().text(row, 0)), "TI 101");
}

TEST(EngineeringFile, SameBytesUnderAGermanLocale) {
    const std::string c_locale = [] {
        const zm::test::ClassicLocale classic;
        ModelOn on(33, zm::test::bin_dir());
        EXPECT_TRUE(read_engineering_bytes(on.m(), fixture("full_n03.edg")).ok());
        return written(on.m());
    }();
    const zm::test::GermanLocale german;
    ASSERT_TRUE(german.ok());
    ModelOn again(33, zm::test::bin_dir());
    ASSERT_TRUE(read_engineering_bytes(again.m(), fixture("full_n03.edg")).ok());
    EXPECT_EQ(without_stamps(written(again.m())), without_stamps(c_locale));
}

// A small engineering of the fake X07 server: AINP (ao 7, do 8), MATH (ao 7, ai 8, 9).
struct Small {
    ModelOn on{7};
    int ainp = on.add_block(1, 10, 36, 36);
    int math = on.add_block(20, 150, 200, 36);
};

// The file is refused on open and on import, the message naming the file, its line and
// `says`; the open engineering stays as it was.
void expect_refused_on_open_and_import(const fs::path& path, std::size_t line, const std::string& says) {
    for (const bool import : {false, true}) {
        SCOPED_TRACE(import ? "import" : "open");
        Small s;
        const auto before = std::make_unique<EngineeringTables>(s.on.t());
        const EdgStatus st =
            import ? merge_engineering_file(s.on.m(), path, 0, 0) : read_engineering_file(s.on.m(), path);
        EXPECT_EQ(st.result, edg_refused) << st.message;
        EXPECT_EQ(st.line, line) << st.message;
        const std::string said = read_failure_text(1, path, st);
        EXPECT_NE(said.find(path.string() + ": line " + std::to_string(line) + ": " + says),
                  std::string::npos)
            << said;
        EXPECT_EQ(s.on.t().block_count, before->block_count);
        EXPECT_EQ(s.on.t().row(1), before->row(1));
    }
}

// A text of the file replaced by another, and the line and the words of the refusal it earns.
struct Alteration {
    std::string from, to;
    std::size_t line;
    std::string says;
};

// Each alteration of `original`, written to a file of the test's own, is refused on open and
// on import.
void expect_each_refused(const std::string& original, const std::vector<Alteration>& alterations) {
    const fs::path path = scratch("altered.edg");
    for (const Alteration& a : alterations) {
        SCOPED_TRACE(a.to);
        std::string bytes = original;
        const auto at = bytes.find(a.from);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, a.from.size(), a.to);
        std::ofstream(path, std::ios::binary) << bytes;
        expect_refused_on_open_and_import(path, a.line, a.says);
    }
    fs::remove(path);
}

// Each alteration of `original` (from, to) reads, and the writer gives `original` back.
void expect_each_written_back(const std::string& original,
                              const std::vector<std::pair<std::string, std::string>>& alterations) {
    for (const auto& [from, to] : alterations) {
        SCOPED_TRACE(to);
        std::string bytes = original;
        const auto at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bytes.replace(at, from.size(), to);
        ModelOn on(7);
        const EdgStatus st = read_engineering_bytes(on.m(), bytes);
        ASSERT_TRUE(st.ok()) << st.message;
        EXPECT_EQ(without_stamps(written(on.m())), without_stamps(original));
    }
}

TEST(EngineeringFile, WriterEdgeCases) {
    Small s;
    // 0 and 5001 are not written, nor their connections; the sequence has no gap.
    const int zero = s.on.add_block(20, 0);
    const int high = s.on.add_block(20, 5001);
    const int late = s.on.add_block(1, 5);
    s.on.connect(s.ainp, 7, zero, 8);
    s.on.connect(high, 7, s.math, 8);
    s.on.connect(late, 7, s.math, 9);
    const std::string out = written(s.on.m());
    EXPECT_EQ(std::count(out.begin(), out.end(), '>'), 3);
    EXPECT_EQ(out.find("5001"), std::string::npos);
    EXPECT_NE(out.find("> 0=   0   0   0=   1   0   0   0   5 "), std::string::npos) << out;
    EXPECT_NE(out.find("> 2= 200  36   2=  20   4   6   2 150 "), std::string::npos) << out;
    EXPECT_NE(out.find("V 0=   0   7    2   9 0\r\n"), std::string::npos);
    EXPECT_EQ(out.find("V 1="), std::string::npos);
    // An empty description still writes the marker.
    EXPECT_EQ(out.substr(out.size() - 44), "X=========================================\r\n");
}

TEST(EngineeringFile, IntegerLinesBreakAfterFifteenValues) {
    ModelOn on(33, zm::test::bin_dir());
    ASSERT_TRUE(read_engineering_bytes(on.m(), fixture("full_n03.edg")).ok());
    const std::string out = written(on.m());
    // NOT: no values; CONTR+: exactly 15, then the empty continuation line.
    EXPECT_NE(out.find(" I_para;\r\n F_para;\r\n T_para:NOT\r\n"), std::string::npos);
    EXPECT_NE(out.find(":  11 ;\r\n I_para;\r\n F_para:"), std::string::npos);
}

// A pin block's reference is written as the place of the block it names, 0 for a reference
// to no written block, however far outside the table it lies.
TEST(EngineeringFile, PinReferencesOutsideTheTableAreWrittenAsNone) {
    struct Case {
        std::int32_t reference;
        const char* written;
    };
    // Rows 0, 1, 2 (blocks 10, 150 and the pin block 20) are written in the order 10, 20, 150.
    for (const Case& c : {Case{1, " I_para:   1 ;"}, Case{2, " I_para:   3 ;"}, Case{3, " I_para:   2 ;"},
                          Case{0, " I_para:   0 ;"}, Case{4, " I_para:   0 ;"}, Case{-1, " I_para:   0 ;"},
                          Case{std::numeric_limits<std::int32_t>::min(), " I_para:   0 ;"},
                          Case{std::numeric_limits<std::int32_t>::max(), " I_para:   0 ;"}}) {
        SCOPED_TRACE(c.reference);
        Small s;
        const int pin = s.on.add_block(kTypeXPin, 20);
        s.on.t().int_value(pin, 0) = c.reference;
        const std::string out = written(s.on.m());
        const std::size_t block = out.find("> 1=");
        ASSERT_NE(block, std::string::npos) << out;
        EXPECT_EQ(out.compare(out.find('\n', block) + 1, std::strlen(c.written), c.written), 0) << out;
    }
}

struct ReadCase {
    const char* name;
    const char* edit_from;
    const char* edit_to;
    int result;
    std::size_t line;
};

class BrokenFile : public ::testing::TestWithParam<ReadCase> {};

// A refused file names its line, and the open engineering stays exactly as it was.
TEST_P(BrokenFile, IsRefusedAndChangesNothing) {
    const ReadCase& c = GetParam();
    std::string bytes = fixture("old_x07.expected.edg");
    const auto at = bytes.find(c.edit_from);
    ASSERT_NE(at, std::string::npos) << c.edit_from;
    bytes.replace(at, std::strlen(c.edit_from), c.edit_to);
    Small s;
    s.on.m().records.texts.add_text(1, 2, "kept");
    const auto before = std::make_unique<EngineeringTables>(s.on.t());
    const device_record device = s.on.m().device.get_device_fields();
    const EdgStatus st = read_engineering_bytes(s.on.m(), bytes);
    EXPECT_EQ(st.result, c.result) << st.message;
    EXPECT_EQ(st.line, c.line) << st.message;
    EXPECT_NE(st.message.find("line " + std::to_string(c.line)), std::string::npos) << st.message;
    EXPECT_EQ(s.on.t().block_count, before->block_count);
    EXPECT_EQ(s.on.t().row(1), before->row(1));
    EXPECT_EQ(s.on.t().int_value_pool, before->int_value_pool);
    EXPECT_EQ(s.on.m().device.get_device_fields(), device);
    EXPECT_EQ(s.on.m().records.texts.get_text_string(0), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenFile,
    ::testing::Values(
        ReadCase{"SequenceGap", "> 1= 200", "> 2= 200", edg_block_sequence, 37},
        ReadCase{"TypeIndexOutsideTheMap", "> 1= 200  36   2=  20", "> 1= 200  36 200=xx", edg_block_sequence,
                 37},
        ReadCase{"ConnectionIndexGap", "V 1=", "V 2=", edg_block_sequence, 53},
        ReadCase{"ConnectionToABlockNotRead", "V 1=   1   7    2", "V 1=   1   7    9",
                 edg_connection_sequence, 53},
        ReadCase{"ConnectionLineWithoutEnds", "V 1=   1   7    2   7 0", "V 1=   1", edg_connection_sequence,
                 53},
        ReadCase{"EndsBeforeTheDescription", "X=========================================\r\n", "",
                 edg_incomplete, 55},
        ReadCase{"DeviceOfAnotherLine", "gg=1", "gg=4", edg_refused, 2},
        ReadCase{"DeviceTypeBeyondTheTable", "gg=1", "gg=-2", edg_refused, 2},
        ReadCase{"NotAZm84", "5316 975", "9999 975", edg_refused, 2},
        ReadCase{"SecondVersionLine", "X=========================================\r\n",
                 "version_a:7.0.0 01.01.2020 BV=8\r\nX=========================================\r\n",
                 edg_refused, 55},
        // Numbers beyond their field or the sheet, and floats that are no numbers.
        ReadCase{"BlockBeyondTheSheet", "> 1= 200  36", "> 1= 2147483600  36", edg_refused, 37},
        ReadCase{"BlockBelowTheSheet", "> 1= 200  36", "> 1= 200 -1000001", edg_refused, 37},
        ReadCase{"TwentyDigitPosition", "> 1= 200", "> 1= 99999999999999999999", edg_refused, 37},
        ReadCase{"TwentyDigitValue", " I_para:   3 :", " I_para:   99999999999999999999 :", edg_refused, 38},
        ReadCase{"NanValue", " F_para:7.000000 ;", " F_para:nan ;", edg_refused, 39},
        ReadCase{"InfiniteValue", " F_para:0.500000 :", " F_para:-inf :", edg_refused, 35},
        ReadCase{"FloatBeyondItsRange", " F_para:7.000000 ;", " F_para:1e39 ;", edg_refused, 39},
        ReadCase{"RouteOffsetBeyondTheSheet", "V 1=   1   7    2   7 0",
                 "V 1=   1   7    2   7 2 0 1000001 0 0 0 0 0", edg_refused, 53},
        ReadCase{"TwentyDigitPin", "V 1=   1   7 ", "V 1=   1   -99999999999999999999 ", edg_refused, 53},
        ReadCase{"PageBeyondTheSheet", "seite 0 0", "seite 2147483600 0", edg_refused, 7},
        ReadCase{"NanScale", "seite 0 0 1.000000", "seite 0 0 nan", edg_refused, 7},
        ReadCase{"TwentyDigitDeviceField", "po=0", "po=99999999999999999999", edg_refused, 2},
        // A pin block names a block of the file by its place, from 1 (0: none).
        ReadCase{"PinReferenceBeyondTheFile", " I_para:   4 ;", " I_para:   6 ;", edg_refused, 48},
        ReadCase{"NegativePinReference", " I_para:   4 ;", " I_para:   -1 ;", edg_refused, 48},
        ReadCase{"SmallestPinReference", " I_para:   4 ;", " I_para:   -2147483648 ;", edg_refused, 48},
        ReadCase{"TwentyDigitCanField", "CANdata = 1 1", "CANdata = 1 99999999999999999999", edg_refused, 6},
        ReadCase{"TextBeyondTheSheet", "ZE22=Text 23\r\n", "ZE22=Text 23\r\nTXT=5 2000000 far\r\n",
                 edg_refused, 33},
        ReadCase{"NanTrendScale", "X=========================================\r\n",
                 "Trend03.b02: 0 255 nan 20.000000 t=P\r\nX=========================================\r\n",
                 edg_refused, 55}),
    [](const auto& info) { return std::string(info.param.name); });

// A device field beyond the values a device can have is refused, with the file and its line:
// written back, it would give an order code that reads as another device, or as none.
TEST(EngineeringFile, DeviceFieldsBeyondTheirValuesAreRefused) {
    struct Case {
        const char* file;
        int version;
        const char* from;
        const char* to;
    };
    for (const Case& c : {Case{"old_x07.expected.edg", 7, "po=0", "po=100"}, Case{"old_x07.expected.edg", 7, "po=0", "po=-1"},
                          Case{"old_x07.expected.edg", 7, "rel=1", "rel=2"},
                          Case{"old_x07.expected.edg", 7, "rel=1", "rel=-2147483648"},
                          Case{"old_x07.expected.edg", 7, "m1=2", "m1=5"}, Case{"old_x07.expected.edg", 7, "m2=1", "m2=-2"},
                          Case{"full_n03.edg", 33, "po=1", "po=2147483647"}, Case{"full_n03.edg", 33, "sb=1", "sb=3"},
                          Case{"full_n03.edg", 33, "sc=8", "sc=-1"}}) {
        SCOPED_TRACE(c.to);
        std::string bytes = fixture(c.file);
        bytes.replace(bytes.find(c.from), std::strlen(c.from), c.to);
        const fs::path path = scratch("device_field.edg");
        std::ofstream(path, std::ios::binary) << bytes;
        ModelOn on(c.version, zm::test::bin_dir());
        const device_record device = on.m().device.get_device_fields();
        const EdgStatus st = read_engineering_file(on.m(), path);
        EXPECT_EQ(st.result, edg_refused);
        EXPECT_EQ(st.line, 2u);
        const std::string said = read_failure_text(1, path, st);
        EXPECT_NE(said.find(path.string() + ": line 2: device field " + c.to), std::string::npos) << said;
        EXPECT_EQ(on.m().device.get_device_fields(), device);
    }
}

// A block number the file cannot keep is refused on open and on import, with the file and
// its line: taken, the block would show and then be left out of the next save with its wires.
// The numbers at the ends of the range read and write back as they were.
TEST(EngineeringFile, BlockNumbersTheFileCannotKeepAreRefused) {
    const std::string original = fixture("old_x07.expected.edg");
    const auto numbered = [&](const std::string& number) {
        std::string bytes = original;
        bytes.replace(bytes.find("   1 150   0"), 12, "   1 " + number + "   0");
        return bytes;
    };
    for (const long long number : {0LL, -1LL, 5001LL, 32767LL, 2147483647LL, -2147483648LL}) {
        SCOPED_TRACE(number);
        const fs::path path = scratch("numbered.edg");
        std::ofstream(path, std::ios::binary) << numbered(std::to_string(number));
        expect_refused_on_open_and_import(path, 37,
                                          "block number " + std::to_string(number) + " is not 1 to 5000");
    }
    for (const int number : {1, 5000}) {
        SCOPED_TRACE(number);
        Small s;
        const EdgStatus st = read_engineering_bytes(s.on.m(), numbered(std::to_string(number)));
        ASSERT_TRUE(st.ok()) << st.message;
        const std::string out = written(s.on.m());
        ModelOn again(7);
        ASSERT_TRUE(read_engineering_bytes(again.m(), out).ok());
        ASSERT_EQ(again.t().block_count, 5);
        int found = 0;
        for (int r = 0; r < again.t().block_count; ++r) found += again.t().row(r).block_number == number;
        EXPECT_EQ(found, 1);
        EXPECT_EQ(without_stamps(written(again.m())), without_stamps(out));
    }
}

// A block line whose fields do not all read as whole numbers is refused on open and on
// import, naming the file and that line: passed over, the block would be left out of the
// next save with its values, and a middle line would be blamed on the line after it. The
// same file with whole numbers there, or without the value slot, reads and writes back.
TEST(EngineeringFile, BlockLinesWhoseFieldsAreNotNumbersAreRefused) {
    const std::string original = fixture("old_x07.expected.edg");
    // Line 48 is the last block line, 37 one in the middle.
    const std::string middle = "> 1= 200  36   2=  20   2   3   1 150   0   0  -2";
    const auto last_line = [](const std::string& to) { return "> 4=  36 200  10= 134   4   4   3 " + to; };
    std::vector<Alteration> cases;
    for (const char* number : {"0x67", "103.0", "1e3", "1O3", "+-3", "-"}) {
        cases.push_back({last_line("2351   0   0  -2"), last_line(std::string(number) + "   0   0  -2"), 48,
                         std::string("the block line's field 9, \"") + number + "\", is not a whole number"});
    }
    cases.push_back({last_line("2351   0   0  -2"), last_line("2351   0   0  -2.0"), 48,
                     "the block line's field 12, \"-2.0\", is not a whole number"});
    cases.push_back({last_line("2351   0   0  -2"), last_line("2351   0   0  -2 7"), 48,
                     "\"7\" follows the block line's fields"});
    cases.push_back(
        {last_line("2351   0   0  -2"), "> 4=  36 200", 48, "the block line ends after 3 of its 11 fields"});
    cases.push_back({middle, "> 1= 0x67  36   2=  20   2   3   1 150   0   0  -2", 37,
                     "the block line's field 2, \"0x67\", is not a whole number"});
    expect_each_refused(original, cases);
    // Blanks after the numbers, and a line that leaves out its value slot, still read; the
    // writer gives every block back.
    for (const std::string& to : {last_line("2351   0   0  -2  \t"), last_line("2351   0   0")}) {
        SCOPED_TRACE(to);
        std::string bytes = original;
        bytes.replace(bytes.find(last_line("2351")), last_line("2351   0   0  -2").size(), to);
        ModelOn on(7);
        const EdgStatus st = read_engineering_bytes(on.m(), bytes);
        ASSERT_TRUE(st.ok()) << st.message;
        ASSERT_EQ(on.t().block_count, 5);
        EXPECT_EQ(without_stamps(written(on.m())), without_stamps(original));
    }
}

// A value of an " I_para" or " F_para" line that does not read whole is refused on open and
// on import, naming the file and the line: passed over, it would move the block's later
// values one place on, into parameters they do not belong to. Blanks around a value, a "+"
// and a float's exponent still read, and the writer gives the same values back.
TEST(EngineeringFile, ValuesThatAreNotNumbersAreRefused) {
    const std::string original = fixture("old_x07.expected.edg");
    const std::string ints = " I_para:   1 :   2 ;", floats = " F_para:0.500000 :1.000000 :2.000000 ;";
    expect_each_refused(original, {
        {ints, " I_para: abc :   2 ;", 34, "the value \" abc \" is not a whole number"},
        {ints, " I_para:   1 :   2x ;", 34, "the value \"   2x \" is not a whole number"},
        {ints, " I_para:   1.5 :   2 ;", 34, "the value \"   1.5 \" is not a whole number"},
        {ints, " I_para:   :   1 :   2 ;", 34, "the value \"   \" is not a whole number"},
        {floats, " F_para:0.500000 :one :2.000000 ;", 35, "the value \"one \" is not a number"},
        {floats, " F_para:0.500000 :1.0.0 :2.000000 ;", 35, "the value \"1.0.0 \" is not a number"},
        {" I_para:   3 :   4 ;", " I_para:   3 :   0x4 ;", 38, "the value \"   0x4 \" is not a whole number"},
    });
    expect_each_written_back(original, {{ints, " I_para:+1:\t2 ;"}, {floats, " F_para: 5e-1 :+1.0:2 ;"}});
}

// A value line that lost its closing ";", or whose zero byte hides more behind it, is refused
// on open and on import, naming the file and the line: read, the value behind would be lost,
// or the next line's first value would take its place. Zero bytes and blanks after all the
// values hide nothing: such lines read, and the writer gives the file back as it was.
TEST(EngineeringFile, ValueLinesThatLostTheirEndAreRefused) {
    const std::string original = fixture("old_x07.expected.edg");
    const std::string zero(1, '\0');
    expect_each_refused(original, {
        {" F_para:0.500000 :1.000000 :2.000000 ;", " F_para:0.500000 :1.000000 :2.000000 ", 35,
         "the value \"2.000000 \" is not ended by \";\""},
        {" I_para:   3 :   4 ;", " I_para:   3 :   4", 38, "the value \"   4\" is not ended by \";\""},
        {" I_para:   3 :   4 ;", " I_para:   3 :", 38, "the value \"\" is not ended by \";\""},
        {" I_para:   1 :   2 ;", " I_para:   1 :" + zero + "   2 ;", 34,
         "a zero byte at column 15 hides the rest of the value line"},
        {" I_para:   3 :   4 ;", " I_para:   3 ;" + zero + ":   4 ;", 38,
         "a zero byte at column 15 hides the rest of the value line"},
        {" F_para:7.000000 ;", " F_para:7" + zero + ".000000 ;", 39,
         "a zero byte at column 10 hides the rest of the value line"},
        {" T_para:AI 1", " T_para:AI" + zero + " 1", 36, "a zero byte at column 11 hides the rest of the value line"},
    });
    expect_each_written_back(original, {{" I_para:   1 :   2 ;", " I_para:   1 :   2 ;" + zero + zero},
                                        {" T_para:Out", " T_para:Out" + zero + " \t" + zero},
                                        {" F_para:7.000000 ;", " F_para:7.000000 ; \t"}});
    // A float line of a controller without its ";": its last value would have become the
    // next line's first.
    std::string cut = fixture("full_n03.edg");
    const std::string end = ":16.500000 ;\r\n";
    cut.replace(cut.find(end), end.size(), ":16.500000\r\n");
    ModelOn on(33, zm::test::bin_dir());
    const EdgStatus st = read_engineering_bytes(on.m(), cut);
    EXPECT_EQ(st.result, edg_refused);
    EXPECT_EQ(st.line, 72u);
    EXPECT_NE(st.message.find("line 72: the value \"16.500000\" is not ended by \";\""), std::string::npos)
        << st.message;
    EXPECT_EQ(on.t().block_count, 0);
}

// Every value a device field can have reads back as it was written.
TEST(EngineeringFile, DeviceFieldsAtTheirBoundsRoundTrip) {
    struct Case {
        const char* file;
        int version;
        const char* from;
        const char* to;
        device_record device;
    };
    for (const Case& c :
         {Case{"old_x07.expected.edg", 7, "po=0 rel=1 m1=2 m2=1", "po=1 rel=0 m1=4 m2=4", {1, 0, 4, 4, 0, 0, 1, 0}},
          Case{"old_x07.expected.edg", 7, "po=0 rel=1 m1=2 m2=1", "po=0 rel=1 m1=0 m2=-1", {0, 1, 0, -1, 0, 0, 1, 0}},
          Case{"full_n03.edg", 33, "po=1 rel=1 m1=2 m2=-1 sb=1 sc=8", "po=0 rel=0 m1=4 m2=4 sb=8 sc=2",
               {0, 0, 4, 4, 8, 2, 6, 1}},
          Case{"full_n03.edg", 33, "po=1 rel=1 m1=2 m2=-1 sb=1 sc=8", "po=1 rel=1 m1=0 m2=-1 sb=0 sc=0",
               {1, 1, 0, -1, 0, 0, 6, 1}}}) {
        SCOPED_TRACE(c.to);
        std::string bytes = fixture(c.file);
        bytes.replace(bytes.find(c.from), std::strlen(c.from), c.to);
        ModelOn on(c.version, zm::test::bin_dir());
        const EdgStatus st = read_engineering_bytes(on.m(), bytes);
        ASSERT_TRUE(st.ok()) << st.message;
        EXPECT_EQ(on.m().device.get_device_fields(), c.device);
        const std::string out = written(on.m());
        ModelOn again(c.version, zm::test::bin_dir());
        const EdgStatus back = read_engineering_bytes(again.m(), out);
        ASSERT_TRUE(back.ok()) << back.message;
        EXPECT_EQ(again.m().device.get_device_fields(), c.device);
        EXPECT_EQ(without_stamps(written(again.m())), without_stamps(out));
    }
}

// At the bounds the file still reads, and writes back as it was.
TEST(EngineeringFile, PositionsAndOffsetsAtTheBoundsRoundTrip) {
    std::string bytes = fixture("old_x07.expected.edg");
    bytes.replace(bytes.find("> 1= 200  36"), 12, "> 1= 1000000 -1000000");
    bytes.replace(bytes.find("V 1=   1   7    2   7 0"), 23,
                  "V 1=   1   7    2   7   2 -1000000 1000000   0   0   0   0   0");
    bytes.replace(bytes.find("seite 0 0"), 9, "seite 1000000 1000000");
    Small s;
    const EdgStatus st = read_engineering_bytes(s.on.m(), bytes);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(s.on.t().row(1).x, 1000000);
    EXPECT_EQ(s.on.t().route_table[1][0], -1000000);
    const std::string out = written(s.on.m());
    EXPECT_EQ(without_stamps(out), without_stamps(bytes));
}

// Offsets at the ends of their field are only compared with the running ones: each block
// that does not fit asks, and after OK the file reads as if they had been right.
TEST(EngineeringFile, OffsetsAtTheEndsOfTheirFieldAskAndReadWhole) {
    const std::string original = fixture("old_x07.expected.edg");
    std::string bytes = original;
    bytes.replace(bytes.find("> 1= 200  36   2=  20   2   3   1"), 33,
                  "> 1= 200  36   2=  20 -2147483648 2147483647 -2147483648");
    bytes.replace(bytes.find("> 2= 400  36   6= 130   4   4   1"), 33,
                  "> 2= 400  36   6= 130 2147483647 -2147483648 2147483647");
    Small s;
    const EdgStatus st = read_engineering_bytes(s.on.m(), bytes);
    ASSERT_TRUE(st.ok()) << st.message;
    // Blocks 1 and 2, and block 3, whose offsets are right again.
    EXPECT_EQ(s.on.prompt.asked().size(), 3u);
    EXPECT_EQ(without_stamps(written(s.on.m())), without_stamps(original));
}

// An editor that saved the file as UTF-8 put a byte-order mark in front of the version.
TEST(EngineeringFile, ALeadingByteOrderMarkIsSkipped) {
    Small s;
    const EdgStatus st = read_engineering_bytes(s.on.m(), "\xEF\xBB\xBF" + fixture("old_x07.expected.edg"));
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_TRUE(s.on.prompt.asked().empty()) << s.on.prompt.asked().front().text;
    EXPECT_EQ(s.on.m().records.file_version_text, "version_a:7.0.0 31.01.2019 BV=7");
    EXPECT_EQ(s.on.t().block_count, 5);
}

// Texts beyond the table are left out, and the box names the first line that was.
TEST(EngineeringFile, TextsBeyondTheTableAreToldOnce) {
    std::string texts;
    for (int i = 0; i < kMaxTexts + 2; ++i) {
        texts += "TXT=10 " + std::to_string(10 * i) + " t" + std::to_string(i) + "\r\n";
    }
    std::string bytes = fixture("old_x07.expected.edg");
    bytes.insert(bytes.find("> 0="), texts);
    Small s;
    const EdgStatus st = read_engineering_bytes(s.on.m(), bytes);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(s.on.m().records.texts.text_count(), kMaxTexts);
    EXPECT_EQ(s.on.m().records.texts.get_text_string(kMaxTexts - 1), "t249");
    ASSERT_EQ(s.on.prompt.asked().size(), 1u);
    EXPECT_EQ(
        s.on.prompt.asked()[0].text,
        "No room for more free texts (at most 250): the text of line 283 and those after it are left out.");
}

TEST(EngineeringFile, EndingInsideBlockValuesNamesTheBlock) {
    std::string bytes = fixture("old_x07.expected.edg");
    bytes = bytes.substr(0, bytes.find(" F_para:7.0"));
    Small s;
    const EdgStatus st = read_engineering_bytes(s.on.m(), bytes);
    EXPECT_EQ(st.result, edg_incomplete);
    EXPECT_NE(st.message.find("values of the block of line 37"), std::string::npos) << st.message;
}

TEST(EngineeringFile, MismatchedPinsAskAndDropTheConnection) {
    std::string bytes = fixture("old_x07.expected.edg");
    // AINP's digital output into MATH's analog input.
    bytes.replace(bytes.find("V 0=   0   7"), 12, "V 0=   0   8");
    for (const Answer a : {Answer::ok, Answer::cancel}) {
        Small s;
        s.on.prompt.answer(a);
        const EdgStatus st = read_engineering_bytes(s.on.m(), bytes);
        ASSERT_EQ(s.on.prompt.asked().size(), 1u);
        EXPECT_EQ(s.on.prompt.asked()[0].text, "Error in connection from 10 to 150");
        if (a == Answer::ok) {
            ASSERT_TRUE(st.ok()) << st.message; // the next index (1) is still accepted
            EXPECT_EQ(s.on.t().connection_count, 2);
        } else {
            EXPECT_EQ(st.result, edg_refused);
            EXPECT_EQ(s.on.t().block_count, 2);
        }
    }
}

// A display's one pin is its input, pin 7: wired there, as the sheet wires it, both display
// kinds keep their connections through a write and a read; a wire into pin 8 of a display
// names no pin and is dropped after the question like any mismatched one.
TEST(EngineeringFile, ConnectionsIntoDisplaysRoundTrip) {
    struct Case {
        int display_pin;
        bool kept;
    };
    for (const Case c : {Case{7, true}, Case{8, false}}) {
        Small s;
        const int analog = s.on.add_block(130, 2000, 400, 36);
        const int digital = s.on.add_block(131, 2001, 400, 100);
        s.on.connect(s.ainp, 7, analog, c.display_pin);
        s.on.connect(s.ainp, 8, digital, c.display_pin);
        s.on.connect(s.ainp, 7, s.math, 8);
        const std::string bytes = written(s.on.m());
        ModelOn back(7);
        ASSERT_TRUE(read_engineering_bytes(back.m(), bytes).ok()) << c.display_pin;
        EXPECT_EQ(back.prompt.asked().size(), c.kept ? 0u : 2u) << c.display_pin;
        ASSERT_EQ(back.t().block_count, 4);
        if (c.kept) {
            ASSERT_EQ(back.t().connection_count, 3);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(back.t().connection(k), s.on.t().connection(k)) << k;
        } else {
            ASSERT_EQ(back.t().connection_count, 1);
            EXPECT_EQ(back.t().connection(0), s.on.t().connection(2));
        }
    }
}

TEST(EngineeringFile, StrayValueSlotLineTouchesNoSlot) {
    std::string bytes = fixture("old_x07.expected.edg");
    bytes.insert(bytes.find("> 1="), " R_para: 1 42.000000\r\n");
    Small s;
    ASSERT_TRUE(read_engineering_bytes(s.on.m(), bytes).ok());
    for (int slot = 0; slot < kValueSlots; ++slot) {
        EXPECT_FALSE(s.on.m().records.value_slots.is_allocated(slot));
    }
}

TEST(EngineeringFile, OlderProgramAsksAndFallsBackToVersionOne) {
    // A file without a program version: the question of string 218; Cancel refuses.
    std::string bytes = fixture("old_x07.expected.edg");
    bytes.replace(0, bytes.find("\r\n"), "version:??");
    Small s;
    s.on.prompt.answer(Answer::cancel);
    EXPECT_EQ(read_engineering_bytes(s.on.m(), bytes).result, edg_refused);
    ASSERT_EQ(s.on.prompt.asked().size(), 1u);
    EXPECT_NE(s.on.prompt.asked()[0].text.find("older version"), std::string::npos);
}

TEST(EngineeringFile, AFailedReadAfterAVersionSwitchPutsTheVersionBack) {
    std::string bytes = fixture("full_n03.edg");
    bytes.replace(bytes.find("BVn=3"), 5, "BVn=2");
    bytes.replace(bytes.find(">15="), 4, ">16=");
    ModelOn on(33, zm::test::bin_dir());
    on.add_block(1, 100);
    const EdgStatus st = read_engineering_bytes(on.m(), bytes);
    EXPECT_EQ(st.result, edg_block_sequence);
    EXPECT_EQ(on.m().versions.get_operating_version(), 33);
    EXPECT_EQ(on.t().block_count, 1);
    EXPECT_EQ(on.m().types.get_block_type_of_index(on.t().row(0).type_index), 1);
}

TEST(EngineeringFile, ReadsAndSwitchesToTheFilesVersion) {
    ModelOn on(32, zm::test::bin_dir());
    const EdgStatus st = read_engineering_bytes(on.m(), fixture("full_n03.edg"));
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(on.m().versions.get_operating_version(), 33);
    ASSERT_EQ(on.prompt.asked().size(), 1u);
    EXPECT_EQ(on.prompt.asked()[0].text, "Version 3 ZM84-2 of the Engineering is different to the installed operating "
                                         "version 2 ZM84-2.\n The installed version will be changed !");
}

TEST(EngineeringImport, ShiftsRowsConnectionsAndPositions) {
    Small s;
    s.on.connect(s.ainp, 7, s.math, 8);
    const EdgStatus st = merge_engineering_bytes(s.on.m(), fixture("old_x07.expected.edg"), 100, 12);
    ASSERT_TRUE(st.ok()) << st.message;
    auto& t = s.on.t();
    ASSERT_EQ(t.block_count, 7);
    EXPECT_EQ(t.row(2).x, 136);
    EXPECT_EQ(t.row(2).y, 48);
    EXPECT_EQ(t.row(2).int_offset, 4);
    ASSERT_EQ(t.connection_count, 4);
    EXPECT_EQ(t.connection(1), (connection_row{2, 7, 3, 8, 0}));
    // Pin-block references are left as the file has them; the command shifts them.
    EXPECT_EQ(t.int_value(6, 0), 4);
}

TEST(EngineeringImport, RefusesWhatItMust) {
    {
        // Another version of the X line: string 261, nothing added.
        Small s;
        std::string bytes = fixture("old_x07.expected.edg");
        bytes.replace(bytes.find("BV=7"), 4, "BV=4");
        EXPECT_EQ(merge_engineering_bytes(s.on.m(), bytes, 0, 0).result, edg_refused);
        ASSERT_EQ(s.on.prompt.asked().size(), 1u);
        EXPECT_EQ(s.on.prompt.asked()[0].text,
                  "Version 4 ZM84 of the Engineering is different to the installed operating version 7 ZM84.");
        EXPECT_EQ(s.on.t().block_count, 2);
    }
    {
        // A file of the ZM84-2 line is not compared.
        Small s;
        const std::string bytes = "version_a:7.0.0 31.01.2019 BVn=3\r\nX=========================================\r\n";
        EXPECT_TRUE(merge_engineering_bytes(s.on.m(), bytes, 0, 0).ok());
        EXPECT_TRUE(s.on.prompt.asked().empty());
    }
    {
        Small s;
        std::string bytes = fixture("old_x07.expected.edg");
        bytes.replace(bytes.find("V 1="), 4, "V 5=");
        EXPECT_EQ(merge_engineering_bytes(s.on.m(), bytes, 0, 0).result, edg_connection_sequence);
        EXPECT_EQ(s.on.t().block_count, 2);
    }
    {
        Small s;
        s.on.t().connection_count = kMaxConnections - 1;
        EXPECT_EQ(merge_engineering_bytes(s.on.m(), fixture("old_x07.expected.edg"), 0, 0).result,
                  edg_too_many_connections);
        EXPECT_EQ(s.on.t().block_count, 2);
    }
}

TEST(EngineeringSave, AFailedSaveLeavesTheOldFile) {
    Small s;
    const fs::path target = scratch("keep.edg");
    ASSERT_TRUE(write_engineering_file(s.on.m(), target).ok());
    const std::string old = slurp(target);
    s.on.add_block(1, 11);
    const EdgStatus injected = write_engineering_file(
        s.on.m(), target, [](const fs::path&, std::string_view, platform::OsError* e) {
            e->message = "disk full";
            return false;
        });
    EXPECT_EQ(injected.result, edg_refused);
    EXPECT_EQ(injected.message, "disk full");
    EXPECT_EQ(slurp(target), old);

    // A real failure: the file-size limit stops the write half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 100;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const EdgStatus real = write_engineering_file(s.on.m(), target);
    ::setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(real.result, edg_refused);
    EXPECT_FALSE(real.message.empty());
    EXPECT_EQ(slurp(target), old);
    size_t left = 0;
    for (const auto& e : fs::directory_iterator(target.parent_path())) {
        left += e.path().filename().string().rfind(".keep.edg", 0) == 0;
    }
    EXPECT_EQ(left, 0u) << "no temporary file stays behind";
}

TEST(EngineeringSave, WriteThenReadGivesTheSameEngineering) {
    Small s;
    s.on.m().records.project_info.info.description = "one\r\ntwo";
    const fs::path target = scratch("again.edg");
    ASSERT_TRUE(write_engineering_file(s.on.m(), target).ok());
    ModelOn other(7);
    ASSERT_TRUE(read_engineering_file(other.m(), target).ok());
    EXPECT_EQ(other.t().block_count, 2);
    // The fixture leaves slot number 0 in a block that has no slot: it reads back as none.
    block_row expected = s.on.t().row(1);
    ASSERT_EQ(expected.value_slot, 0);
    expected.value_slot = -2;
    EXPECT_EQ(other.t().row(1), expected);
    EXPECT_EQ(other.m().records.project_info.info.description, "one\r\ntwo\r\n");
    EXPECT_EQ(read_engineering_file(other.m(), scratch("missing.edg")).result, edg_cannot_open);
}

TEST(EngineeringOpen, TemporaryFileLivesInAPrivateFolder) {
    const fs::path p = temporary_engineering_path();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.filename(), "out0.x");
    EXPECT_NE(p.parent_path(), fs::current_path());
    EXPECT_EQ(fs::status(p.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

} // namespace
} // namespace zm::model::test

namespace zm::model::test {
namespace {

// Found by the fuzzer: a file without a device line was given the X line's default
// device, and the saved file could not be read again.
TEST(EngineeringFile, FileWithoutDeviceLineKeepsADeviceOfItsLine) {
    ModelOn on(33, zm::test::bin_dir());
    const std::string bytes = "version_a:7.0.0 31.01.2019 BVn=3\r\nX=========================================\r\n";
    ASSERT_TRUE(read_engineering_bytes(on.m(), bytes).ok());
    EXPECT_EQ(on.m().device.get_device_fields().gg, 6);
    const std::string out = written(on.m());
    EXPECT_TRUE(read_engineering_bytes(on.m(), out).ok());
}

} // namespace
} // namespace zm::model::test
