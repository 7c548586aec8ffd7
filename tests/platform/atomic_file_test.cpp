#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "platform/os/atomic_file.h"
#include "scratch.h"

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFile, CreatesAndReplacesTheTarget) {
    test::ScratchFolder folder;
    const fs::path target = folder / "ENG_ZM84-2.ini";
    OsError error;
    ASSERT_TRUE(write_file_atomic(target, "first\r\n", &error)) << error.message;
    EXPECT_EQ(test::read_file(target), "first\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);

    const std::string binary("\0\x80\xFF", 3);
    ASSERT_TRUE(write_file_atomic(target, binary, &error, 0600)) << error.message;
    EXPECT_EQ(test::read_file(target), binary);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(folder.path()), 1u) << "no temporary file left";

    ASSERT_TRUE(write_file_atomic(target, "", &error)) << error.message;
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicFile, SavingThroughALinkKeepsTheLink) {
    test::ScratchFolder folder;
    test::put_file(folder / "real.ini", "old");
    fs::create_symlink("real.ini", folder / "link.ini");
    ASSERT_TRUE(write_file_atomic(folder / "link.ini", "new"));
    EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
    EXPECT_EQ(test::read_file(folder / "real.ini"), "new");
}

TEST(AtomicFile, FailureLeavesTheTargetAndNoTemporaryFile) {
    test::ScratchFolder folder;
    // A folder as the target: rename fails after the content was written.
    fs::create_directory(folder / "target");
    test::put_file(folder / "target" / "inside", "keep");
    OsError error;
    EXPECT_FALSE(write_file_atomic(folder / "target", "data", &error));
    EXPECT_NE(error.code, 0);
    EXPECT_NE(error.message.find((folder / "target").string()), std::string::npos) << error.message;
    EXPECT_TRUE(fs::is_directory(folder / "target"));
    EXPECT_EQ(test::read_file(folder / "target" / "inside"), "keep");
    EXPECT_EQ(entries(folder.path()), 1u) << "temporary file removed";

    // A missing folder: nothing can be created.
    EXPECT_FALSE(write_file_atomic(folder / "missing" / "x.ini", "data", &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_NE(error.message.find("missing/x.ini"), std::string::npos) << error.message;
}

} // namespace
} // namespace zm::platform
