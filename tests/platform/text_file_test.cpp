// Whole text files read for settings: every way a name can fail to be a readable text
// file comes back as a fault that names the file, never as an exception, a hang or a file
// held whole however large it is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/os/text_file.h"
#include "tests/platform/scratch.h"

namespace zm::platform {
namespace {

TEST(TextFile, SaysWhatKeptTheFileFromBeingRead) {
    constexpr std::size_t kLimit = 100;
    test::ScratchFolder folder;
    std::filesystem::create_directory(folder / "folder");
    test::put_file(folder / "empty", "");
    test::put_file(folder / "binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    test::put_file(folder / "text", "com=1\r\n\tFileName=Pr\xfc" "fung.dat\x1a");
    test::put_file(folder / "limit", std::string(kLimit, 'x'));
    test::put_file(folder / "large", std::string(kLimit + 1, 'x'));
    // Far past any limit, and costing nothing: a file of holes.
    test::put_file(folder / "huge", "");
    std::filesystem::resize_file(folder / "huge", std::uintmax_t{1} << 30);
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0); // nobody writes: a read would hang

    struct Case {
        const char* name;
        FileFault fault;
        const char* says; // part of the problem text after the path
    };
    const Case cases[] = {
        {"missing", FileFault::missing, ""},
        {"folder", FileFault::folder, " is a folder"},
        {"empty", FileFault::empty, " is empty"},
        {"binary", FileFault::not_text, " is not a text file"},
        {"pipe", FileFault::unreadable, " is not a plain file"},
        {"text", FileFault::none, ""},
        {"limit", FileFault::none, ""},
        {"large", FileFault::too_large, " is too large"},
        {"huge", FileFault::too_large, " is too large"},
    };
    for (const Case& c : cases) {
        const auto path = folder / c.name;
        const TextFile file = read_text_file(path, kLimit);
        EXPECT_EQ(file.fault, c.fault) << c.name;
        if (*c.says != 0) {
            EXPECT_EQ(file.problem.rfind(path.string() + c.says, 0), 0u) << file.problem;
        } else {
            EXPECT_EQ(file.problem, "") << c.name;
        }
        EXPECT_EQ(content_unread(file.fault),
                  c.fault == FileFault::folder || c.fault == FileFault::not_text || c.fault == FileFault::unreadable ||
                c.fault == FileFault::too_large)
            << c.name;
    }
    EXPECT_EQ(read_text_file(folder / "text", kLimit).text, test::read_file(folder / "text"));
    EXPECT_EQ(read_text_file(folder / "large", kAnySize).fault, FileFault::none);
    // A file of the system's says it is empty and is not: the limit holds all the same.
    const std::filesystem::path status = "/proc/self/status";
    ASSERT_EQ(std::filesystem::file_size(status), 0u);
    EXPECT_EQ(read_text_file(status, kLimit).fault, FileFault::too_large);
    EXPECT_EQ(read_text_file(status, kAnySize).fault, FileFault::none);
    // A name under a plain file is no folder entry at all.
    const TextFile under = read_text_file(folder / "text" / "x", kLimit);
    EXPECT_EQ(under.fault, FileFault::unreadable);
    EXPECT_NE(under.problem.find("Not a directory"), std::string::npos) << under.problem;
}

} // namespace
} // namespace zm::platform
