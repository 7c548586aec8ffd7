// Whole text files read for settings: every way a name can fail to be a readable text
// file comes back as a fault that names the file, never as an exception or a hang.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/os/text_file.h"
#include "tests/platform/scratch.h"

namespace zm::platform {
namespace {

TEST(TextFile, SaysWhatKeptTheFileFromBeingRead) {
    test::ScratchFolder folder;
    std::filesystem::create_directory(folder / "folder");
    test::put_file(folder / "empty", "");
    test::put_file(folder / "binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    test::put_file(folder / "text", "com=1\r\n\tFileName=Pr\xfc" "fung.dat\x1a");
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
    };
    for (const Case& c : cases) {
        const auto path = folder / c.name;
        const TextFile file = read_text_file(path);
        EXPECT_EQ(file.fault, c.fault) << c.name;
        if (*c.says != 0) {
            EXPECT_EQ(file.problem.rfind(path.string() + c.says, 0), 0u) << file.problem;
        } else {
            EXPECT_EQ(file.problem, "") << c.name;
        }
        EXPECT_EQ(content_unread(file.fault),
                  c.fault == FileFault::folder || c.fault == FileFault::not_text || c.fault == FileFault::unreadable)
            << c.name;
    }
    EXPECT_EQ(read_text_file(folder / "text").text, test::read_file(folder / "text"));
    // A name under a plain file is no folder entry at all.
    const TextFile under = read_text_file(folder / "text" / "x");
    EXPECT_EQ(under.fault, FileFault::unreadable);
    EXPECT_NE(under.problem.find("Not a directory"), std::string::npos) << under.problem;
}

} // namespace
} // namespace zm::platform
