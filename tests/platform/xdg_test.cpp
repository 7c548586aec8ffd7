#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/os/xdg.h"
#include "scratch.h"
#include "tests/support/scratch_folder.h"

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

TEST(Xdg, VariablesOverrideTheHomeDefaults) {
    test::ScopedEnv home("HOME", "/home/tester");
    {
        test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        test::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
        EXPECT_EQ(config_home(), fs::path("/home/tester/.config"));
        EXPECT_EQ(state_home(), fs::path("/home/tester/.local/state"));
    }
    {
        test::ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        test::ScopedEnv state("XDG_STATE_HOME", "/st");
        EXPECT_EQ(config_home(), fs::path("/cfg"));
        EXPECT_EQ(state_home(), fs::path("/st"));
    }
    {
        // Relative values are invalid and ignored.
        test::ScopedEnv config("XDG_CONFIG_HOME", "cfg");
        test::ScopedEnv state("XDG_STATE_HOME", "");
        EXPECT_EQ(config_home(), fs::path("/home/tester/.config"));
        EXPECT_EQ(state_home(), fs::path("/home/tester/.local/state"));
    }
}

// A test program and what it starts keep their files out of the user's own folders: its
// home and XDG folders are folders of its own below its process folder, removed with it.
TEST(Xdg, TestProgramsRunInAHomeOfTheirOwn) {
    const fs::path own = zm::test::process_folder();
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        SCOPED_TRACE(variable);
        const char* value = std::getenv(variable);
        ASSERT_NE(value, nullptr);
        const fs::path folder(value);
        EXPECT_EQ(folder.lexically_relative(own).begin()->string(), "home") << folder;
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);
    }
    EXPECT_EQ(config_home(), fs::path(std::getenv("HOME")) / ".config");
    EXPECT_EQ(state_home(), fs::path(std::getenv("HOME")) / ".local" / "state");
}

TEST(Xdg, RuntimeDirFromTheVariableOrAPrivateTmpFolder) {
    test::ScratchFolder folder;
    {
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().string());
        EXPECT_EQ(runtime_dir(), folder.path());
    }
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", (folder / "gone").string());
    // The fallback is the user's own folder in /tmp, which the user's tool and simulators
    // use meanwhile: the test looks at it in a /tmp of its own, on a thread of a mount
    // namespace of its own, so that it neither meets nor changes theirs.
    std::string skipped;
    std::thread([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
            skipped = std::string("no /tmp of its own (needs root): ") + std::strerror(errno);
            return;
        }
        const fs::path expected = fs::path("/tmp") / ("zm84-" + std::to_string(::getuid()));
        OsError error;
        const auto dir = runtime_dir(&error);
        ASSERT_TRUE(dir) << error.message;
        EXPECT_EQ(*dir, expected);
        struct stat st {};
        ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u);
        EXPECT_EQ(st.st_uid, ::getuid());
    }).join();
    if (!skipped.empty())
        GTEST_SKIP() << skipped;
}

TEST(Xdg, PrivateFolderRefusesWhatIsNotOurs) {
    test::ScratchFolder folder;
    OsError error;
    const fs::path mine = folder / "mine";
    ASSERT_TRUE(ensure_private_folder(mine, &error)) << error.message;
    // Opened up by someone: closed again.
    fs::permissions(mine, fs::perms::all);
    ASSERT_TRUE(ensure_private_folder(mine, &error)) << error.message;
    EXPECT_EQ(fs::status(mine).permissions(), fs::perms::owner_all);

    fs::create_symlink(mine, folder / "link");
    EXPECT_FALSE(ensure_private_folder(folder / "link", &error));
    EXPECT_EQ(error.code, ENOTDIR);

    test::put_file(folder / "file", "");
    EXPECT_FALSE(ensure_private_folder(folder / "file", &error));

    // Only root can hand a folder to another user, which is what an attacker would do.
    if (::getuid() == 0) {
        fs::create_directory(folder / "theirs");
        ASSERT_EQ(::chown((folder / "theirs").c_str(), 12345, 12345), 0);
        EXPECT_FALSE(ensure_private_folder(folder / "theirs", &error));
        EXPECT_EQ(error.code, EPERM);
        EXPECT_NE(error.message.find((folder / "theirs").string() + " belongs to another user (uid 12345)"),
                  std::string::npos)
            << error.message;
    }
}

TEST(Xdg, EnsureFolderCreatesParentsAndRefusesFiles) {
    test::ScratchFolder folder;
    OsError error;
    const fs::path deep = folder / "Tavo Tools" / "ZMTOOL";
    ASSERT_TRUE(ensure_folder(deep, &error)) << error.message;
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(ensure_folder(deep, &error)) << "existing folder is fine";

    test::put_file(folder / "file", "");
    EXPECT_FALSE(ensure_folder(folder / "file", &error));
    EXPECT_EQ(error.code, ENOTDIR);
    EXPECT_FALSE(ensure_folder(folder / "file" / "below", &error));
    EXPECT_NE(error.message.find("below"), std::string::npos) << error.message;
}

} // namespace
} // namespace zm::platform
