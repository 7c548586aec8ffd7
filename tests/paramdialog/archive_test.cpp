// The archive and its text form: the block copy as the parameter dialog writes it (golden
// text), round trips at the size limits, the reader's refusals, the clipboard header
// check, scrambling, and the text helpers the archive reads numbers and dates with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>

#include "paramdialog/archive.h"
#include "paramdialog/text_tools.h"
#include "platform/os/numbers.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shared_folder.h"
#include <sys/stat.h>
#include <unistd.h>

namespace zm::paramdialog {
namespace {

// The archive ends its lines with CR LF, while the raw literal below has plain line feeds.
std::string crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Stands in for the system clipboard. An empty optional means that there is no text at all, which
// differs from an empty text.
class MemoryClipboard final : public ArchiveClipboard {
public:
    std::optional<std::string> text() override { return content; }
    bool set_text(std::string_view t) override {
        content = std::string(t);
        return true;
    }
    std::optional<std::string> content;
};

// A text that does not parse is recorded as a failure and gives 0. ASSERT cannot be used here,
// because it needs a function that returns void.
std::time_t at(const char* text) {
    const auto t = ParseDateTime(text);
    EXPECT_TRUE(t) << text;
    return t.value_or(0);
}

// Neighbouring bytes differ by 7 modulo 256, so a shifted, swapped or lost data line of 32 bytes
// changes the result. The sequence starts 03, 0A, 11.
std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// The parameter dialog's copy of a block, with a long text and a binary value beside it.
void fill_block_copy(CApArcFile& a) {
    // A fixed clock keeps the file date in the header the same on each run; the golden text
    // depends on it.
    a.clock = [] { return at("02.03.2041 04:05:06"); };
    a.file_type = "KorvanDesign Parameter Dialog";
    a.open_section("\\SingleEngineering");
    a.set_long("FbType", 90);
    a.set_string("FbName", "CONTR");
    a.open_section(".\\Entries");
    a.set_float("PArA_Kp", 1.5f);
    // A value that starts with # would read back as a binary entry, so the text form writes this
    // sign as \043.
    a.set_string("PArA_Note", "#5");
    a.set_long("ConF_Mode", -3);
    // These 70 characters exceed the 64 of one line and are cut into 64 and 6. The cut falls
    // between the two blanks, so one ends the first piece and the other starts the second. Both
    // are written as \040, since a bare blank at the end of a line would be lost.
    a.set_string("PArA_Long", std::string(63, 'x') + "  " + std::string(5, 'y'));
    a.open_section("\\Extra");
    // 40 bytes need two data lines, 32 bytes in the first and 8 in the second. This leaves \Extra
    // as the current section, which later tests rely on when they add entries.
    a.set_binary("Blob", counting(40));
}

// $2 announces two numbered text pieces. #40;32 announces 40 bytes at 32 per line, and each data
// line is named by its offset in hexadecimal, so 0020 is byte 32. In the raw literal \040 stands
// for four characters, not for a blank.
constexpr std::string_view kBlockCopy = R"([ApArcHdr]
FileType=KorvanDesign Parameter Dialog
FileVersion=1
ToolVersion=unknown
FileName=<CLIPBOARD>
FileDate=02.03.2041 04:05:06
CheckSum=0
DataCrypt=0

[\SingleEngineering]
FbType=90
FbName=CONTR

[\SingleEngineering\Entries]
PArA_Kp=1.5
PArA_Note=\0435
ConF_Mode=-3
PArA_Long=$2
PArA_Long$1=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\040
PArA_Long$2=\040yyyyy

[\Extra]
Blob=#40;32
Blob#0000=030A11181F262D343B424950575E656C737A81888F969DA4ABB2B9C0C7CED5DC
Blob#0020=E3EAF1F8FF060D14

)";

TEST(Archive, BlockCopyGoldenTextAndBackThroughTheClipboard) {
    CApArcFile a;
    fill_block_copy(a);
    MemoryClipboard clipboard;
    // Without a path the archive goes to the clipboard object and carries <CLIPBOARD> as its file
    // name.
    ASSERT_TRUE(a.write(std::nullopt, false, &clipboard));
    EXPECT_EQ(clipboard.content, crlf(kBlockCopy));
    EXPECT_TRUE(CApArcFile::check_clipboard_header(*clipboard.content, "KorvanDesign Parameter Dialog"));
    EXPECT_FALSE(CApArcFile::check_clipboard_header(*clipboard.content, "Another Type"));

    CApArcFile b;
    ASSERT_TRUE(b.read(std::nullopt, false, &clipboard));
    EXPECT_EQ(b.file_type, "KorvanDesign Parameter Dialog");
    // Reading selects no section, so a section has to be chosen before any getter can find a
    // value. Section names and keys are then found regardless of case.
    EXPECT_FALSE(b.has_current());
    ASSERT_TRUE(b.select_section("\\singleengineering"));
    EXPECT_EQ(b.get_long("fbtype"), 90);
    EXPECT_EQ(b.get_string("FBNAME"), "CONTR");
    ASSERT_TRUE(b.select_section(".\\Entries"));
    EXPECT_EQ(b.current_path(), "\\SingleEngineering\\Entries");
    EXPECT_EQ(b.get_float("PArA_Kp"), 1.5f);
    EXPECT_EQ(b.get_string("PArA_Note"), "#5");
    EXPECT_EQ(b.get_short("ConF_Mode"), -3);
    EXPECT_EQ(b.get_string("PArA_Long"), std::string(63, 'x') + "  " + std::string(5, 'y'));
    ASSERT_TRUE(b.select_section("\\Extra"));
    const auto blob = b.get_binary("Blob");
    ASSERT_TRUE(blob);
    EXPECT_EQ(std::vector<std::uint8_t>(blob->begin(), blob->end()), counting(40));
    // Written again, the text is the same.
    b.clock = a.clock;
    // The two texts can match because the clock was taken over and because reading keeps the order
    // and spelling of sections and keys.
    EXPECT_EQ(b.write_text("<CLIPBOARD>", false), crlf(kBlockCopy));

    // To a file: the file's own name, written in one piece.
    const auto dir = std::filesystem::temp_directory_path() / ("zm_archive_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(a.write(dir / "copy.arc", false, nullptr));
    CApArcFile c;
    ASSERT_TRUE(c.read(dir / "copy.arc", false, nullptr));
    EXPECT_EQ(c.file_name, "copy.arc");
    // A file that does not exist also fails the read, but no problem text is set for it.
    EXPECT_FALSE(c.read(dir / "missing.arc", false, nullptr));
    EXPECT_EQ(c.file_problem(), "");
    // A name that cannot be read leaves the archive as it was and says why; an empty or
    // binary file is opened, read as text and fails on its header.
    std::filesystem::create_directory(dir / "folder.arc");
    // Opening a pipe that nobody writes to would block, so the kind of file has to be found out
    // without waiting on it.
    ASSERT_EQ(::mkfifo((dir / "pipe.arc").c_str(), 0600), 0);
    std::ofstream(dir / "empty.arc", std::ios::binary).flush();
    // The length is given because the literal holds a zero byte, at which the string would
    // otherwise end: 10 characters of header, the zero and one more byte.
    std::ofstream(dir / "binary.arc", std::ios::binary) << std::string("[ApArcHdr]\0\x01", 12);
    const struct {
        const char* name;
        const char* says;
        bool kept;
    } unread[] = {{"folder.arc", " is a folder", true},
                  {"pipe.arc", " is not a plain file", true},
                  {"empty.arc", " is empty", false},
                  {"binary.arc", " is not a text file", false}};
    for (const auto& u : unread) {
        // The archive is filled from a good file first, so that the check below can tell old
        // content that was kept from content that was dropped.
        CApArcFile d;
        ASSERT_TRUE(d.read(dir / "copy.arc", false, nullptr));
        EXPECT_FALSE(d.read(dir / u.name, false, nullptr)) << u.name;
        EXPECT_EQ(d.file_problem(), (dir / u.name).string() + u.says);
        EXPECT_EQ(d.section_count() != 0, u.kept) << u.name;
    }
    std::filesystem::remove_all(dir);
}

// Binary values name their bytes by a handle of the store's own table: the held text never
// carries an address, a forged handle finds nothing, and the copies live exactly as long
// as their entries (also through pack and unpack).
// Written as root, an archive follows no link another user made in a folder open to all
// (1777, as /tmp): neither to a private file nor to one it would make in a private folder.
TEST(Archive, NoLinkOfAnotherUserInAFolderOpenToAllIsFollowed) {
    // Declared before the shared folder and therefore destroyed after it, as locals go in reverse
    // order.
    const zm::test::RemovedFolder root(zm::test::process_folder() / "archive_links");
    const zm::test::SharedFolder s(root.path());
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    // One link leads to an existing private file, the other to a name that does not exist yet;
    // writing through either would leave a trace in the private folder.
    ASSERT_EQ(s.plant("copy.arc", "new.arc"), "");
    CApArcFile a;
    fill_block_copy(a);
    for (const char* link : {"copy.arc", "new.arc"}) {
        EXPECT_FALSE(a.write(s.shared / link, false, nullptr)) << link;
        // The link itself must still be there, so refusing does not mean replacing it by a plain
        // file.
        EXPECT_TRUE(std::filesystem::is_symlink(s.shared / link)) << link;
    }
    EXPECT_EQ(s.private_changes(), "");
}

TEST(Archive, BinaryValuesAreHeldInTheStoresHandleTable) {
    CApArcStore s;
    ASSERT_TRUE(s.set_binary("A", counting(10)));
    ASSERT_TRUE(s.set_binary("B", counting(3)));
    // The held text is the length and a short handle number. With at most three digits it cannot
    // be a memory address.
    EXPECT_TRUE(std::regex_match(s.held(0), std::regex("#10;[0-9]{1,3}"))) << s.held(0);
    EXPECT_EQ(s.binary_copies(), 2u);
    // Replaced by another binary and by a string: the old copies go.
    ASSERT_TRUE(s.set_binary("a", counting(5)));
    ASSERT_TRUE(s.set_value("B", "text", true));
    // The lower case a replaced the value of A, whose first copy was released, and B is now a
    // string. One copy is left.
    EXPECT_EQ(s.binary_copies(), 1u);
    EXPECT_EQ(s.get_binary("A")->size(), 5u);
    // A held text that names no copy of this store is no binary value.
    ASSERT_TRUE(s.set_value("Forged", "#4;140737488355328", false));
    // This uses the real handle of A but claims 6 bytes, while the copy has 5.
    ASSERT_TRUE(s.set_value("Other", "#6;" + s.held(0).substr(s.held(0).find(';') + 1), false));
    EXPECT_FALSE(s.get_binary("Forged"));
    EXPECT_FALSE(s.get_binary("Other")) << "the length must match the copy as well";
    // Packing takes the entries out of reach, so the size is 0, yet the copy behind A has to
    // survive, as unpacking refers to it again.
    s.pack();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.binary_copies(), 1u);
    s.unpack();
    ASSERT_TRUE(s.get_binary("A"));
    EXPECT_EQ(std::vector<std::uint8_t>(s.get_binary("A")->begin(), s.get_binary("A")->end()), counting(5));
    EXPECT_EQ(s.get_value("b", false, false), "text");
    s.remove_all();
    EXPECT_EQ(s.binary_copies(), 0u);
}

// A part of a binary value: inside the value only, and no sum of position and count may
// wrap its way past the end.
TEST(Archive, BinaryPartStaysInsideTheValue) {
    CApArcFile a;
    // 0xEE marks untouched bytes and does not occur among the 40 bytes of the value. The buffer is
    // longer than the value, so the byte after a full read can be checked too.
    std::vector<std::uint8_t> buffer(64, 0xEE);
    EXPECT_FALSE(a.get_binary_part("Blob", buffer, 0, 1)) << "no current section";
    a.open_section("\\S");
    ASSERT_TRUE(a.set_binary("Blob", counting(40)));
    // A string in the form of a held binary value; it must stay text and not lead to a copy.
    ASSERT_TRUE(a.set_string("Text", "#12;1"));
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t position, count;
        bool ok;
    };
    // The last three cases defeat a check that simply adds position and count: the first two sums
    // overflow, and -kMax + kMax is 0, which looks like a valid end. With 39 and 2 the end is 41,
    // one past the 40 bytes.
    for (const Case c : {Case{0, 40, true}, Case{10, 5, true}, Case{39, 1, true}, Case{0, 1, true},
                         Case{-1, 1, false}, Case{0, 0, false}, Case{0, -1, false}, Case{40, 1, false},
                         Case{39, 2, false}, Case{0, 41, false}, Case{kMax, 1, false}, Case{1, kMax, false},
                         Case{-kMax, kMax, false}}) {
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        EXPECT_EQ(a.get_binary_part("blob", buffer, c.position, c.count), c.ok) << c.position << "+" << c.count;
        if (c.ok) {
            const auto all = counting(40);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.count, all.begin() + c.position));
            EXPECT_EQ(buffer[static_cast<std::size_t>(c.count)], 0xEE) << "nothing past count";
        } else {
            EXPECT_EQ(buffer[0], 0xEE);
        }
    }
    // The value has the five bytes, but the buffer takes only four, so nothing may be copied.
    EXPECT_FALSE(a.get_binary_part("Blob", std::span(buffer).first(4), 0, 5)) << "the buffer is too short";
    EXPECT_FALSE(a.get_binary_part("Text", buffer, 0, 1)) << "a string is no binary value";
    EXPECT_FALSE(a.get_binary_part("Missing", buffer, 0, 1));
}

// Archive -> profile -> archive: string entries come back in sections of the same names,
// nested ones included; binaries and empty values stay behind.
TEST(Archive, ProfileExportAndImportRoundTrip) {
    CApArcFile a;
    fill_block_copy(a);
    // This entry joins the binary one in \Extra. The section therefore still reaches the profile,
    // though with just this key.
    a.set_string("Label", "blob's label");
    a.open_section("\\SingleEngineering\\Entries");
    a.set_string("Empty", "");
    platform::MemoryProfile profile;
    ASSERT_TRUE(a.export_to_profile(profile, "Software\\Copy"));
    EXPECT_EQ(profile.read("Software\\Copy\\SingleEngineering", "FbType"), "90");
    // The profile holds the escaped form of the text file, so the import has to undo it to get
    // "#5" back.
    EXPECT_EQ(profile.read("Software\\Copy\\SingleEngineering\\Entries", "PArA_Note"), "\\0435");
    EXPECT_EQ(profile.keys("Software\\Copy\\Extra"), std::vector<std::string>{"Label"});

    CApArcFile b;
    ASSERT_TRUE(b.import_from_profile(profile, "Software\\Copy"));
    EXPECT_FALSE(b.has_current()) << "the import leaves the current section as it found it";
    std::vector<std::string> names;
    for (std::size_t i = 0; i < b.section_count(); ++i) {
        names.push_back(b.section_name(i));
    }
    // Sorted first, because the test does not rely on the order in which the profile lists its
    // sections.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"\\Extra", "\\SingleEngineering", "\\SingleEngineering\\Entries"}));
    ASSERT_TRUE(b.select_section("\\SingleEngineering"));
    EXPECT_EQ(b.get_long("FbType"), 90);
    EXPECT_EQ(b.get_string("FbName"), "CONTR");
    ASSERT_TRUE(b.select_section("\\SingleEngineering\\Entries"));
    EXPECT_EQ(b.get_float("PArA_Kp"), 1.5f);
    EXPECT_EQ(b.get_string("PArA_Note"), "#5");
    EXPECT_EQ(b.get_string("PArA_Long"), std::string(63, 'x') + "  " + std::string(5, 'y'));
    EXPECT_FALSE(b.get_string("Empty"));
    ASSERT_TRUE(b.select_section("\\Extra"));
    EXPECT_EQ(b.get_string("Label"), "blob's label");
    EXPECT_FALSE(b.get_binary("Blob"));

    // Into an open section: the profile's levels go below it.
    CApArcFile c;
    c.open_section("\\Imported");
    // Import starts one level higher than the export did, so Copy itself becomes a section below
    // \Imported.
    ASSERT_TRUE(c.import_from_profile(profile, "Software"));
    EXPECT_EQ(c.current_path(), "\\Imported");
    ASSERT_TRUE(c.select_section("\\Imported\\Copy\\Extra"));
    EXPECT_EQ(c.get_string("Label"), "blob's label");
    EXPECT_TRUE(c.select_section("\\Imported\\Copy\\SingleEngineering\\Entries"));
}

// Every value a setter takes reads back from the text, up to its limit; past it the setter
// refuses, so nothing is written that cannot be read.
TEST(Archive, StringsAndBinariesAtTheirLimitsReadBackAsWritten) {
    struct Case {
        const char* what;
        std::string text;
        bool c_notation;
        bool taken;
    };
    // Each blank at the start of a 64 character piece grows to the four characters \040. The text
    // lines get longer than those of a plain value of the same length and still have to be read.
    std::string spaced(kMaxStringChars, 'a');
    for (std::size_t i = 0; i < spaced.size(); i += 64) {
        spaced[i] = ' '; // every chunk starts with a blank
    }
    // "$2" has to be told apart from the announcement of two pieces. With C notation the limit
    // counts written characters: byte 1 becomes \001, four characters, so a quarter of the limit
    // fills it and one byte more is refused.
    const Case strings[] = {
        {"64 on one line", std::string(64, 'q'), false, true},
        {"a short one that looks like a chunk count", "$2", false, true},
        {"blanks at both ends", "  x  ", false, true},
        {"a blank alone", " ", false, true},
        {"65 in two chunks", std::string(65, 'q'), false, true},
        {"the largest", std::string(kMaxStringChars, 'q'), false, true},
        {"the largest, blanks at chunk starts", spaced, false, true},
        {"one past", std::string(kMaxStringChars + 1, 'q'), false, false},
        {"C notation counts as written", std::string(kMaxStringChars / 4, '\x01'), true, true},
        {"C notation, one past", std::string(kMaxStringChars / 4 + 1, '\x01'), true, false},
    };
    for (const auto& k : strings) {
        CApArcFile a;
        a.c_notation = k.c_notation;
        a.open_section("\\S");
        EXPECT_EQ(a.set_string("V", k.text), k.taken) << k.what;
        if (!k.taken) {
            continue;
        }
        CApArcFile b;
        // The setting is not taken from the text, so writer and reader need the same one.
        b.c_notation = k.c_notation;
        ASSERT_TRUE(b.read_text(a.write_text("x.arc", false), false)) << k.what;
        ASSERT_TRUE(b.select_section("\\S"));
        EXPECT_TRUE(b.get_string("V") == k.text) << k.what; // no dump of 30000 characters
    }
    // 33 bytes are one more than a data line holds, so the second line carries a single byte.
    for (const std::size_t n : {std::size_t{1}, std::size_t{33}, kMaxBinaryBytes}) {
        CApArcFile a;
        a.open_section("\\S");
        ASSERT_TRUE(a.set_binary("B", counting(n))) << n;
        ASSERT_TRUE(a.get_binary("B")) << n;
        CApArcFile b;
        ASSERT_TRUE(b.read_text(a.write_text("x.arc", false), false)) << n;
        ASSERT_TRUE(b.select_section("\\S"));
        const auto got = b.get_binary("B");
        ASSERT_TRUE(got) << n;
        EXPECT_EQ(std::vector<std::uint8_t>(got->begin(), got->end()), counting(n));
    }
    CApArcFile a;
    a.open_section("\\S");
    EXPECT_FALSE(a.set_binary("B", counting(kMaxBinaryBytes + 1)));
    // An empty value is refused by the setter, matching the reader, which rejects a length of 0.
    EXPECT_FALSE(a.set_binary("B", {}));
}

// Another writer's archive may carry larger binary entries than a value is set or fetched
// with: the read keeps them, with everything around them, and writes them back whole; only
// fetching one fails.
TEST(Archive, LargerBinaryEntriesAreReadKeptAndWrittenBack) {
    // The first size is one more than the setter takes, the second the most that a read accepts.
    for (const std::size_t n : {kMaxBinaryBytes + 1, kMaxReadBinaryBytes}) {
        std::string text = "[ApArcHdr]\nFileType=t\nDataCrypt=0\n\n[\\S]\nBefore=1\n";
        // The entry is written by hand, as set_binary would refuse it.
        text += "Big=#" + std::to_string(n) + ";32\n";
        const std::vector<std::uint8_t> bytes = counting(n);
        for (std::size_t off = 0; off < n; off += 32) {
            // Four digits are a minimum width; an offset of 65536 prints as 10000, so the reader
            // must not expect a fixed length.
            text += zm::platform::format_c("Big#%04zX=", off);
            for (std::size_t b = off; b < std::min(n, off + 32); ++b)
                text += zm::platform::format_c("%02X", bytes[b]);
            text += "\n";
        }
        text += "After=2\n[\\T]\nOther=3\n";
        CApArcFile a;
        ASSERT_TRUE(a.read_text(text, false)) << n;
        ASSERT_EQ(a.section_count(), 2u) << n;
        ASSERT_TRUE(a.select_section("\\S"));
        EXPECT_EQ(a.get_string("Before"), "1");
        EXPECT_EQ(a.get_string("After"), "2");
        EXPECT_FALSE(a.get_binary("Big")) << n;
        // Asking for four bytes would fit the buffer, but the size of the whole entry decides, so
        // the part is refused as well.
        std::uint8_t first[4] = {};
        EXPECT_FALSE(a.get_binary_part("Big", first, 0, 4)) << n;
        ASSERT_TRUE(a.select_section("\\T"));
        EXPECT_EQ(a.get_string("Other"), "3");

        // Written back, read again and copied, the entry stays whole.
        CApArcFile b;
        ASSERT_TRUE(b.read_text(a.write_text("x.arc", false), false)) << n;
        // The checksum compares the content of both archives without fetching the value, which is
        // not possible at this size.
        EXPECT_EQ(b.compute_checksum(), a.compute_checksum()) << n;
        CApArcStore copy;
        ASSERT_TRUE(copy.copy_from(b.section(0)));
        // The entries are Before, Big and After, so Big is at index 1.
        ASSERT_EQ(copy.size(), 3u);
        const auto kept = copy.binary_at(1);
        ASSERT_TRUE(kept) << n;
        EXPECT_TRUE(std::equal(kept->begin(), kept->end(), bytes.begin(), bytes.end())) << n;
    }
}

TEST(Archive, ReaderRefusesBrokenTextsAndLeavesNothingBehind) {
    // The start is valid and already holds an entry, so each text built on it fails after
    // something was read. That shows the partial result being thrown away.
    const std::string head = "[ApArcHdr]\nFileType=t\nDataCrypt=0\n\n[\\S]\nKeep=1\n";
    struct Case {
        const char* what;
        std::string text;
    };
    // Limits are tested from both sides: 0 is as invalid as a length or count that is too large.
    // In the case with offset 1, three bytes would end at 4 while only two are declared.
    const Case cases[] = {
        {"header in lower case", "[aparchdr]\nDataCrypt=0\n"},
        {"no DataCrypt line", "[ApArcHdr]\nFileType=t\n\n[\\S]\nA=1\n"},
        {"binary of 0 bytes", head + "B=#0;32\n"},
        {"binary past what a read takes", head + "B=#2097153;32\nB#0000=00\n"},
        {"binary without its second number", head + "B=#2\nB#0000=0102\n"},
        {"data line of another entry", head + "B=#2;32\nC#0000=0102\n"},
        {"data line that is no hex", head + "B=#2;32\nB#0000=0G02\n"},
        {"data past the declared length", head + "B=#2;32\nB#0001=010203\n"},
        {"text ends before the bytes", head + "B=#40;32\nB#0000=0102\n"},
        {"500 chunks", head + "L=$500\n"},
        {"0 chunks", head + "L=$0\n"},
        {"chunk of another entry", head + "L=$2\nL$1=a\nM$2=b\n"},
        {"text ends before the chunks", head + "L=$2\nL$1=a\n"},
    };
    for (const auto& k : cases) {
        CApArcFile a;
        // A section from before the read must be gone as well, since a refused text leaves the
        // archive empty and not in its former state.
        a.open_section("\\Before");
        EXPECT_FALSE(a.read_text(k.text, false)) << k.what;
        EXPECT_EQ(a.section_count(), 0u) << k.what;
    }
    // Entries before the first section are dropped; comments and blank lines skipped;
    // white space at the start of a value is kept.
    CApArcFile a;
    // With true the text is accepted without the header that the broken texts above were checked
    // for.
    ASSERT_TRUE(a.read_text("Lost=1\n; note\n[\\S]\n  A =  x y  \r\n\n[.\\T]\nB=2", true));
    ASSERT_EQ(a.section_count(), 2u);
    // The relative name .\T is joined to the section before it.
    EXPECT_EQ(a.section_name(1), "\\S\\T");
    ASSERT_TRUE(a.select_section("\\S"));
    // Blanks around the key and at the end of the line are dropped, along with the CR; the two
    // after the equals sign belong to the value.
    EXPECT_EQ(a.get_string("a"), "  x y");
    EXPECT_FALSE(a.get_string("Lost"));
}

TEST(Archive, ClipboardHeaderAndTheFileNameItMustCarry) {
    CApArcFile a;
    fill_block_copy(a);
    const std::string clip = a.write_text("<CLIPBOARD>", false);
    std::string date;
    // An empty file type accepts any archive, and the date is taken from the header on the way.
    EXPECT_TRUE(CApArcFile::check_clipboard_header(clip, "", &date));
    EXPECT_EQ(date, "02.03.2041 04:05:06");

    // Written to a file, the text is no clipboard archive.
    MemoryClipboard clipboard;
    // The content is the same as above; just the file name in the header differs, and that is
    // enough for refusal.
    clipboard.content = a.write_text("copy.arc", false);
    EXPECT_FALSE(CApArcFile::check_clipboard_header(*clipboard.content));
    CApArcFile b;
    EXPECT_FALSE(b.read(std::nullopt, false, &clipboard));
    // A header in lower case passes the check, which ignores case, but not the reader.
    std::string lower = clip;
    lower.replace(0, 10, "[aparchdr]");
    EXPECT_TRUE(CApArcFile::check_clipboard_header(lower));
    clipboard.content = lower;
    EXPECT_FALSE(b.read(std::nullopt, false, &clipboard));
    clipboard.content.reset();
    EXPECT_FALSE(b.read(std::nullopt, false, &clipboard));
}

// Scrambled texts keep the header plain and every line's length; the transform undoes
// itself, and the checksum option finds a changed value.
TEST(Archive, ScrambledTextAndChecksum) {
    CApArcFile a;
    fill_block_copy(a);
    // Both settings have to be made before the text is written, because they decide the body and
    // the checksum line.
    a.data_crypt = 1;
    a.checksum_option = true;
    const std::string text = a.write_text("<CLIPBOARD>", false);
    const std::string plain = crlf(kBlockCopy);
    // The header stays plain; the body keeps every line's length.
    const auto body = [](const std::string& t) { return t.substr(t.find("DataCrypt=") + 13); };
    // The comparison stops at the CheckSum line, since its value and the DataCrypt number after it
    // differ between the two texts. The body starts 13 characters after DataCrypt=, if its name is
    // included: 10 for the name, one digit, CR and LF.
    EXPECT_EQ(text.substr(0, text.find("CheckSum")), plain.substr(0, plain.find("CheckSum")));
    ASSERT_EQ(body(text).size(), body(plain).size());
    for (std::size_t i = 0; i < body(text).size(); ++i) {
        // Line ends and blanks keep their places; scrambling them would change how the text splits
        // into lines.
        if (body(plain)[i] == '\r' || body(plain)[i] == '\n' || body(plain)[i] == ' ') {
            ASSERT_EQ(body(text)[i], body(plain)[i]) << i;
        }
    }
    EXPECT_EQ(text.find("FbName=CONTR"), std::string::npos);
    // Writing stores the sum in the archive object, so it can be compared with a fresh
    // calculation.
    EXPECT_EQ(a.check_sum, a.compute_checksum());

    CApArcFile b;
    b.checksum_option = true;
    ASSERT_TRUE(b.read_text(text, false));
    EXPECT_FALSE(b.checksum_error);
    ASSERT_TRUE(b.select_section("\\SingleEngineering"));
    EXPECT_EQ(b.get_string("FbName"), "CONTR");

    // Scrambling is switched off so that the value can be found and altered in the text. The
    // replacement has the same 12 characters, and one of them differs.
    a.data_crypt = 0;
    std::string changed = a.write_text("<CLIPBOARD>", false);
    changed.replace(changed.find("FbName=CONTR"), 12, "FbName=CONTX");
    CApArcFile c;
    c.checksum_option = true;
    // A wrong sum does not make the read fail. The flag is the sole sign of it, so a caller has to
    // look at it after a successful read.
    ASSERT_TRUE(c.read_text(changed, false));
    EXPECT_TRUE(c.checksum_error);

    // Applying the transform twice must give the line back, because writer and reader use the same
    // function.
    for (const std::string line : {"", "[\\Sec]", "Key=Value with blanks ", "\x81\xE4=~!"}) {
        EXPECT_EQ(scramble_line(scramble_line(line)), line);
        EXPECT_EQ(scramble_line(line).size(), line.size());
    }
    // This fixed result pins the calculation. A changed table or step would make archives with a
    // stored sum report an error.
    EXPECT_EQ(CrcUpdate(0xFFFFFFFFu, "abc"), 2801777840u);
}

TEST(Archive, SectionsPathsAndChanges) {
    CApArcFile a;
    a.open_section("\\A");
    a.open_section(".\\B");
    EXPECT_EQ(a.current_path(), "\\A\\B");
    a.open_section("..");
    EXPECT_EQ(a.current_path(), "\\A");
    a.open_section("\\A\\B\\C");
    a.open_section("\\AB");
    // Remembers \AB as the current section, so that the deletion below can be followed by a return
    // to it.
    ASSERT_TRUE(a.push_section());
    // Deletes \A together with \A\B and \A\B\C. \AB begins with the same letters but is no section
    // below \A, so it has to stay.
    EXPECT_TRUE(a.delete_section("\\a", true));
    ASSERT_EQ(a.section_count(), 1u);
    EXPECT_EQ(a.section_name(0), "\\AB");
    EXPECT_TRUE(a.pop_section());
    EXPECT_TRUE(a.set_string("K", "v"));
    // The deleted section was the current one. No section is current afterwards, and the setter
    // has nowhere to write.
    EXPECT_TRUE(a.delete_section("\\AB", false));
    EXPECT_FALSE(a.has_current());
    EXPECT_FALSE(a.set_string("K", "v"));
    EXPECT_FALSE(a.pop_section());

    // Only changes: the same value again is no change; the filter picks names.
    CApArcFile c;
    c.only_changes_default = true;
    c.open_section("\\S");
    c.set_string("Mode", "1");
    // Names are compared without regard to case, so this sets Mode to the value it already has and
    // adds no change.
    c.set_string("mode", "1");
    c.set_string("Gain", "2");
    c.set_string("Mode", "3");
    std::string key, value;
    std::vector<std::string> seen;
    // The filter lists names separated by a bar and ignores case. Gain is passed over, yet both
    // changes of Mode come out in the order they were made.
    while (c.get_next_change(key, value, "MODE|other")) {
        seen.push_back(key + "=" + value);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Mode=1", "Mode=3"}));
    // The written text holds the changes as a sequence, so Mode appears twice and Gain between
    // them.
    EXPECT_NE(c.write_text("x", true).find("Mode=1\r\nGain=2\r\nMode=3\r\n"), std::string::npos);

    CApArcFile d;
    d.open_section("\\T");
    ASSERT_TRUE(d.copy_sections("\\Copy", c, "\\S", true));
    ASSERT_TRUE(d.select_section("\\Copy"));
    EXPECT_EQ(d.get_string("Gain"), "2");
    EXPECT_EQ(d.current_path(), "\\Copy");
}

TEST(ArchiveValues, TypedGettersReadWhatTheTextSays) {
    CApArcFile a;
    a.open_section("\\S");
    struct Case {
        const char* text;
        std::optional<std::int32_t> as_long;
        std::optional<std::int16_t> as_short;
        std::optional<double> as_double;
    };
    // The short getter refuses 40000 and does not wrap it. 4294967296 is 2 to the 32nd power,
    // which cut to 32 bits would read as 0. Hexadecimal counts for whole numbers only, a comma
    // works as decimal point, 08 is not taken as octal, and trailing text makes the number
    // invalid.
    const Case cases[] = {
        {" 0x1F ", 31, 31, std::nullopt},
        {"40000", 40000, std::nullopt, 40000.0},
        {"-32768", -32768, -32768, -32768.0},
        {"32767", 32767, 32767, 32767.0},
        {"1,5", std::nullopt, std::nullopt, 1.5},
        {"08", 8, 8, 8.0},
        {"12 x", std::nullopt, std::nullopt, std::nullopt},
        {"4294967296", std::nullopt, std::nullopt, 4294967296.0},
    };
    for (const auto& k : cases) {
        a.set_string("V", k.text);
        EXPECT_EQ(a.get_long("V"), k.as_long) << k.text;
        EXPECT_EQ(a.get_short("V"), k.as_short) << k.text;
        EXPECT_EQ(a.get_double("V"), k.as_double) << k.text;
    }
    // The low byte is written first: 0x56 is 86, 0x34 is 52 and 0x12 is 18.
    a.set_color("C", 0x00123456);
    EXPECT_EQ(a.get_string("C"), "86;52;18");
    EXPECT_EQ(a.get_color("C"), 0x00123456u);
    // 0.1 has no exact binary form, so the text needs enough digits to give the identical value
    // back.
    a.set_float_long("FL", 0.1f, 7);
    EXPECT_EQ(a.get_float_long("FL"), (std::pair{0.1f, 7}));
    a.set_double_long("DL", 0.1, -7);
    EXPECT_EQ(a.get_double_long("DL"), (std::pair{0.1, -7}));
    a.set_long_pair("LP", 1, -2);
    EXPECT_EQ(a.get_long_pair("LP"), (std::pair{1, -2}));
    a.set_time("T", at("31.12.2099 23:59:58"));
    EXPECT_EQ(a.get_string("T"), "31.12.2099 23:59:58");
    EXPECT_EQ(a.get_time("T"), at("31.12.2099 23:59:58"));
    // The key keeps the case of its first use.
    a.set_string("FbName", "x");
    a.set_string("FBNAME", "y");
    std::string key, value;
    a.select_section("\\S");
    // The loop ends at the key in its first spelling or after the last entry. Had the second call
    // changed the spelling, it would run to the end and the checks below would fail.
    while (a.get_next_entry(key, value) && key != "FbName") {
    }
    EXPECT_EQ(key, "FbName");
    EXPECT_EQ(value, "y");
}

TEST(ArchiveValues, DatesRunPast2037) {
    struct Case {
        const char* text;
        bool valid;
    };
    // 19.01.2038 03:14:08 UTC is the first second that a signed 32-bit time cannot hold. 2104 is a
    // leap year, while 2100 is not, being divisible by 100 but not by 400. The two-digit year 04
    // is read as 2004, and 69 is refused.
    const Case cases[] = {
        {"01.01.2038 00:00:00", true}, {"19.01.2038 03:14:08", true}, {"29.02.2104 12:00:00", true},
        {"29.02.2100", false},         {"29.02.2001", false},         {"29.2.04 12:00:00", true},
        {"1.1.69", false},             {"0.1.2040", false},           {"31.4.2040", false},
        {"1.13.2040", false},          {"1.1.10000", false},          {"31.12.9999 23:59:59", true},
    };
    for (const auto& k : cases) {
        const auto t = ParseDateTime(k.text);
        EXPECT_EQ(t.has_value(), k.valid) << k.text;
    }
    EXPECT_EQ(format_date_time(*ParseDateTime("29.2.04 12:00:00")), "29.02.2004 12:00:00");
    // A time cut to 32 bits would wrap to a negative value and compare as earlier.
    EXPECT_GT(*ParseDateTime("19.01.2038 03:14:08"), *ParseDateTime("31.12.2037 00:00:00"));
}

TEST(ArchiveValues, TypedShortCellsRefuseWhatWouldWrap) {
    // 40000 cut to 16 bits would become -25536, so it is refused. The word off stands for -32000
    // in any case, an empty cell is 0, and text after the number is allowed here, unlike in the
    // archive getters above.
    const std::pair<const char*, std::optional<std::int16_t>> cases[] = {
        {"12", 12},     {" -7 ", -7},           {"off", -32000},     {"OFF", -32000},          {"32767", 32767},
        {"-32768", -32768}, {"32768", std::nullopt}, {"40000", std::nullopt}, {"-32769", std::nullopt},
        {"99999999999", std::nullopt}, {"15 kg", 15}, {"", 0},
    };
    for (const auto& [text, v] : cases) {
        EXPECT_EQ(parse_short_cell(text), v) << text;
    }
}

TEST(ArchiveValues, CNotationRoundTripsEveryByte) {
    // Includes the zero byte, so neither direction may treat the text as ending there.
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    const std::string c = to_c_notation(all);
    EXPECT_EQ(from_c_notation(c), all);
    // Quote, backslash and line feed have short forms; other bytes become three octal digits, as
    // 0xE4 is 344. The fixed width keeps a digit that follows from being read as part of the
    // number.
    EXPECT_EQ(to_c_notation("a\"b\\\n\x01\xE4"), "a\\\"b\\\\\\n\\001\\344");
    // Reading takes hexadecimal as well, though writing uses octal, and an unknown escape such as
    // \q keeps its backslash.
    EXPECT_EQ(from_c_notation("\\x41\\q\\101"), "A\\qA");
}

} // namespace
} // namespace zm::paramdialog
