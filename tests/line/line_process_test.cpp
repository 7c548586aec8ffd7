// Processes sharing a port: turns taken request by request, and a holder that is killed
// does not block the others.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "drivers/line/driver.h"
#include "drivers/line/zlink32_diagnostics.h"
#include "fake_device.h"
#include "platform/ipc/port_locks.h"
#include "zlink32.h"
#include "tests/support/build_paths.h"
#include "tests/support/processes.h"
#include "tests/support/spawn.h"
#include "tests/support/squatter.h"
#include "tests/support/kept_environment.h"
#include "tests/support/test_namespace.h"

extern char** environ;

using zm::line::test::FakeDevice;
namespace fs = std::filesystem;

namespace {

fs::path folder() { return fs::temp_directory_path() / ("zm_line_proc_" + std::to_string(getpid())); }

class ProcessTest : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void SetUp() override {
        setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("lineproc").c_str(), 1);
        fs::remove_all(folder());
        fs::create_directories(folder() / "QXS-DEBUG");
        setenv("ZM84_DRIVE_ROOT", folder().c_str(), 1);
        setenv("ZM84_REGISTRY", (folder() / "none.ini").c_str(), 1);
        setenv("ZM84_COM1", device_.path().c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder()); }

    pid_t spawn(const std::vector<std::string>& args, const fs::path& out) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    static std::string read_file(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    FakeDevice device_;
};

} // namespace

TEST_F(ProcessTest, TwoProcessesOnOnePortTakeTurns) {
    const std::string cli = std::string(zm::test::bin_dir()) + "/zlinkcli";
    const pid_t a = spawn({cli, "--line", "0", "--repeat", "60", "ZM0021,1,0"}, folder() / "a.txt");
    const pid_t b = spawn({cli, "--line", "0", "--repeat", "60", "ZM0021,2,0"}, folder() / "b.txt");
    int sa = -1, sb = -1;
    waitpid(a, &sa, 0);
    waitpid(b, &sb, 0);
    EXPECT_EQ(WEXITSTATUS(sa), 0);
    EXPECT_EQ(WEXITSTATUS(sb), 0);
    for (const auto& [file, want] : {std::pair{"a.txt", "answer=21=1"}, std::pair{"b.txt", "answer=21=2"}}) {
        std::istringstream lines(read_file(folder() / file));
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_NE(line.find(want), std::string::npos) << line;
        }
        EXPECT_EQ(count, 60) << file;
    }
    EXPECT_EQ(device_.frames().size(), 120u);
    EXPECT_EQ(device_.garbled(), 0); // never two frames on the wire at once
}

TEST_F(ProcessTest, KilledHolderDoesNotBlockThePort) {
    std::ofstream(folder() / "QXS-DEBUG" / "ZlkDebug.Log").close();
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(0, 9600, 7, 0, 5000, &h), 0);
    int pipe_fd[2];
    ASSERT_EQ(pipe(pipe_fd), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
    const std::string holder = std::string(zm::test::test_dir()) + "/line_lock_holder";
    char* argv[] = {const_cast<char*>(holder.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fd[1]);
    char word[8] = {};
    ASSERT_EQ(read(pipe_fd[0], word, 5), 5);
    EXPECT_STREQ(word, "held\n");
    close(pipe_fd[0]);

    // While the holder lives, a request waits the lock wait and fails.
    zm::line::set_lock_wait_ms(100);
    char answer[64];
    std::int16_t length = 0;
    EXPECT_EQ(dll_ali_dir(h, sizeof answer, answer, "ZM0021,4,0", &length), 104);

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    zm::line::set_lock_wait_ms(10000);
    EXPECT_EQ(dll_ali_dir(h, sizeof answer, answer, "ZM0021,4,0", &length), 0);
    EXPECT_EQ(std::string(answer, static_cast<std::size_t>(length)), "21=4");
    EXPECT_EQ(dll_vexo_close(h), 0);
    const std::string log = read_file(folder() / "QXS-DEBUG" / "ZlkDebug.Log");
    EXPECT_NE(log.find("Semaphore timeout"), std::string::npos);
    EXPECT_NE(log.find("Semaphore Owner died"), std::string::npos);
    // The dead holder's line was swept: its port count is gone.
    EXPECT_EQ(zm::line::process()->shared->kind_use_count[0], 0);
}

namespace {

// Lines of `number` in the table, of every process.
int lines_of(int number) {
    const zm::line::SharedLineTable* t = zm::line::process()->shared;
    int count = 0;
    for (int h = 0; h < zm::line::max_lines; ++h) count += t->stored_line[h] == number + 1 ? 1 : 0;
    return count;
}

// Waits (at most a minute) until `seen` holds: another process's step shows in the table.
// True once `seen` was: a state that comes and goes (a thread asleep on a lock between two
// looks at its holder) counts as soon as it is seen.
template <class Seen> bool wait_until(Seen seen) {
    for (int i = 0; i < 60000; ++i) {
        if (seen()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen();
}

zm::test::Child start_holder(const std::vector<std::string>& opens) {
    std::vector<std::string> argv = {std::string(zm::test::test_dir()) + "/line_lock_holder"};
    argv.insert(argv.end(), opens.begin(), opens.end());
    return zm::test::spawn_reading(argv, true);
}

void kill_holder(zm::test::Child& holder) {
    kill(holder.pid, SIGKILL);
    zm::test::finish(holder);
}

speed_t port_speed(int fd) {
    termios tio{};
    return tcgetattr(fd, &tio) == 0 ? cfgetospeed(&tio) : B0;
}

} // namespace

// A process killed while this one stays attached keeps nothing of the port: the next open
// here is the port's only one and sets the speed it asks for.
TEST_F(ProcessTest, PortOfAKilledProcessTakesTheNextOpensSpeed) {
    ASSERT_NE(zm::line::process(), nullptr); // attached before the holder dies
    zm::test::Child holder = start_holder({"open", "0", "9600"});
    ASSERT_EQ(zm::test::read_until(holder, "\n").rfind("open ", 0), 0u);
    ASSERT_EQ(port_speed(device_.slave_fd()), B9600);
    kill_holder(holder);
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(0, 19200, 7, 0, 5000, &h), 0);
    EXPECT_EQ(port_speed(device_.slave_fd()), B19200) << "the dead process still counted as the port's user";
    EXPECT_EQ(zm::line::process()->shared->kind_use_count[0], 1);
    EXPECT_EQ(dll_vexo_close(h), 0);
}

// A process killed inside an open, waiting there for the port lock, leaves no line: the
// next open of a process still running frees it.
TEST_F(ProcessTest, ProcessKilledInsideAnOpenLeavesNoLine) {
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(0, 9600, 7, 0, 5000, &h), 0);
    ASSERT_EQ(zm::line::attach_line(h, false), 0); // the holder's open waits for this
    zm::test::Child holder = start_holder({"open", "0", "9600"});
    ASSERT_TRUE(wait_until([] { return lines_of(0) == 2; })) << "the holder never got into its open";
    kill_holder(holder);
    ASSERT_EQ(zm::line::release_line(h), 0);
    std::int16_t again = -1;
    ASSERT_EQ(dll_vexo_open(0, 9600, 7, 0, 5000, &again), 0);
    EXPECT_EQ(lines_of(0), 2) << "the killed opener's line is left";
    EXPECT_EQ(zm::line::process()->shared->kind_use_count[0], 2);
    EXPECT_EQ(dll_vexo_close(again), 0);
    EXPECT_EQ(dll_vexo_close(h), 0);
    EXPECT_EQ(lines_of(0), 0);
}

// An opener that waits for the open lock while its holder is killed finds the holder's
// lines freed once it has the lock, though the system hands the lock on a moment before it
// lets go of the dead process's other holds.
TEST_F(ProcessTest, OpenerWaitingWhenTheHolderIsKilledFindsItsLinesFreed) {
    FakeDevice second;
    setenv("ZM84_COM2", second.path().c_str(), 1);
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(0, 9600, 7, 0, 5000, &h), 0);
    ASSERT_EQ(zm::line::attach_line(h, false), 0);
    // COM2 opened, then waiting inside the open of COM1 with the open lock.
    const int before = lines_of(0);
    zm::test::Child holder = start_holder({"open", "1", "9600", "open", "0", "9600"});
    ASSERT_EQ(zm::test::read_until(holder, "\n").rfind("open ", 0), 0u);
    ASSERT_TRUE(wait_until([&] { return lines_of(0) == before + 1; }));
    ASSERT_EQ(lines_of(1), 1);

    std::atomic<pid_t> waiter_thread{0};
    int rc = -1;
    std::int16_t w = -1;
    std::thread waiter([&] {
        waiter_thread = gettid();
        rc = dll_vexo_open(0, 9600, 7, 0, 5000, &w);
    });
    // Its first wait is for the open lock: the system says so.
    const bool seen_waiting = wait_until([&] { return zm::test::waits_for_a_lock(waiter_thread.load()); });
    kill_holder(holder);
    ASSERT_EQ(zm::line::release_line(h), 0);
    waiter.join();
    ASSERT_TRUE(seen_waiting) << "the waiter was never seen waiting for the open lock";
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(lines_of(1), 0) << "the dead holder's COM2 line";
    EXPECT_EQ(zm::line::process()->shared->kind_use_count[1], 0);
    EXPECT_EQ(dll_vexo_close(w), 0);
    EXPECT_EQ(dll_vexo_close(h), 0);
    unsetenv("ZM84_COM2");
}

// The open's code alone says little; the command line tool prints the system's reason.
TEST_F(ProcessTest, RefusedPortSaysWhy) {
    std::ofstream(folder() / "plain.txt") << "x";
    setenv("ZM84_COM3", (folder() / "plain.txt").c_str(), 1);
    const std::string cli = std::string(zm::test::bin_dir()) + "/zlinkcli";
    const pid_t pid = spawn({cli, "--line", "2", "ZM0021,1,0"}, folder() / "out.txt");
    int status = -1;
    waitpid(pid, &status, 0);
    unsetenv("ZM84_COM3");
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string out = read_file(folder() / "out.txt");
    EXPECT_NE(out.find("line 2 cannot be opened: rc=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("zlinkcli: open " + (folder() / "plain.txt").string() + ": Inappropriate ioctl for device"),
              std::string::npos)
        << out;
}

// A registry line that cannot be read leaves its port at the default device; the refusal
// the command line tool prints and the driver's log name the line with its file.
TEST_F(ProcessTest, RegistryProblemsAreSaidWithFileAndLine) {
    const fs::path registry = folder() / "registry.ini";
    std::ofstream(registry) << "[Software\\Qoravex\\ZLINK32]\nCOM8=/dev/pts/0\n";
    setenv("ZM84_REGISTRY", registry.c_str(), 1);
    std::ofstream(folder() / "QXS-DEBUG" / "ZlkDebug.Log").close();
    const std::string cli = std::string(zm::test::bin_dir()) + "/zlinkcli";
    const pid_t pid = spawn({cli, "--line", "7", "ZM0021,1,0"}, folder() / "out.txt");
    int status = -1;
    waitpid(pid, &status, 0);
    setenv("ZM84_REGISTRY", (folder() / "none.ini").c_str(), 1);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string problem = registry.string() + ":2: value is neither a quoted string nor dword:";
    const std::string out = read_file(folder() / "out.txt");
    EXPECT_NE(out.find("zlinkcli: open /dev/ttyS7: "), std::string::npos) << out;
    EXPECT_NE(out.find("(configuration: " + problem + ")"), std::string::npos) << out;
    EXPECT_NE(read_file(folder() / "QXS-DEBUG" / "ZlkDebug.Log").find("configuration: " + problem), std::string::npos)
        << read_file(folder() / "QXS-DEBUG" / "ZlkDebug.Log");
}

// An object under the line table's name that is not ours alone (another user's, or one
// open to others) is refused: the driver answers 201, and its log and last error say why.
TEST_F(ProcessTest, ForeignTableIsRefusedWithItsReason) {
    std::ofstream(folder() / "QXS-DEBUG" / "ZlkDebug.Log").close();
    // Made here, in a namespace of the test's own, and met there by a driver process.
    setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("lineforeign").c_str(), 1);
    const std::string name = zm::platform::ipc_object_name(zm::platform::line_table_name);
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << name;
    const bool made = fchmod(fd, 0644) == 0 && ftruncate(fd, 1 << 20) == 0;
    close(fd);
    const std::string cli = std::string(zm::test::bin_dir()) + "/zlinkcli";
    const pid_t pid = spawn({cli, "--line", "0", "ZM0021,1,0"}, folder() / "said.txt");
    int status = -1;
    waitpid(pid, &status, 0);
    shm_unlink(name.c_str());
    zm::platform::SharedMemory::unlink("ZM84.lock_users");
    ASSERT_TRUE(made);
    const std::string said = read_file(folder() / "said.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
    EXPECT_NE(said.find("rc=201"), std::string::npos) << said;
    EXPECT_NE(said.find("refusing foreign or open object"), std::string::npos) << said;
    EXPECT_NE(said.find("mode 0644"), std::string::npos) << said;
    const std::string log = read_file(folder() / "QXS-DEBUG" / "ZlkDebug.Log");
    EXPECT_NE(log.find("refusing foreign or open object (owner uid " + std::to_string(geteuid()) + ", mode 0644)"),
              std::string::npos)
        << log;
}

// What is not this user's own under every name of the drivers' shared objects (another
// user's objects, a link, a folder, a FIFO), which the user can neither use nor remove,
// stops no driver process: two line-driver processes take turns on one port where its lock
// went aside, frame by frame, and a Modbus process opens and closes the same port after
// them. What stood there stays as it stood; the last one out leaves nothing of its own.
TEST_F(ProcessTest, WhatIsNotTheUsersOwnUnderTheDriversNamesStopsNoDriver) {
    using zm::test::PlacedSquatter;
    using zm::test::Squatter;
    // Names of its own: this process may hold the drivers' objects of the test namespace.
    const std::string test_namespace = std::getenv("ZM84_IPC_NAMESPACE");
    setenv("ZM84_IPC_NAMESPACE", zm::test::test_namespace("linesquat").c_str(), 1);
    const std::unique_ptr<const std::string, void (*)(const std::string*)> back(
        &test_namespace, [](const std::string* name) { setenv("ZM84_IPC_NAMESPACE", name->c_str(), 1); });
    const std::pair<std::string, Squatter> placed[] = {
        {"ZM84.lock_users", Squatter::another_users_object},
        {zm::platform::line_table_name, Squatter::another_users_object},
        {zm::platform::field_table_name, Squatter::folder},
        {"SEM32_COM1", Squatter::link},
        {zm::platform::open_lock_name, Squatter::fifo}};
    std::vector<std::unique_ptr<PlacedSquatter>> squatters;
    for (const auto& [name, kind] : placed) squatters.push_back(std::make_unique<PlacedSquatter>(kind, name, folder()));
    if (!squatters[0]->skip.empty()) GTEST_SKIP() << squatters[0]->skip;

    const std::string cli = std::string(zm::test::bin_dir()) + "/zlinkcli";
    const pid_t a = spawn({cli, "--line", "0", "--repeat", "30", "ZM0021,1,0"}, folder() / "a.txt");
    const pid_t b = spawn({cli, "--line", "0", "--repeat", "30", "ZM0021,2,0"}, folder() / "b.txt");
    int sa = -1, sb = -1;
    waitpid(a, &sa, 0);
    waitpid(b, &sb, 0);
    EXPECT_EQ(WEXITSTATUS(sa), 0) << read_file(folder() / "a.txt");
    EXPECT_EQ(WEXITSTATUS(sb), 0) << read_file(folder() / "b.txt");
    EXPECT_EQ(device_.frames().size(), 60u);
    EXPECT_EQ(device_.garbled(), 0) << "the two processes took the port at once";

    int input = -1;
    zm::test::Child modbus =
        zm::test::spawn_with_input({std::string(zm::test::test_dir()) + "/fieldbus_open_flag_holder", "open"}, &input);
    EXPECT_EQ(zm::test::read_until(modbus, "\n").rfind("open ", 0), 0u);
    EXPECT_EQ(write(input, "\n", 1), 1);
    EXPECT_EQ(zm::test::read_until(modbus, "\n"), "closed 0\n");
    close(input);
    EXPECT_EQ(zm::test::finish(modbus), 0);

    for (std::size_t i = 0; i < squatters.size(); ++i) {
        EXPECT_EQ(squatters[i]->changes(), "") << placed[i].first;
        const std::vector<std::string> squatted = {zm::platform::ipc_object_name(placed[i].first).substr(1)};
        EXPECT_EQ(zm::test::places_of(placed[i].first), squatted) << "left beside " << placed[i].first;
    }
}

// The trend program and the engineering tool share the line table: one of them closing all
// its lines (as it does when it ends) leaves the other's line open and answering, and
// neither is refused a line afterwards.
TEST_F(ProcessTest, CloseAllOfOneProcessLeavesTheOthersLines) {
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(0, 9600, 7, 0, 5000, &h), 0);
    // The other process is a program of its own, not a fork of this one, whose device
    // thread may hold a lock at the fork that the child then waits on for ever.
    zm::test::Child other = start_holder({"closeall"});
    ASSERT_GT(other.pid, 0);
    EXPECT_EQ(zm::test::finish(other), 0) << "1: not opened, 2: close all failed, 4: no line after it";
    char answer[64];
    std::int16_t length = 0;
    EXPECT_EQ(dll_ali_dir(h, sizeof answer, answer, "ZM0021,6,0", &length), 0);
    EXPECT_EQ(std::string(answer, static_cast<std::size_t>(length)), "21=6");
    EXPECT_EQ(dll_vexo_close(h), 0);
}
