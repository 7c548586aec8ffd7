// The tool's start as a script or a desktop meets it, through the real program: settings it
// cannot take end the start with a word on the file and a status other than 0, at once,
// and leave what is there as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/build_paths.h"
#include "tests/support/spawn.h"

namespace {

namespace fs = std::filesystem;

// How long a start that ends at once may take on a loaded machine; only a hung start
// reaches it.
constexpr int kStartLimitMs = 120000;

// The tool's whole output, once it has ended; nullopt (and the tool killed) when it did not
// end within the limit.
std::optional<std::string> run_to_its_end(zm::test::Child& child, int* status) {
    std::string said;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
    for (;;) {
        // One limit for the whole run: a tool that keeps writing does not move it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{child.output, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1) {
            kill(child.pid, SIGKILL);
            zm::test::finish(child);
            return std::nullopt;
        }
        char buffer[512];
        const ssize_t n = read(child.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    *status = zm::test::finish(child);
    return said;
}

class ToolStart : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zm_tool_start_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config" / "Tavo Tools" / "ZMTOOL");
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        settings_ = dir_ / "config" / "Tavo Tools" / "ZMTOOL" / "ENG_ZM84-2.ini";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Starts the tool with nobody at the screen (its boxes go to its errors), as `user`
    // when one is given, and waits for its end.
    std::optional<std::string> start(int* status, std::optional<uid_t> user = std::nullopt) {
        std::vector<std::string> argv;
        if (user) {
            argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(*user),
                    "--regid=" + std::to_string(*user), "--clear-groups"};
        }
        argv.push_back((fs::path(zm::test::bin_dir()) / "ZMTOOL").string());
        const std::vector<std::pair<const char*, std::string>> env = {
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
            {"HOME", dir_.string()},
            {"ZMTOOL_QUIT_AFTER_START", "1"},
            {"QT_QPA_PLATFORM", "offscreen"}};
        std::vector<std::pair<const char*, std::optional<std::string>>> old;
        for (const auto& [name, value] : env) {
            const char* was = std::getenv(name);
            old.emplace_back(name, was != nullptr ? std::optional<std::string>(was) : std::nullopt);
            setenv(name, value.c_str(), 1);
        }
        zm::test::Child child = zm::test::spawn_reading(argv, true);
        for (const auto& [name, value] : old) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        if (child.pid <= 0) {
            ADD_FAILURE() << "cannot start " << argv.front();
            return std::nullopt;
        }
        return run_to_its_end(child, status);
    }

    // Checks a start that must end on the settings: at once, with a status other than 0, no
    // start reported, the box naming the file and `said`, and nothing made beside the file.
    void expect_refused_start(const char* said, std::optional<uid_t> user = std::nullopt) {
        int status = -1;
        const std::optional<std::string> output = start(&status, user);
        ASSERT_TRUE(output.has_value()) << "the start did not end in " << kStartLimitMs / 1000 << " s";
        EXPECT_NE(status, 0) << *output;
        EXPECT_EQ(output->find("ZMTOOL started"), std::string::npos) << *output;
        EXPECT_NE(output->find("Fehler: Die Einstellungsdatei\n" + settings_.string() + "\n" + said),
                  std::string::npos)
            << *output;
        EXPECT_EQ(std::distance(fs::directory_iterator(settings_.parent_path()), fs::directory_iterator()), 1)
            << "nothing made beside the file";
    }

    fs::path dir_;
    fs::path settings_;
};

// A FIFO with nobody writing, a folder and a file over 1 MiB at the settings path each end
// the start at once, and stay as they were: read in part, the larger file would lose its rest
// when the end writes the settings back.
TEST_F(ToolStart, SettingsItCannotTakeEndTheProgramWithAStatusOtherThanZero) {
    ASSERT_EQ(mkfifo(settings_.c_str(), 0600), 0);
    expect_refused_start("kann nicht gelesen werden: es ist keine gew\xC3\xB6hnliche Datei");
    EXPECT_TRUE(fs::is_fifo(settings_));
    fs::remove(settings_);
    fs::create_directory(settings_);
    expect_refused_start("kann nicht gelesen werden: es ist ein Ordner");
    EXPECT_TRUE(fs::is_directory(settings_));
    fs::remove(settings_);
    std::string big = "[Settings]\r\nlanguage=1\r\n";
    big.resize((1 << 20) + 1, ' ');
    std::ofstream(settings_, std::ios::binary) << big;
    expect_refused_start("kann nicht gelesen werden: sie ist gr\xC3\xB6\xC3\x9F" "er als 1 MiB");
    std::ifstream in(settings_, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == big);
}

// A display scaling of half size in the settings file: the start takes it without a word,
// and the end writes it back as it was.
TEST_F(ToolStart, AHalfSizeScalingIsTakenAndKept) {
    const std::string settings = "[Settings]\r\nlanguage=1\r\nScreenScaling=50\r\n";
    std::ofstream(settings_, std::ios::binary) << settings;
    int status = -1;
    const std::optional<std::string> output = start(&status);
    ASSERT_TRUE(output.has_value()) << "the start did not end in " << kStartLimitMs / 1000 << " s";
    EXPECT_EQ(status, 0) << *output;
    EXPECT_NE(output->find("ZMTOOL started"), std::string::npos) << *output;
    EXPECT_EQ(output->find("ScreenScaling"), std::string::npos) << *output;
    std::ifstream in(settings_, std::ios::binary);
    const std::string written(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(written.find("\r\nScreenScaling=50\r\n"), std::string::npos) << written;
}

// Another user's settings file that this user may not read, in the user's own writable
// folder, as a start under sudo leaves it: the start ends, and the file stays the other
// user's with its content. The tool runs as nobody, the file is root's.
TEST_F(ToolStart, AnotherUsersSettingsFileEndsTheStartAndStaysTheirs) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can start the tool as another user (nobody) here";
    const std::string tool = (fs::path(zm::test::bin_dir()) / "ZMTOOL").string();
    zm::test::Child probe = zm::test::spawn_reading(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/test", "-x", tool},
        true);
    if (probe.pid <= 0 || zm::test::finish(probe) != 0)
        GTEST_SKIP() << "nobody cannot run " << tool << " (a folder on its way is closed to others)";
    const std::string theirs = "[Settings]\r\nlanguage=1\r\nFile1=/theirs.edg\r\n";
    std::ofstream(settings_, std::ios::binary) << theirs;
    fs::permissions(settings_, fs::perms::owner_read | fs::perms::owner_write);
    for (const fs::path& p :
         {dir_ / "config", dir_ / "config" / "Tavo Tools", settings_.parent_path(), dir_ / "run"})
        ASSERT_EQ(chown(p.c_str(), kNobody, kNobody), 0) << p;
    expect_refused_start("kann nicht gelesen werden: keine Berechtigung", kNobody);
    struct stat st {};
    ASSERT_EQ(stat(settings_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the file became the tool's";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(settings_, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
}

} // namespace
