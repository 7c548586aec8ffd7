#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <vector>

#include "platform/os/line_io.h"
#include "scratch.h"

namespace zm::platform {
namespace {

std::vector<std::string> read_all(LineReader& reader) {
    std::vector<std::string> lines;
    while (auto line = reader.next()) {
        lines.emplace_back(*line);
    }
    return lines;
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// Line ends at every place of an eight-byte word, between bytes one bit away from an end
// (0x0B, 0x0C, 0x8A, 0x8D, 0x0E) and with the high bit set; a lone CR is one of the line's
// bytes, unless it comes right before the end.
LineCase words_case() {
    LineCase c{"ends at every place of a word", "", {}};
    const std::string near("\x0B\x0C\x8A\x8D\x0E\x09\xFF\r", 8);
    for (std::size_t length = 0; length < 19; ++length) {
        std::string line;
        for (std::size_t i = 0; i < length; ++i) {
            line += near[(i + length) % near.size()];
        }
        c.text += line + (length % 2 == 0 ? "\r\n" : "\n");
        // A CR that ends a line's bytes goes with its end, a CR LF as an LF.
        c.lines.push_back(line.empty() || line.back() != '\r' ? line : line.substr(0, line.size() - 1));
    }
    return c;
}

const std::vector<LineCase>& line_cases() {
    static const std::vector<LineCase> cases = {
        {"empty", "", {}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"lf", "a\nb\n", {"a", "b"}},
        // A lone CR stays in its line, as the Windows readers of these files kept it: a text
        // that holds one cannot start a record of its own. At the very end it is the end.
        {"lone cr", "a\rb\r", {"a\rb"}},
        {"mixed", "a\r\nb\nc\rd", {"a", "b", "c\rd"}},
        // A CR LF file converted once more: every CR before the LF is the end.
        {"cr before a crlf", "a\r\r\nb\r\r\r\nc\r\r", {"a", "b", "c"}},
        {"cr inside and before the end", "a\rb\r\r\n", {"a\rb"}},
        {"no end on last line", "a\r\nlast", {"a", "last"}},
        {"empty lines", "\r\n\n\r\n", {"", "", ""}},
        {"lf cr", "a\n\rb", {"a", "\rb"}},
        {"bytes kept", std::string("\x80\0\xFF", 3) + "\n", {std::string("\x80\0\xFF", 3)}},
        words_case(),
    };
    return cases;
}

TEST(LineReader, SplitsBufferAndFileAlike) {
    test::ScratchFolder folder;
    for (const auto& c : line_cases()) {
        LineReader buffer(c.text);
        EXPECT_EQ(read_all(buffer), c.lines) << c.name;
        EXPECT_FALSE(buffer.failed()) << c.name;
        EXPECT_EQ(buffer.line_number(), c.lines.size()) << c.name;

        test::put_file(folder / "f.txt", c.text);
        OsError error;
        auto file = LineReader::open(folder / "f.txt", LineReader::kDefaultMaxLine, &error);
        ASSERT_TRUE(file) << error.message;
        EXPECT_EQ(read_all(*file), c.lines) << c.name;
        EXPECT_FALSE(file->failed()) << c.name;
    }
}

TEST(LineReader, FileLinesAcrossReadChunks) {
    test::ScratchFolder folder;
    // A CRLF whose CR ends one read and whose LF starts the next is one line end; the
    // split points cover any power-of-two read size.
    for (std::size_t split : {4095u, 8191u, 16383u, 32767u, 65535u}) {
        test::put_file(folder / "split.txt", std::string(split, 'x') + "\r\ny");
        auto reader = LineReader::open(folder / "split.txt", 70000);
        ASSERT_TRUE(reader);
        EXPECT_EQ(read_all(*reader), (std::vector<std::string>{std::string(split, 'x'), "y"})) << split;
        // A line of the greatest length whose CR CR LF end a read parts.
        test::put_file(folder / "crs.txt", std::string(split - 1, 'x') + "\r\r\ny");
        auto crs = LineReader::open(folder / "crs.txt", split - 1);
        ASSERT_TRUE(crs);
        EXPECT_EQ(read_all(*crs), (std::vector<std::string>{std::string(split - 1, 'x'), "y"})) << split;
        EXPECT_FALSE(crs->failed()) << crs->error().message;
    }

    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) {
        expected.push_back(std::string(1000 + i * 37, static_cast<char>('a' + i % 26)));
        text += expected.back() + "\r\n";
    }
    test::put_file(folder / "big.txt", text);
    auto reader = LineReader::open(folder / "big.txt");
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->next());
    LineReader moved = std::move(*reader); // a moved reader goes on where it was
    EXPECT_EQ(read_all(moved), std::vector<std::string>(expected.begin() + 1, expected.end()));
    EXPECT_FALSE(moved.failed());
    EXPECT_EQ(moved.line_number(), expected.size());
}

TEST(LineReader, OverlongLineIsAnErrorNamingTheLine) {
    test::ScratchFolder folder;
    const std::string text = "ok\r\n12345\r\n123456\r\nnever\r\n";
    test::put_file(folder / "long.txt", text);
    LineReader buffer(text, 5);
    auto file = LineReader::open(folder / "long.txt", 5);
    ASSERT_TRUE(file);
    for (LineReader* reader : {&buffer, &*file}) {
        EXPECT_EQ(read_all(*reader), (std::vector<std::string>{"ok", "12345"}));
        EXPECT_TRUE(reader->failed());
        EXPECT_EQ(reader->error().code, EMSGSIZE);
        EXPECT_EQ(reader->line_number(), 3u);
        EXPECT_NE(reader->error().message.find("line 3"), std::string::npos) << reader->error().message;
        EXPECT_FALSE(reader->next());
    }
    EXPECT_NE(file->error().message.find("long.txt"), std::string::npos);

    // Without an end the line still counts against the maximum.
    LineReader unterminated("1234567", 5);
    EXPECT_FALSE(unterminated.next());
    EXPECT_TRUE(unterminated.failed());

    // The CRs of a line's end are no part of its length.
    const std::string crs = "12345\r\r\r\n12\r\r\n12345\r\r";
    test::put_file(folder / "crs.txt", crs);
    LineReader crs_buffer(crs, 5);
    auto crs_file = LineReader::open(folder / "crs.txt", 5);
    ASSERT_TRUE(crs_file);
    for (LineReader* reader : {&crs_buffer, &*crs_file}) {
        EXPECT_EQ(read_all(*reader), (std::vector<std::string>{"12345", "12", "12345"}));
        EXPECT_FALSE(reader->failed()) << reader->error().message;
    }
    LineReader cr_then_text("12345\r6\n", 5);
    EXPECT_FALSE(cr_then_text.next());
    EXPECT_TRUE(cr_then_text.failed());
}

TEST(LineReader, MissingFileNamesThePath) {
    OsError error;
    EXPECT_FALSE(LineReader::open("/nonexistent/zm.ini", LineReader::kDefaultMaxLine, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_NE(error.message.find("/nonexistent/zm.ini"), std::string::npos);
}

// A pipe would wait for a writer for ever and a device may never end: only plain files
// are read, and the refusal names the file and why, at once.
TEST(LineReader, RefusesWhatIsNotAPlainFile) {
    test::ScratchFolder folder;
    const std::string fifo = (folder / "pipe.edg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        int code;
        const char* why;
    } cases[] = {
        {fifo, EINVAL, ": not a plain file"},
        {"/dev/null", EINVAL, ": not a plain file"},
        {folder.path().string(), EISDIR, ": Is a directory"},
    };
    for (const auto& c : cases) {
        OsError error;
        EXPECT_FALSE(LineReader::open(c.path, LineReader::kDefaultMaxLine, &error)) << c.path;
        EXPECT_EQ(error.code, c.code) << c.path;
        EXPECT_EQ(error.message, "cannot open " + c.path + c.why);
    }
}

TEST(CrlfWriter, WritesCrlfAndReadsBack) {
    CrlfWriter writer;
    writer.line("[Section]");
    writer.format_line("Value=%6.2f", 1.5);
    writer.text("a\nb\r\nc\rd");
    writer.line();
    writer.line();
    // Ends at the very start and end of a piece, and a CR before a CRLF.
    writer.text("\n\r\r\ne\r");
    EXPECT_EQ(writer.str(), "[Section]\r\nValue=  1.50\r\na\r\nb\r\nc\r\nd\r\n\r\n\r\n\r\n\r\ne\r\n");
    LineReader reader(writer.str());
    EXPECT_EQ(read_all(reader),
              (std::vector<std::string>{"[Section]", "Value=  1.50", "a", "b", "c", "d", "", "", "", "", "e"}));
}

// A break inside a line's text ends no line: each one (a pair of CR and LF in either order
// counts once) is a blank, so the text stays in its record.
TEST(CrlfWriter, ALineHoldsItsBreaksAsBlanks) {
    CrlfWriter writer;
    writer.line("Proj_nam:Pumpe\r\nVentil 3");
    writer.line("ZE0=a\rTXT=5 5 injected\n\rb\n\nc\r\r\n\td");
    writer.line("\n");
    EXPECT_EQ(writer.str(), "Proj_nam:Pumpe Ventil 3\r\nZE0=a TXT=5 5 injected b  c  \td\r\n \r\n");
    LineReader reader(writer.str());
    EXPECT_EQ(read_all(reader).size(), 3u);
}

// A one-line text has each break and every other control character as a blank; a
// multi-line text has its breaks as CR LF and keeps every other byte.
TEST(OneLineText, BreaksAndControlCharactersBecomeBlanks) {
    const struct {
        std::string text, one_line, crlf;
    } cases[] = {
        {"Pumpe\r\nVentil 3", "Pumpe Ventil 3", "Pumpe\r\nVentil 3"},
        {"Pumpe\nVentil 3", "Pumpe Ventil 3", "Pumpe\r\nVentil 3"},
        {"a\rb\n\rc\n\nd", "a b c  d", "a\r\nb\r\nc\r\n\r\nd"},
        {"tab\there", "tab here", "tab\there"},
        {std::string("nul\0del\x7F esc\x1B", 13), "nul del  esc ", std::string("nul\0del\x7F esc\x1B", 13)},
        {"Pos\tMenge\r\n1\t\x0C", "Pos Menge 1  ", "Pos\tMenge\r\n1\t\x0C"},
        // 1252 letters above 0x7F are no controls, also where Latin-1 has them.
        {"\x80\x85\x9F\xE4\xFF", "\x80\x85\x9F\xE4\xFF", "\x80\x85\x9F\xE4\xFF"},
        {"", "", ""},
        {"\r\n", " ", "\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(one_line_text(c.text), c.one_line) << c.text;
        EXPECT_EQ(crlf_text(c.text), c.crlf) << c.text;
    }
}

} // namespace
} // namespace zm::platform
