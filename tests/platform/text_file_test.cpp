// Whole text files read for settings: every way a name can fail to be a readable text
// file comes back as a fault that names the file, never as an exception, a hang or a file
// held whole however large it is.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "platform/os/text_file.h"
#include "tests/platform/scratch.h"
#include "tests/support/shared_folder.h"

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

// A file the program saves again at its name (a state file) is read as the save reaches it:
// whatever its bytes, never waiting on a FIFO, never through another user's link in a folder
// open to all; a missing folder on the way is a file still to be made.
TEST(TextFile, ASavedFileIsReadAsItsSaveReachesIt) {
    constexpr std::size_t kLimit = 100;
    test::ScratchFolder folder;
    const zm::test::SharedFolder shared(folder.path());
    std::filesystem::create_directory(folder / "folder");
    test::put_file(folder / "empty", "");
    const std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    test::put_file(folder / "binary", binary);
    test::put_file(folder / "large", std::string(kLimit + 1, 'x'));
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0); // nobody writes: a read would hang
    std::filesystem::create_symlink("binary", folder / "link");
    std::filesystem::create_symlink("pipe", folder / "pipe-link");
    const std::string their_link = (shared.shared / "their-link").string();
    if (shared.skip.empty()) {
        ASSERT_EQ(shared.link_as(shared.kOther, shared.secret, "their-link"), "");
    }

    struct Case {
        std::string path;
        FileFault fault;
        std::string problem; // the start of the problem text
        int error;
    };
    const Case cases[] = {
        {(folder / "empty").string(), FileFault::none, "", 0},
        {(folder / "binary").string(), FileFault::none, "", 0},
        {(folder / "link").string(), FileFault::none, "", 0},
        {(folder / "missing").string(), FileFault::missing, "", 0},
        {(folder / "gone" / "x").string(), FileFault::missing, "", 0},
        {(folder / "folder").string(), FileFault::folder, (folder / "folder").string() + " is a folder", 0},
        {(folder / "pipe").string(), FileFault::unreadable,
         (folder / "pipe").string() + " is not a plain file", 0},
        {(folder / "pipe-link").string(), FileFault::unreadable,
         (folder / "pipe-link").string() + " is not a plain file", 0},
        {(folder / "large").string(), FileFault::too_large, (folder / "large").string() + " is too large", 0},
        {(folder / "binary" / "x").string(), FileFault::unreadable, "cannot open the folder of", ENOTDIR},
        {their_link, FileFault::unreadable,
         "cannot follow the link " + their_link +
             ": it is another user's (uid 65534), in a folder open to all",
         EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.path == their_link && !shared.skip.empty()) {
            continue;
        }
        const TextFile file = read_saved_file(c.path, kLimit);
        EXPECT_EQ(file.fault, c.fault);
        EXPECT_EQ(file.problem.substr(0, c.problem.size()), c.problem);
        EXPECT_EQ(file.error, c.error);
        if (c.fault == FileFault::none) {
            EXPECT_EQ(file.text, test::read_file(c.path));
        }
    }
    EXPECT_EQ(read_saved_file(folder / "link", kLimit).text, binary);
}

} // namespace
} // namespace zm::platform
