// ZCURVE's one instance a user, as processes meet it: a first start that was stopped leaves
// every later start its word instead of a hang, a start whose first copy ends while it knocks
// runs in its place, another user's socket at its name is named whether anybody listens there
// or not, and the settings it cannot keep at its end are told.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/dde/single_instance.h"
#include "tests/platform/scratch.h"
#include "tests/support/build_paths.h"
#include "tests/support/spawn.h"
#include "tests/support/zcurve_run.h"
#include "tests/support/kept_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace zm::test::zcurve;

// A user other than root, whose process the tests start where they run as root.
constexpr uid_t kOtherUser = 65534;
// Long enough for a start under load; only a start that hangs reaches it.
constexpr int kStartLimitMs = 120000;

// A run's own configuration and runtime folder, offscreen, with no port on COM1.
void use_folder(const fs::path& folder) {
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZM84_COM1", (folder / "no-port").c_str(), 1);
}

// A first start stopped by a signal (kill -STOP) takes no knocks. Eight later starts at once,
// started alone and from the tool in English and French, each end within their limit with a
// failure and the word, in their language, that ZCURVE does not answer; none runs in its place.
// Once the first goes on, the next start brings it to the front and ends as usual.
TEST(ZcurveInstance, EveryStartBesideAStoppedOneSaysItDoesNotAnswer) {
    zm::test::KeptEnvironment kept_environment;
    const Scratch scratch("stopped");
    const fs::path& folder = scratch.path;
    fs::permissions(folder, fs::perms::owner_all);
    use_folder(folder);
    unsetenv("ZCURVE_SCREENSHOT"); // the first runs until it is ended
    zm::test::Child first;
    const Ended first_ends{first};
    const fs::path socket = folder / "zm84" / "ZCURVE.instance.sock";
    ASSERT_TRUE(start_stopped(first, socket));
    const std::string program = std::string(zm::test::bin_dir()) + "/ZCURVE";

    // Were one to run, it would end by itself.
    setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1);
    struct Start {
        const char* word; // on the command line
        const char* says;
    };
    const Start kinds[] = {
        {nullptr, "ZCURVE: ZCURVE l\u00e4uft schon, antwortet aber nicht.\n"},
        {"ZM84_AUFRUF1", "ZCURVE: ZCURVE is already running but does not answer.\n"},
        {"ZM84_AUFRUF2", "ZCURVE: ZCURVE est d\u00e9j\u00e0 lanc\u00e9 mais ne r\u00e9pond pas.\n"},
    };
    std::vector<std::pair<const Start*, zm::test::Child>> starts;
    for (int i = 0; i < 8; ++i) {
        const Start& kind = kinds[i % std::size(kinds)];
        std::vector<std::string> argv = {program};
        if (kind.word != nullptr)
            argv.push_back(kind.word);
        starts.emplace_back(&kind, zm::test::spawn_reading(argv, true));
        ASSERT_GT(starts.back().second.pid, 0);
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 2));
        std::string output;
        EXPECT_EQ(zm::test::finish_within(starts[i].second, kStartLimitMs, &output), 1) << output;
        EXPECT_NE(output.find(starts[i].first->says), std::string::npos) << output;
    }
    EXPECT_FALSE(fs::exists(folder / "shot.png")) << "a start ran beside the first";

    ASSERT_EQ(::kill(first.pid, SIGCONT), 0);
    // Going on, it takes the knocks that waited and answers again: this one waits for that.
    EXPECT_EQ(zm::platform::dde::raise_running_instance("ZCURVE", kStartLimitMs), zm::platform::dde::Knock::raised);
    zm::test::Child next = zm::test::spawn_reading({program}, true);
    std::string output;
    EXPECT_EQ(zm::test::finish_within(next, kStartLimitMs, &output), 0) << output;
    EXPECT_EQ(output.find("ZCURVE: "), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(folder / "shot.png")) << "the next start ran beside the first";
    EXPECT_TRUE(answers(socket)) << "the first lost its name";
}

// Lets another user's process through every folder above `path` (to pass, not to list).
void let_through(const fs::path& path) {
    for (fs::path p = path.parent_path(); p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
            ::chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH);
    }
}

// Why another user's process cannot be started here, or empty.
std::string no_other_user() {
    if (::geteuid() != 0)
        return "only root starts a process of another user";
    for (fs::path p = zm::test::bin_dir(); p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return "another user cannot reach the programs in " + p.string();
    }
    return {};
}

// The folder and the folders in it the other user's, private to it, with every folder above
// it passable.
void give_to_other_user(const fs::path& folder) {
    let_through(folder);
    std::vector<fs::path> folders = {folder};
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_directory() && !entry.is_symlink())
            folders.push_back(entry.path());
    }
    for (const fs::path& f : folders) {
        ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0) << f;
        ASSERT_EQ(::chmod(f.c_str(), 0700), 0) << f;
    }
}

// A socket at `path` owned by `owner` with mode 0755 (others may not write to it, so a knock
// of theirs is refused for its mode); listening unless `listening` is false. The socket's
// descriptor, -1 when it cannot be made.
int socket_of(const fs::path& path, uid_t owner, bool listening) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 4) != 0) || ::chmod(path.c_str(), 0755) != 0 ||
        ::lchown(path.c_str(), owner, owner) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Another user's socket at the program's name, whether a process listens there or not, is
// named by every start, in its language, and stays; the start ends with a failure instead of
// ending without a word as if it had brought a running copy to the front. The start runs as
// another user than root (whose knock at the socket its mode refuses) and as root.
TEST(ZcurveInstance, AnotherUsersSocketAtItsNameIsNamed) {
    zm::test::KeptEnvironment kept_environment;
    if (const std::string why = no_other_user(); !why.empty())
        GTEST_SKIP() << why;
    const Scratch scratch("others");
    struct Case {
        const char* name;
        bool as_other; // the start runs as kOtherUser and the socket is root's; else the reverse
        bool listening;
        const char* word;
        const char* before;
        const char* after;
    };
    const char* const de = "ZCURVE kann nicht starten: ";
    const char* const de_after = " kann nicht benutzt werden.";
    const Case cases[] = {
        {"root's socket, nobody listens", true, false, nullptr, de, de_after},
        {"root's socket, listening", true, true, nullptr, de, de_after},
        {"root's socket, listening, from the tool in French", true, true, "ZM84_AUFRUF2",
         "ZCURVE ne peut pas d\u00e9marrer : ", " est inutilisable."},
        {"another user's socket, listening, for root", false, true, nullptr, de, de_after},
        {"another user's socket, nobody listens, for root", false, false, nullptr, de, de_after},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path folder = scratch.path / std::to_string(i);
        const fs::path sockets = folder / "zm84";
        fs::create_directories(sockets);
        fs::permissions(folder, fs::perms::owner_all);
        fs::permissions(sockets, fs::perms::owner_all);
        if (c.as_other) {
            give_to_other_user(folder);
            ASSERT_FALSE(HasFatalFailure());
        }
        const fs::path socket = sockets / "ZCURVE.instance.sock";
        const int fd = socket_of(socket, c.as_other ? 0 : kOtherUser, c.listening);
        ASSERT_GE(fd, 0) << socket;
        use_folder(folder);
        setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1); // were it to run, it would end
        std::vector<std::string> argv = {std::string(zm::test::bin_dir()) + "/ZCURVE"};
        if (c.word != nullptr)
            argv.push_back(c.word);
        zm::test::Child start =
            c.as_other ? zm::test::spawn_reading_as(argv, kOtherUser) : zm::test::spawn_reading(argv, true);
        ASSERT_GT(start.pid, 0);
        std::string output;
        EXPECT_EQ(zm::test::finish_within(start, kStartLimitMs, &output), 1) << output;
        ::close(fd);
        EXPECT_NE(output.find(std::string(c.before) + socket.string() + c.after), std::string::npos)
            << output;
        EXPECT_FALSE(fs::exists(folder / "shot.png")) << "it ran";
        struct stat st {};
        EXPECT_TRUE(::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) << "the socket went";
    }
    unsetenv("ZCURVE_SCREENSHOT");
}

// The settings file in a folder the user made read-only: ZCURVE runs, and at its end says
// that its settings were not saved, naming the file, on stderr and in the user's words; the
// file stays as it was. As another user than root, whom a folder's mode does not stop.
TEST(ZcurveInstance, SettingsItCannotKeepAtItsEndAreTold) {
    zm::test::KeptEnvironment kept_environment;
    if (const std::string why = no_other_user(); !why.empty())
        GTEST_SKIP() << why;
    const Scratch scratch("readonly");
    const fs::path& folder = scratch.path;
    const fs::path settings = folder / "ZCURVE" / "zcurve.ini";
    fs::create_directories(settings.parent_path());
    const std::string kept =
        "com=9,baud=9600,adr=7\r\nModbus=0\r\nFileName=" + (folder / "XY.dat").string() + "\r\n";
    std::ofstream(settings, std::ios::binary) << kept;
    give_to_other_user(folder);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(::chown(settings.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chmod(settings.parent_path().c_str(), 0555), 0);
    use_folder(folder);
    setenv("ZCURVE_SCREENSHOT", (folder / "shot.png").c_str(), 1); // runs a while, then ends
    zm::test::Child zcurve =
        zm::test::spawn_reading_as({std::string(zm::test::bin_dir()) + "/ZCURVE"}, kOtherUser);
    unsetenv("ZCURVE_SCREENSHOT");
    ASSERT_GT(zcurve.pid, 0);
    std::string output;
    EXPECT_EQ(zm::test::finish_within(zcurve, kStartLimitMs, &output), 0) << output;
    EXPECT_TRUE(fs::exists(folder / "shot.png")) << "it did not run: " << output;
    EXPECT_NE(output.find("ZCURVE: settings: "), std::string::npos) << output;
    EXPECT_NE(output.find("ZCURVE: Die Einstellungen wurden nicht gesichert. Die Einstellungsdatei " +
                          settings.string() + " bleibt, wie sie war.\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(file_bytes(settings), kept);
}

// A second start whose first copy ends while the second knocks, before it answered, takes
// the name and runs in its place, instead of ending without a word as if the first had come
// to the front. The first is stopped, so that the knock waits in its queue; the second stops
// itself once its knock is in (ZCURVE_KNOCK_STOP), the first is ended right then, and the
// second goes on.
TEST(ZcurveInstance, AStartWhoseFirstCopyEndsDuringTheKnockRunsInItsPlace) {
    using zm::platform::test::ScopedEnv;
    const Scratch scratch("knockend");
    const fs::path& folder = scratch.path;
    fs::permissions(folder, fs::perms::owner_all);
    const ScopedEnv config("XDG_CONFIG_HOME", folder.string());
    const ScopedEnv runtime("XDG_RUNTIME_DIR", folder.string());
    const ScopedEnv qt("QT_QPA_PLATFORM", "offscreen");
    const ScopedEnv no_port("ZM84_COM1", (folder / "no-port").string());
    const ScopedEnv attended("ZCURVE_SCREENSHOT", std::nullopt); // the first runs until it is ended
    zm::test::Child first;
    const Ended first_ends{first};
    ASSERT_TRUE(start_stopped(first, folder / "zm84" / "ZCURVE.instance.sock"));

    const ScopedEnv ends_by_itself("ZCURVE_SCREENSHOT", (folder / "shot.png").string());
    const ScopedEnv stops_in_the_knock("ZCURVE_KNOCK_STOP", "1");
    zm::test::Child second = zm::test::spawn_reading({std::string(zm::test::bin_dir()) + "/ZCURVE"}, true);
    const Ended second_ends{second};
    ASSERT_GT(second.pid, 0);
    // Its stop, or its end when it never knocks (it ends by itself after its screenshot).
    int status = 0;
    ASSERT_EQ(::waitpid(second.pid, &status, WUNTRACED), second.pid);
    if (!WIFSTOPPED(status)) second.pid = -1; // reaped here
    ASSERT_TRUE(WIFSTOPPED(status)) << "the second start did not knock";
    ASSERT_EQ(::kill(first.pid, SIGKILL), 0);
    zm::test::finish(first);
    ASSERT_EQ(::kill(second.pid, SIGCONT), 0);
    std::string output;
    EXPECT_EQ(zm::test::finish_within(second, kStartLimitMs, &output), 0) << output;
    EXPECT_TRUE(fs::exists(folder / "shot.png")) << "the second start did not run: " << output;
    EXPECT_EQ(output.find("ZCURVE: "), std::string::npos) << output;
}

} // namespace
